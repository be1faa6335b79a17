// Trimming silence from a file or a whole source folder, and bringing the originals back.

import { invoke } from '../lib/zv-shell.js';
import { fmtDur } from '../lib/duration.js';
import { S, toast } from './state.js';
import { reload } from './lists.js';
import { renderSide } from './sidebar.js';

function secondsText(s) {
  if (!Number.isFinite(s) || s < 0.05) return 'совсем немного';
  return s < 60 ? `${s.toFixed(1).replace('.', ',')} с` : fmtDur(s);
}

export async function trimFile(item) {
  try {
    const r = await invoke('sfx_trim_file', { path: item.path });
    const cut = (r?.lead ?? 0) + (r?.tail ?? 0);
    toast('success', cut > 0.05 ? `Тишина обрезана: ${secondsText(cut)}` : 'Тишина обрезана: совсем немного');
    await reload();
  } catch (e) {
    toast('error', `Не удалось обрезать: ${e}`);
  }
}

export async function revertFile(item) {
  try {
    await invoke('sfx_trim_revert_file', { path: item.path });
    toast('success', 'Вернул оригинал. Копия осталась в папке экспорта');
    await reload();
  } catch (e) {
    toast('error', String(e));
  }
}

export async function trimFolder(folder) {
  if (S.trimming) return;
  S.trimming = { folder, done: null, total: null };
  renderSide();
  try {
    const r = await invoke('sfx_trim_folder', { folder });
    let text = r?.cut > 0 ? `Обрезано ${r.cut} из ${r.total} · убрано ${secondsText(r.saved)} тишины` : 'Тишины по краям не нашлось';
    if (r?.failed > 0) text += ` · не прочитались: ${r.failed}`;
    toast('success', text);
    S.trimming = null;
    await reload();
  } catch (e) {
    S.trimming = null;
    renderSide();
    if (e !== 'busy') toast('error', `Не удалось обрезать: ${e}`);
  }
}

export async function revertFolder(folder) {
  try {
    await invoke('sfx_trim_revert', { folder });
    toast('success', 'Вернул оригиналы. Копии остались в папке экспорта — звуки в уже смонтированных проектах не пропадут');
    await reload();
  } catch (e) {
    toast('error', String(e));
  }
}
