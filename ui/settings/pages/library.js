// The sound library's pages, once per mode: "Источники", "Подборки", "Теги".

import { h, group, toggle, button, clear, icon } from '../dom.js';
import { invoke, toast, t, openDialog, errorText } from '../services.js';
import { zvConfirm } from '../confirm.js';
import { openFinder } from '../finder.js';
import { SWATCHES } from '../logic/themes.js';
import { KIND_LABELS } from '../../lib/zv-text-data.js';
import { KINDS, kindLabel, setKindName, isKindHidden, setKindHidden } from '../../lib/kinds.js';

const section = (mode) => (mode === 'music' ? 'music' : 'sfx');

function iconButton(name, title, onclick, extra = {}) {
  return h('button', { type: 'button', class: 'zvs-icon-btn', title, 'aria-label': title, onclick, ...extra }, icon(name, 16));
}

function folderName(path) {
  const parts = String(path).split(/[\\/]+/).filter(Boolean);
  return parts[parts.length - 1] ?? String(path);
}

// ---------------------------------------------------------------- sources

export function sourcesPage(getMode) {
  const list = h('div', { class: 'zvs-list', id: 'zvsSourceList' });
  const importPath = h('div', { class: 'zvs-path', 'data-no-i18n': '' });
  const cloud = toggle({
    id: 'cloudLibToggle',
    label: 'Библиотека Zelvo',
    onchange: (on, input) => invoke('set_sfx_cloud_lib', { enabled: on, section: 'music' }).catch((e) => {
      input.checked = !on;
      console.error('set_sfx_cloud_lib', e);
    }),
  });
  const cloudCount = h('div', { class: 'zvs-row-sub', 'data-no-i18n': '' });
  const cloudGroup = group(null, h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' }, h('div', { class: 'zvs-row-title', text: 'Библиотека Zelvo' }), cloudCount),
    h('div', { class: 'zvs-row-ctl' }, cloud)));
  let trimmed = new Set();
  const running = new Set();

  async function render(paths) {
    const mode = getMode();
    clear(list);
    if (!paths.length) {
      list.append(h('div', { class: 'zvs-empty', text: mode === 'music' ? 'Папок с музыкой пока нет' : 'Папок со звуками пока нет' }));
    }
    for (const p of paths) {
      const controls = [];
      if (mode === 'sfx') {
        const on = trimmed.has(p);
        controls.push(iconButton('scissors', t('Ножницы у папки — убрать тишину в начале и в конце звуков, чтобы на таймлайне за ними не тянулся пустой хвост.'),
          () => trim(p), { class: `zvs-icon-btn${on ? ' zvs-on' : ''}${running.has(p) ? ' zvs-busy' : ''}`, 'aria-pressed': String(on) }));
      }
      controls.push(iconButton('folder', t('Открыть папку'), () => invoke('open_folder', { path: p }).catch((e) => console.error(e))));
      controls.push(iconButton('trash', t('Убрать'), () => remove(p)));
      list.append(h('div', { class: 'zvs-list-item' },
        h('span', { class: 'zvs-list-icon' }, icon('folder', 16)),
        h('div', { class: 'zvs-list-text', 'data-no-i18n': '' },
          h('div', { class: 'zvs-list-name', text: folderName(p) }),
          h('div', { class: 'zvs-list-sub', text: p })),
        h('div', { class: 'zvs-list-ctl' }, ...controls)));
    }
  }

  async function trim(folder) {
    if (running.has(folder)) return;
    running.add(folder);
    await loadList();
    try {
      if (trimmed.has(folder)) await invoke('sfx_trim_revert', { folder });
      else await invoke('sfx_trim_folder', { folder });
    } catch (e) {
      if (errorText(e) !== 'busy') toast('error', errorText(e));
    }
    running.delete(folder);
    await loadList();
  }

  async function remove(path) {
    const ok = await zvConfirm(t('Убрать папку?'), path, t('Убрать'));
    if (!ok) return;
    const paths = await invoke('remove_sfx_path', { path, section: section(getMode()) }).catch((e) => {
      toast('error', errorText(e));
      return null;
    });
    if (paths) render(paths);
  }

  async function add() {
    const chosen = await openDialog({ directory: true, multiple: true, title: t('Добавить папку') }).catch(() => null);
    const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
    let list2 = null;
    for (const path of paths) {
      list2 = await invoke('add_sfx_path', { path, section: section(getMode()) }).catch((e) => {
        toast('error', errorText(e));
        return list2;
      });
    }
    if (list2) render(list2);
  }

  async function loadList() {
    const mode = getMode();
    const [paths, st] = await Promise.all([
      invoke('get_sfx_paths', { section: section(mode) }).catch(() => []),
      mode === 'sfx' ? invoke('sfx_trim_status').catch(() => null) : Promise.resolve(null),
    ]);
    trimmed = new Set(st?.folders ?? []);
    await render(Array.isArray(paths) ? paths : []);
  }

  // "Непонятные названия": the sound view's name review, when the page carries the view.
  const namesLead = h('div', { class: 'zvs-row-sub', id: 'zvsNamesLead', 'data-no-i18n': '' });
  const namesOwn = h('div', { class: 'zvs-row-sub', id: 'zvsNamesOwn', 'data-no-i18n': '' });
  const restoreBtn = button('Вернуть', async () => {
    if (await window.zvNameReview?.restore()) renderNames();
  }, 'ghost', { id: 'zvsNamesRestore' });
  const namesGroup = group('Непонятные названия', h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' }, namesLead, namesOwn),
    h('div', { class: 'zvs-row-ctl' }, restoreBtn,
      button('Разобрать', () => window.zvNameReview?.open({ onClose: renderNames }), 'primary', { id: 'zvsNamesReview' }))));

  function renderNames() {
    const review = window.zvNameReview;
    namesGroup.hidden = getMode() !== 'sfx' || !review;
    if (namesGroup.hidden) return;
    const st = review.state();
    namesLead.textContent = t(st.lead);
    namesOwn.textContent = st.own ? t(st.own) : '';
    namesOwn.hidden = !st.own;
    restoreBtn.hidden = !st.own;
  }

  const node = h('div', {},
    group('Папки', list, h('div', { class: 'zvs-row zvs-row-end' },
      button('Найти на компьютере', () => openFinder({ section: section(getMode()), onAdded: render }), 'ghost', { id: 'zvsFindSources', title: t('Найти папки со звуками и музыкой на дисках') }),
      button('Добавить папку', add, 'primary', { id: 'zvsAddSource' }))),
    cloudGroup,
    namesGroup,
    group('Добавленные файлы', h('div', { class: 'zvs-row' },
      h('div', { class: 'zvs-row-text' },
        h('div', { class: 'zvs-row-sub', text: 'Сюда Studio копирует файлы, которые вы перетащили в окно' }), importPath),
      h('div', { class: 'zvs-row-ctl' },
        button('Открыть папку', () => importPath.textContent && invoke('open_folder', { path: importPath.textContent }).catch((e) => console.error(e)))))));

  return {
    sec: 'sources',
    title: 'Источники',
    node,
    get desc() {
      return getMode() === 'music'
        ? 'Папки с музыкой на диске (вместе с подпапками) и Библиотека Zelvo'
        : 'Папки на диске, откуда Studio берёт звуки, — вместе со всеми подпапками';
    },
    async load() {
      const mode = getMode();
      cloudGroup.hidden = mode !== 'music';
      renderNames();
      const tasks = [loadList(), invoke('get_import_dir', { section: section(mode) }).then((p) => {
        importPath.textContent = p ?? '';
      }, () => {})];
      if (mode === 'music') {
        tasks.push(invoke('get_sfx_cloud_lib', { section: 'music' }).then((s) => {
          cloud.querySelector('input').checked = !!s?.enabled;
          cloudCount.textContent = s?.count ? `${s.count}` : '';
        }, () => {}));
      }
      await Promise.all(tasks);
    },
  };
}

