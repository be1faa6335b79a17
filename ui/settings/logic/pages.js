// The pages of the settings dialog in navigation order. `shared` pages exist once; the per-mode
// pages exist once for Sound FX and once for Music. `ready` is false for a page whose commands are
// not part of this build yet: it stays out of the navigation.

export const PAGES = Object.freeze([
  { sec: 'general', title: 'Основное', shared: true, ready: true,
    keywords: ['профиль', 'аккаунт', 'язык', 'горячая клавиша', 'автозапуск', 'центр', 'курсор'] },
  { sec: 'window', title: 'Окно', shared: true, ready: true,
    keywords: ['размер', 'масштаб', 'интерфейс', 'zoom'] },
  { sec: 'theme', title: 'Оформление', shared: true, ready: true,
    keywords: ['эффекты', 'анимация', 'шум', 'свечение', 'цвета', 'тема', 'акцент', 'фон', 'значки'] },
  { sec: 'notify', title: 'Уведомления', shared: true, ready: false,
    keywords: ['рендер готов', 'звук', 'telegram', 'davinci'] },
  { sec: 'storage', title: 'Хранилище', shared: true, ready: true,
    keywords: ['место', 'диск', 'экспорт', 'папка', 'кэш', 'обрезанные копии'] },
  { sec: 'modules', title: 'Модули', shared: true, ready: false,
    keywords: ['модули', 'установка', 'движок', 'модель', 'нейросеть', 'поиск по смыслу', 'ритм'] },
  { sec: 'updates', title: 'Обновления', shared: true, ready: false,
    keywords: ['обновить', 'версия', 'проверить', 'что нового'] },
  { sec: 'more', title: 'Помощь и данные', shared: true, ready: true,
    keywords: ['помощь', 'гайд', 'проблема', 'логи', 'телеметрия'] },
  { sec: 'sources', title: 'Источники', shared: false, ready: true,
    keywords: ['источники', 'папки', 'добавить', 'найти', 'анализ', 'библиотека', 'облако', 'обрезка'] },
  { sec: 'folders', title: 'Подборки', shared: false, ready: true,
    keywords: ['подборки', 'списки', 'плейлисты', 'обложка'] },
  { sec: 'tags', title: 'Теги', shared: false, ready: true,
    keywords: ['теги', 'метки', 'ии', 'виды', 'настроения'] },
]);

export const MODES = Object.freeze([
  { mode: 'sfx', title: 'Sound FX' },
  { mode: 'music', title: 'Music' },
]);

export const PER_MODE = new Set(PAGES.filter((p) => !p.shared).map((p) => p.sec));

export function pageInfo(sec) {
  return PAGES.find((p) => p.sec === sec) ?? null;
}

// The navigation's button id of a page: the page itself, or page:mode for a per-mode page.
export function navId(sec, mode) {
  return PER_MODE.has(sec) ? `${sec}:${mode === 'music' ? 'music' : 'sfx'}` : sec;
}

// Where a request to open lands: a known, built page (else the last one, else general), and the
// mode a per-mode request switches to.
export function resolveTarget(request, { last = 'general', mode = 'sfx' } = {}) {
  const want = pageInfo(request) ? request : pageInfo(last) ? last : 'general';
  const info = pageInfo(want);
  const sec = info.ready ? want : 'general';
  return { sec, mode: mode === 'music' ? 'music' : 'sfx' };
}

// The search entries for the built pages (visible text of shared pages supplied by the caller).
export function searchEntries(textOf = () => '') {
  const out = [];
  for (const p of PAGES) {
    if (!p.ready) continue;
    if (p.shared) {
      out.push({ id: p.sec, label: p.title, keywords: p.keywords, text: textOf(p.sec), group: null });
    } else {
      for (const m of MODES) {
        out.push({ id: navId(p.sec, m.mode), label: p.title, keywords: p.keywords, group: m.mode });
      }
    }
  }
  return out;
}
