// "Найти на компьютере": a dialog over the settings that searches the disks for folders of sounds
// and music (audio_find, with "audio-find-progress" and a stop), lists what it found, shows a
// chosen folder's kind and files (audio_find_kind, audio_find_files, audio_probe) and adds it as a
// source of the page's section (add_sfx_path). Paths and names go in as text only.

import { h, clear, button, ensureStyles, icon } from './dom.js';
import { invoke, listen, toast, t, errorText, applyLanguage } from './services.js';
import { filesPattern, kindLabel, foundRows, baseName } from './logic/finder.js';
import { fmtDur } from '../lib/duration.js';

const PAGE = 100;

// section: "sfx" or "music"; onAdded(paths) gets the section's folders after each addition.
export function openFinder({ section, onAdded }) {
  ensureStyles();
  let closed = false;
  let running = true;
  const added = new Set();

  const status = h('div', { class: 'zvs-finder-status', id: 'zvsFinderStatus' }, t('Ищу папки со звуками и музыкой…'));
  const where = h('div', { class: 'zvs-finder-at', 'data-no-i18n': '' });
  const list = h('div', { class: 'zvs-list zvs-finder-list', id: 'zvsFinderList' });
  const stop = button('Остановить', () => {
    stop.disabled = true;
    invoke('audio_find_stop').catch((e) => console.error('audio_find_stop', e));
  }, 'ghost', { id: 'zvsFinderStop' });

  const close = () => {
    if (closed) return;
    closed = true;
    if (running) invoke('audio_find_stop').catch(() => {});
    unlisten();
    document.removeEventListener('keydown', onEsc, true);
    box.classList.add('zvs-out');
    setTimeout(() => box.remove(), 150);
  };
  const onEsc = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  const box = h('div', { class: 'zvs-confirm zvs-finder', id: 'zvsFinder', role: 'dialog', 'aria-modal': 'true' },
    h('div', { class: 'zvs-confirm-card zvs-finder-card' },
      h('div', { class: 'zvs-finder-head' },
        h('h3', { text: 'Найти на компьютере' }),
        h('button', { type: 'button', class: 'zvs-icon-btn', title: t('Закрыть'), 'aria-label': t('Закрыть'), onclick: close }, icon('close', 16))),
      status, where, list,
      h('div', { class: 'zvs-confirm-btns' }, stop, button('Закрыть', close, 'ghost', { id: 'zvsFinderClose' }))));
  box.addEventListener('pointerdown', (e) => {
    if (e.target === box) close();
  });
  document.addEventListener('keydown', onEsc, true);
  (document.getElementById('zvSettings') ?? document.body).append(box);
  applyLanguage(box);

  const unlisten = listen('audio-find-progress', ({ payload }) => {
    if (!running || closed) return;
    status.textContent = t('Просмотрено папок: {dirs}, звуков: {files}', { dirs: payload?.dirs ?? 0, files: payload?.files ?? 0 });
    where.textContent = String(payload?.at ?? '');
  });

  function showFolder(row, detail) {
    clear(detail);
    if (!detail.hidden) {
      detail.hidden = true;
      return;
    }
    detail.hidden = false;
    const kind = h('div', { class: 'zvs-finder-kind' }, t('Смотрю, что в папке…'));
    const counts = h('div', { class: 'zvs-list-sub', 'data-no-i18n': '' });
    const files = h('div', { class: 'zvs-finder-files' });
    const more = button('Ещё', () => page(files.childElementCount), 'ghost', { hidden: true });
    const addBtn = button(row.added ? 'Добавлено' : 'Добавить в источники', () => add(row, addBtn), 'primary',
      { disabled: row.added, class: 'zvs-btn zvs-btn-primary zvs-finder-add' });
    detail.append(h('div', { class: 'zvs-finder-detail-head' }, h('div', {}, kind, counts), addBtn), files, more);
    applyLanguage(detail);

    invoke('audio_find_kind', { path: row.path }).then((k) => {
      kind.textContent = t(kindLabel(k?.kind));
      counts.textContent = `${k?.short ?? 0} < 30 s · ${k?.long ?? 0} ≥ 30 s`;
    }, (e) => {
      kind.textContent = errorText(e);
    });

    async function page(offset) {
      more.hidden = true;
      let reply;
      try {
        reply = await invoke('audio_find_files', { path: row.path, offset, limit: PAGE });
      } catch (e) {
        files.append(h('div', { class: 'zvs-empty', text: errorText(e) }));
        return;
      }
      const items = Array.isArray(reply?.items) ? reply.items : [];
      const durations = items.map(() => h('span', { class: 'zvs-finder-dur', 'data-no-i18n': '', text: '' }));
      items.forEach((item, i) => {
        files.append(h('div', { class: 'zvs-finder-file', 'data-no-i18n': '' },
          h('span', { class: 'zvs-finder-file-name', text: String(item.name ?? '') }),
          h('span', { class: 'zvs-list-sub', text: String(item.rel ?? '') }),
          durations[i]));
      });
      more.hidden = offset + items.length >= (Number(reply?.total) || 0);
      if (items.length) {
        invoke('audio_probe', { paths: items.map((item) => String(item.path ?? '')) }).then((secs) => {
          (Array.isArray(secs) ? secs : []).forEach((s, i) => {
            if (durations[i]) durations[i].textContent = fmtDur(typeof s === 'number' ? s : NaN);
          });
        }, () => {});
      }
    }
    page(0);
  }

  async function add(row, addBtn) {
    addBtn.disabled = true;
    try {
      const paths = await invoke('add_sfx_path', { path: row.path, section });
      row.added = true;
      added.add(row.path);
      addBtn.textContent = t('Добавлено');
      toast('success', t('Папка добавлена: {name}', { name: row.name }));
      onAdded?.(Array.isArray(paths) ? paths : []);
    } catch (e) {
      addBtn.disabled = false;
      toast('error', errorText(e));
    }
  }

  function render(rows) {
    clear(list);
    if (!rows.length) {
      list.append(h('div', { class: 'zvs-empty', text: t('Папок со звуками не нашлось') }));
      return;
    }
    for (const row of rows) {
      const detail = h('div', { class: 'zvs-finder-detail', hidden: true });
      const item = h('div', { class: 'zvs-list-item zvs-finder-item', dataset: { path: row.path }, role: 'button', tabindex: '0' },
        h('span', { class: 'zvs-list-icon' }, icon('folder', 16)),
        h('div', { class: 'zvs-list-text' },
          h('div', { class: 'zvs-list-name', 'data-no-i18n': '', text: row.name }),
          h('div', { class: 'zvs-list-sub', 'data-no-i18n': '', text: row.parent }),
          row.sample ? h('div', { class: 'zvs-list-sub', 'data-no-i18n': '', text: `♪ ${baseName(row.sample)}` }) : null),
        row.likely ? h('span', { class: 'zvs-finder-likely', title: t('Похоже на набор звуков или музыки'), text: t('набор') }) : null,
        h('span', { class: 'zvs-badge', text: t(filesPattern(row.count), { n: row.count }) }));
      const toggleDetail = () => showFolder(row, detail);
      item.addEventListener('click', toggleDetail);
      item.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          toggleDetail();
        }
      });
      list.append(h('div', { class: 'zvs-finder-row' }, item, detail));
    }
    applyLanguage(list);
  }

  invoke('audio_find').then((found) => {
    if (closed) return;
    const rows = foundRows(found, added);
    status.textContent = stop.disabled
      ? t('Поиск остановлен. Найдено папок: {n}', { n: rows.length })
      : t('Найдено папок: {n}', { n: rows.length });
    render(rows);
  }, (e) => {
    if (!closed) status.textContent = errorText(e);
  }).finally(() => {
    running = false;
    where.textContent = '';
    stop.hidden = true;
  });

  return { close };
}