// ---------------------------------------------------------------- collections and tags

// An editor of a metadata list (folders or tags) and its associations, saved whole.
function listEditor({ sec, title, field, assoc, lead, newName, emptyText, extraButtons, more }) {
  return function page(getMode) {
    const list = h('div', { class: 'zvs-list', id: `zvs-${sec}-list` });
    let meta = null;

    const save = async () => {
      const sec = section(getMode());
      try {
        await invoke('save_sfx_metadata', { data: meta, section: sec });
        window.dispatchEvent(new CustomEvent('zv-library-meta', { detail: { section: sec } }));
      } catch (e) {
        toast('error', errorText(e));
      }
      render();
    };

    const usedNames = () => {
      const used = new Set();
      for (const names of Object.values(meta[assoc] ?? {})) for (const n of names) used.add(n);
      return used;
    };

    const rename = (i, name) => {
      const clean = name.trim();
      const old = meta[field][i].name;
      if (!clean || clean === old) return render();
      if (meta[field].some((c, j) => j !== i && c.name === clean)) {
        toast('error', t('Такое название уже есть'));
        return render();
      }
      meta[field][i].name = clean;
      for (const [k, names] of Object.entries(meta[assoc] ?? {})) meta[assoc][k] = names.map((n) => (n === old ? clean : n));
      save();
    };

    const removeAt = async (i) => {
      const name = meta[field][i].name;
      const ok = await zvConfirm(t('Удалить «{name}»?', { name }), t('Звуки останутся на месте'), t('Удалить'));
      if (!ok) return;
      meta[field].splice(i, 1);
      for (const [k, names] of Object.entries(meta[assoc] ?? {})) {
        const kept = names.filter((n) => n !== name);
        if (kept.length) meta[assoc][k] = kept;
        else delete meta[assoc][k];
      }
      save();
    };

    const move = (i, d) => {
      const j = i + d;
      if (j < 0 || j >= meta[field].length) return;
      const items = meta[field];
      [items[i], items[j]] = [items[j], items[i]];
      save();
    };

    const add = () => {
      const base = t(newName);
      let name = base;
      for (let n = 2; meta[field].some((c) => c.name === name); n++) name = `${base} ${n}`;
      meta[field].push({ name, color: SWATCHES[meta[field].length % SWATCHES.length], icon: '' });
      save().then(() => list.querySelector('.zvs-list-item:last-child .zvs-name-input')?.focus());
    };

    const removeEmpty = () => {
      const used = usedNames();
      const before = meta[field].length;
      meta[field] = meta[field].filter((c) => used.has(c.name));
      if (meta[field].length !== before) save();
    };

    function render() {
      clear(list);
      extra?.render();
      if (!meta) return;
      const used = usedNames();
      if (!meta[field].length) list.append(h('div', { class: 'zvs-empty', text: emptyText }));
      meta[field].forEach((c, i) => {
        const input = h('input', { class: 'zvs-name-input', value: c.name, 'aria-label': title, 'data-no-i18n': '' });
        input.addEventListener('change', () => rename(i, input.value));
        input.addEventListener('keydown', (e) => {
          if (e.key === 'Enter') input.blur();
          if (e.key === 'Escape') {
            e.stopPropagation();
            input.value = c.name;
            input.blur();
          }
        });
        let count = 0;
        for (const names of Object.values(meta[assoc] ?? {})) if (names.includes(c.name)) count++;
        list.append(h('div', { class: 'zvs-list-item', dataset: { name: c.name } },
          h('span', { class: 'zvs-chip-dot', style: { background: c.color || 'var(--zv-accent-c, #bb86fc)' } }),
          input,
          h('span', { class: 'zvs-badge', 'data-no-i18n': '', text: used.has(c.name) ? String(count) : '0' }),
          h('div', { class: 'zvs-list-ctl' },
            iconButton('up', t('Выше'), () => move(i, -1), { disabled: i === 0 }),
            iconButton('down', t('Ниже'), () => move(i, 1), { disabled: i === meta[field].length - 1 }),
            iconButton('trash', t('Удалить'), () => removeAt(i)))));
      });
    }

    const buttons = h('div', { class: 'zvs-row zvs-row-end' },
      ...(extraButtons ? [button('Удалить пустые', removeEmpty)] : []),
      button(newName, add, 'primary'));

    const extra = more?.({ getMode, getMeta: () => meta, save });
    const node = h('div', {}, group(sec === 'folders' ? null : title, list, buttons), extra?.node ?? null);

    return {
      sec,
      title: sec === 'folders' ? 'Подборки' : 'Теги',
      node,
      get desc() {
        return lead(getMode());
      },
      async load() {
        try {
          const m = await invoke('load_sfx_metadata', { section: section(getMode()) });
          meta = { folders: [], tags: [], folder_associations: {}, tag_associations: {}, kind_hidden: [], kind_names: {}, ...(m ?? {}) };
        } catch (e) {
          meta = null;
          clear(list).append(h('div', { class: 'zvs-empty', text: errorText(e) }));
          return;
        }
        render();
      },
    };
  };
}

