// The main page's sections and navigation decisions, without the DOM.

// Rail order. `hidden`: the button carries zv-off (its code stays live). `badge`: "New" or "BETA",
// gone after the first opening (page key prefix + "new_seen"). `object`: the window-level name.
// `module`: the section's script (from the page root), loaded after the sound view's first rows or
// at the section's first opening, whichever comes first; it calls registerSection. `events`: the
// events its script listens to as it loads; those that come before it has are held and handed to
// it then, in order.
export const SECTIONS = Object.freeze([
  { tab: 'presets', label: 'Presets', icon: 'presets', hidden: true, view: true },
  { tab: 'anim', label: 'Анимации', icon: 'anim', hidden: true, prefix: 'anim_', object: 'zvAnim', drops: true },
  { tab: 'sfx', label: 'Sound FX', icon: 'sfx', audio: true },
  { tab: 'music', label: 'Music', icon: 'music', audio: true },
  { tab: 'store', label: 'Магазин', icon: 'store', hidden: true, view: true },
  { tab: 'footage', label: 'Footage', icon: 'footage', prefix: 'footage_', object: 'zvFootage', drops: true },
  { tab: 'linkdl', label: 'Скачать', icon: 'linkdl', badge: 'New', prefix: 'linkdl_', object: 'zvLinkDl', module: '/linkdl/page.js',
    events: ['linkdl-item', 'linkdl-tools'] },
  { tab: 'subs', label: 'Автомонтаж', icon: 'subs', hidden: true, prefix: 'subs_', object: 'zvSubs', drops: true },
  { tab: 'fonts', label: 'Шрифты', icon: 'fonts', prefix: 'fonts_', object: 'zvFonts', module: '/fonts/page.js' },
  { tab: 'emoji', label: 'Эмодзи', icon: 'emoji', badge: 'New', prefix: 'emoji_', object: 'zvEmoji' },
  { tab: 'cutout', label: 'Вырезка', icon: 'cutout', badge: 'New', prefix: 'cutout_', object: 'zvCutout', drops: true },
  { tab: 'color', label: 'Цвет', icon: 'color', hidden: true, badge: 'BETA', prefix: 'color_', object: 'zvColor', drops: true },
  { tab: 'plugins', label: 'Плагины', icon: 'plugins', prefix: 'plugins_', object: 'zvPlugins' },
  { tab: 'games', label: 'Игры', icon: 'games', badge: 'New', prefix: 'games_', object: 'zvGames' },
]);

// What each section will hold, for the calm placeholder shown until its feature is built.
export const SECTION_INFO = Object.freeze({
  sfx: { title: 'Звуковые эффекты', text: 'Ваша библиотека звуков: поиск, прослушивание и перетаскивание на таймлайн DaVinci.' },
  music: { title: 'Музыка', text: 'Музыка для монтажа: ваши треки и библиотека Zelvo в одном списке.' },
  presets: { title: 'Presets', text: 'Эффекты Fusion и ваши пресеты для клипов в DaVinci.' },
  store: { title: 'Магазин', text: 'Паки эффектов и пресетов для DaVinci.' },
  anim: { title: 'Анимации', text: 'Картинка превращается в короткий 3D-клип с прозрачным фоном.' },
  footage: { title: 'Футажи', text: 'Библиотека футажей: папки, входящие файлы и стоковые клипы.' },
  linkdl: { title: 'Скачать по ссылке', text: 'Видео и звук по ссылке — с обрезкой перед загрузкой.' },
  subs: { title: 'Автомонтаж', text: 'Субтитры, музыка по смыслу и другие режимы автоматического монтажа.' },
  fonts: { title: 'Шрифты', text: 'Каталог шрифтов с установкой в один клик — для Text+ в DaVinci.' },
  emoji: { title: 'Эмодзи', text: 'Паки эмодзи из Telegram — в клипы с прозрачным фоном.' },
  cutout: { title: 'Вырезка', text: 'Убирает фон с картинки прямо на вашем компьютере и сохраняет стикер.' },
  color: { title: 'Цвет', text: 'Разбор кадра для цветокоррекции с советами колориста.' },
  plugins: { title: 'Плагины', text: 'Каталог плагинов Zelvo для DaVinci.' },
  games: { title: 'Игры', text: 'Короткие игры для монтажёров и таблица дня.' },
});

export function sectionOf(tab) {
  return SECTIONS.find((s) => s.tab === tab) ?? null;
}

export function badgeKey(section) {
  return section.badge && section.prefix ? `${section.prefix}new_seen` : null;
}

// The view actually shown for a switchView request: hidden views fall back to the sound view.
export function resolveView(view, isHidden) {
  if (view === 'presets' || view === 'store') return isHidden(view) ? 'sfx' : view;
  return 'sfx';
}

// The effect of a click on a rail button, given the state {active, panel, audio, view}:
//   {type: 'none'} | {type: 'audio', mode} | {type: 'view', view} | {type: 'open', tab}
export function clickAction(state, tab) {
  const section = sectionOf(tab);
  if (!section) return { type: 'none' };
  if (state.active === tab) return { type: 'none' };
  if (section.audio) return { type: 'audio', mode: tab };
  if (section.view) return { type: 'view', view: tab };
  return { type: 'open', tab };
}

// A "zv-drop" payload ({kind, paths}, possibly as JSON text) in clean form, or null.
export function readDrop(payload) {
  let p = payload;
  if (typeof p === 'string') {
    try {
      p = JSON.parse(p);
    } catch {
      return null;
    }
  }
  if (!p || typeof p !== 'object' || !['hover', 'drop', 'cancel'].includes(p.kind)) return null;
  const paths = Array.isArray(p.paths) ? p.paths.filter((x) => typeof x === 'string') : [];
  return { kind: p.kind, paths };
}

// Who takes a drop: the open section when it accepts drops, else the sound library.
export function dropTarget(openTab) {
  const s = openTab ? sectionOf(openTab) : null;
  return s && s.drops ? openTab : 'sfx';
}
