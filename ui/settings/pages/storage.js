// Page "Хранилище": the export folder, where the Zelvo library lives, the trimmed copies.

import { h, group, row, button } from '../dom.js';
import { invoke, toast, t, openDialog, errorText } from '../services.js';
import { formatSize } from '../logic/format.js';

const pathText = (id) => h('div', { class: 'zvs-path', id, 'data-no-i18n': '' });

export function storagePage() {
  const exportPath = pathText('zvsExportPath');
  const libPath = pathText('zvsLibStore');
  const libSize = h('span', { class: 'zvs-badge', 'data-no-i18n': '' });
  const trimSub = h('div', { class: 'zvs-row-sub', id: 'zvsTrimInfo' });
  let trimDir = '';
  const showTrims = button('Показать', () => trimDir && invoke('reveal_in_explorer', { path: trimDir }).catch((e) => console.error(e)));

  async function loadExport() {
    exportPath.textContent = await invoke('get_export_path').catch(() => '');
  }
  async function loadLib() {
    const info = await invoke('get_lib_store').catch(() => null);
    libPath.textContent = info?.path ?? '';
    libSize.textContent = info ? formatSize(info.bytes) : '';
    libSize.hidden = !info;
  }
  async function loadTrims() {
    const st = await invoke('sfx_trim_status').catch(() => null);
    trimDir = st?.dir ?? '';
    const bytes = Number(st?.bytes ?? 0);
    if (bytes > 0) {
      trimSub.textContent = t('Звуки без тишины по краям, оригиналы не тронуты. Занимают {size}', { size: formatSize(bytes) });
      showTrims.hidden = false;
    } else {
      trimSub.textContent = t('Пока нет — ножницы у папки в Sound FX → «Источники»');
      showTrims.hidden = true;
    }
  }

  const changeExport = async () => {
    const path = await openDialog({ directory: true, title: t('Выберите папку для экспорта') }).catch(() => null);
    if (!path || Array.isArray(path)) return;
    try {
      await invoke('set_export_path', { path });
      toast('success', t('Путь экспорта обновлен'));
    } catch (e) {
      toast('error', errorText(e));
    }
    loadExport();
  };

  const moveLib = async (path) => {
    try {
      await invoke('set_lib_store', path ? { path } : {});
    } catch (e) {
      toast('error', errorText(e) === 'busy'
        ? t('Часть файлов занята — закройте DaVinci и попробуйте ещё раз')
        : t('Не получилось перенести Библиотеку'));
    }
    loadLib();
  };
  const changeLib = async () => {
    const path = await openDialog({ directory: true, title: t('Где хранить Библиотеку Zelvo') }).catch(() => null);
    if (path && !Array.isArray(path)) moveLib(path);
  };

  const exportRow = h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' },
      h('div', { class: 'zvs-row-title', text: 'Папка экспорта' }),
      h('div', { class: 'zvs-row-sub', text: 'Вырезанные куски, петли и обрезанные копии — для Sound FX и Music' }),
      exportPath),
    h('div', { class: 'zvs-row-ctl' },
      button('Открыть', () => exportPath.textContent && invoke('open_folder', { path: exportPath.textContent }).catch((e) => console.error(e))),
      button('Изменить', changeExport)));

  const libRow = h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' },
      h('div', { class: 'zvs-row-title' }, 'Библиотека Zelvo ', libSize),
      h('div', { class: 'zvs-row-sub', text: 'Где хранится скачанная Библиотека Zelvo' }),
      libPath),
    h('div', { class: 'zvs-row-ctl' }, button('Изменить', changeLib), button('Вернуть', () => moveLib(null))));

  const trimRow = h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' }, h('div', { class: 'zvs-row-title', text: 'Обрезанные копии' }), trimSub),
    h('div', { class: 'zvs-row-ctl' }, showTrims));

  const node = h('div', {},
    group(null, exportRow, libRow),
    group('Место на диске', trimRow));

  return {
    sec: 'storage',
    title: 'Хранилище',
    desc: 'Где Studio хранит файлы и сколько места они занимают',
    node,
    load: () => Promise.all([loadExport(), loadLib(), loadTrims()]),
  };
}