export const foldersPage = listEditor({
  sec: 'folders',
  title: 'Подборки',
  field: 'folders',
  assoc: 'folder_associations',
  newName: 'Новая подборка',
  emptyText: 'Подборок пока нет',
  extraButtons: true,
  lead: (mode) => mode === 'music'
    ? 'Свои списки, файлы при этом никуда не двигаются. Чтобы добавить трек, нажмите на нём правой кнопкой → «Добавить в подборку».'
    : 'Свои списки, файлы при этом никуда не двигаются. Чтобы добавить звук, нажмите на нём правой кнопкой → «Добавить в подборку».',
});

// "ИИ-теги": the kinds the sound analysis recognises, each renamed or hidden from the sound list.
function aiTags({ getMode, getMeta, save }) {
  const list = h('div', { class: 'zvs-list', id: 'zvsAiTags' });
  const node = group('ИИ-теги', list);
  function render() {
    clear(list);
    const meta = getMeta();
    node.hidden = getMode() === 'music' || !meta;
    if (node.hidden) return;
    for (const kind of KINDS) {
      const input = h('input', { class: 'zvs-name-input', value: kindLabel(meta, kind), placeholder: KIND_LABELS[kind], 'aria-label': KIND_LABELS[kind], 'data-no-i18n': '' });
      const commit = () => {
        if (setKindName(meta, kind, input.value)) save();
        else input.value = kindLabel(meta, kind);
      };
      input.addEventListener('change', commit);
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') input.blur();
        if (e.key === 'Escape') {
          e.stopPropagation();
          input.value = kindLabel(meta, kind);
          input.blur();
        }
      });
      const shown = toggle({ checked: !isKindHidden(meta, kind), label: t('Показывать в списке'), onchange: (on) => {
        setKindHidden(meta, kind, !on);
        save();
      } });
      list.append(h('div', { class: 'zvs-list-item', dataset: { kind } }, input, h('div', { class: 'zvs-list-ctl' }, shown)));
    }
  }
  return { node, render };
}

export const tagsPage = listEditor({
  sec: 'tags',
  title: 'Мои теги',
  field: 'tags',
  assoc: 'tag_associations',
  newName: 'Новый тег',
  emptyText: 'Тегов пока нет',
  extraButtons: false,
  more: aiTags,
  lead: () => 'Свои метки для звуков: ставятся через меню звука, по ним ищет поиск.',
});

