// The font catalogue as the Fonts page reads it: families and occasions kept when usable, the
// kind tags with their labels and search words, a font's tags and strengths, the decorative and
// plain rules, the fixed filters, the use status and the extra kind chips.

// [tag, label, search words], in the page's order.
const TAG_ROWS = [
  ['titles', 'Для заголовков', 'заголовок заголовки заголовочный крупный обложка обложки titles title headline heading thumbnail'],
  ['trend', 'Трендовые', 'тренд тренды трендовый трендовые модный модные популярный популярные рилс рилсы reels тикток tiktok shorts trend trendy popular'],
  ['cyrillic', 'Кириллица', 'кириллица русский русские русскими cyrillic russian'],
  ['sans', 'Без засечек', 'без засечек гротеск гротески sans sansserif grotesk'],
  ['serif', 'С засечками', 'засечки засечками антиква serif serifs roman'],
  ['display', 'Заголовочные', 'заголовочный заголовочные декоративный декоративные акцидентный display decorative'],
  ['handwriting', 'Рукописные', 'рукописный рукописные рукопись почерк от руки написанный handwriting handwritten script hand'],
  ['mono', 'Моно', 'моноширинный моноширинные код программист терминал mono monospace monospaced code coding terminal'],
  ['condensed', 'Узкие', 'узкий узкие сжатый сжатые высокий condensed narrow compressed tall'],
  ['wide', 'Широкие', 'широкий широкие растянутый растянутые wide extended expanded'],
  ['rounded', 'Скруглённые', 'скруглённый скругленный скругленные круглый круглые мягкий мягкие rounded round soft'],
  ['pixel', 'Пиксельные', 'пиксельный пиксельные пиксель пиксели 8 бит 8бит восьмибитный денди аркада ретроигры pixel pixels pixelated 8bit arcade bitmap'],
  ['retro', 'Ретро', 'ретро винтаж винтажный винтажные старый старинный ностальгия советский ссср 70 70е retro vintage old oldschool nostalgia'],
  ['eighties', '80-е', '80 80е 80х восьмидесятые синтвейв неон неоновый vhs вхс eighties 80s synthwave neon outrun'],
  ['tech', 'Кибер', 'кибер киберпанк техно технологии будущее футуристичный футуризм хайтек космос космический робот sci fi cyber cyberpunk tech techno future futuristic space robot digital'],
  ['horror', 'Хоррор', 'хоррор хорроры ужасы ужастик ужастики страшный страшные страшилка жуткий жуткие мистика кровь кровавый зомби монстр horror scary creepy spooky blood bloody zombie monster'],
  ['comic', 'Комикс', 'комикс комиксы мультик мультики мультяшный мем мемы смешной смешные прикол comic comics cartoon meme memes funny'],
  ['cute', 'Милые', 'милый милые детский детские дети детей ребенок мягкий няшный cute kids kid children child baby'],
  ['elegant', 'Изящные', 'изящный изящные элегантный элегантные утонченный тонкий нежный нежные elegant refined delicate'],
  ['wedding', 'Свадебные', 'свадьба свадьбы свадебный свадебные приглашение приглашения лавстори love story wedding invitation romantic романтичный романтика'],
  ['brutal', 'Брутальные', 'брутальный брутальные мощный мощные агрессивный грубый жесткий brutal heavy powerful aggressive'],
  ['typewriter', 'Печатная машинка', 'печатная машинка машинописный документ документы досье typewriter typed document'],
  ['graffiti', 'Граффити', 'граффити улица уличный стрит рэп хипхоп хип хоп graffiti street urban rap hiphop tag'],
  ['blackletter', 'Готика', 'готика готический готические готичный средневековье средневековый фрактура рыцарь blackletter gothic goth medieval fraktur'],
  ['western', 'Вестерн', 'вестерн вестерны ковбой ковбойский дикий запад салун western cowboy wild west saloon'],
  ['stencil', 'Трафарет', 'трафарет трафаретный армия армейский военный милитари stencil army military'],
  ['marker', 'Маркер', 'маркер маркером фломастер пометки стрелки marker felt sharpie doodle'],
  ['calligraphy', 'Каллиграфия', 'каллиграфия каллиграфический каллиграфические пропись кисть calligraphy calligraphic brush lettering'],
  ['outline', 'Контур', 'контур контурный контурные обводка outline outlined stroke'],
  ['distressed', 'Гранж', 'гранж потертый потертые рваный грязный грязные изношенный grunge distressed rough dirty worn'],
  ['cinema', 'Как в кино', 'кино фильм фильмы нетфликс netflix голливуд трейлер трейлеры титры афиша постер кинематографичный cinema movie movies film hollywood trailer credits poster cinematic'],
  ['business', 'Деловые', 'деловой деловые бизнес корпоративный офис презентация business corporate office presentation'],
  ['games', 'Для игр', 'игры игровой игровые игра гейминг геймер геймерский стрим стримы летсплей киберспорт games game gaming gamer stream esports'],
  ['christmas', 'Новогодние', 'новый год новогодний новогодние рождество рождественский зима праздник christmas xmas newyear winter holiday'],
  ['halloween', 'Хэллоуин', 'хэллоуин хеллоуин тыква halloween pumpkin'],
  ['minimal', 'Минимализм', 'минимализм минималистичный простой простые чистый чистые minimal minimalist clean simple'],
  ['luxury', 'Люкс', 'люкс роскошь роскошный дорого дорогой дорогие премиум бьюти мода luxury premium fashion beauty expensive'],
  ['sport', 'Спорт', 'спорт спортивный спортивные футбол фитнес sport sports football fitness'],
];

export const KIND_TAGS = TAG_ROWS.map(([tag]) => tag);
export const TAG_LABELS = Object.fromEntries(TAG_ROWS.map(([tag, label]) => [tag, label]));
export const TAG_WORDS = Object.fromEntries(TAG_ROWS.map(([tag, , words]) => [tag, words]));

export const CATEGORY_LABELS = {
  sans: 'Без засечек',
  serif: 'С засечками',
  display: 'Заголовочный',
  handwriting: 'Рукописный',
  mono: 'Моноширинный',
};

// Kinds that count double in similarity and make a font decorative.
export const UNUSUAL = new Set(['pixel', 'blackletter', 'stencil', 'outline', 'distressed', 'comic', 'retro',
  'eighties', 'tech', 'horror', 'graffiti', 'marker', 'typewriter', 'calligraphy', 'western', 'cute', 'brutal',
  'christmas', 'halloween', 'wedding']);

const isList = (v) => Array.isArray(v);
const isText = (v) => typeof v === 'string';

// The families with an id and a name; the occasions with an id, a name and a list of families,
// narrowed to known family ids, empty ones dropped.
export function readCatalog(raw) {
  const c = raw && typeof raw === 'object' && !isList(raw) ? raw : {};
  const families = (isList(c.families) ? c.families : [])
    .filter((f) => f && typeof f === 'object' && isText(f.id) && f.id && isText(f.name) && f.name);
  const ids = new Set(families.map((f) => f.id));
  const occasions = [];
  for (const o of isList(c.occasions) ? c.occasions : []) {
    if (!o || typeof o !== 'object' || !isText(o.id) || !o.id || !isText(o.name) || !isList(o.families)) continue;
    const kept = o.families.filter((id) => isText(id) && ids.has(id));
    if (kept.length) occasions.push({ ...o, families: kept });
  }
  const tagNames = c.tag_names && typeof c.tag_names === 'object' && !isList(c.tag_names) ? c.tag_names : {};
  return { families, occasions, tagNames };
}

// A tag's label: the catalogue's own when it gives one, else the page's.
export function tagLabel(tag, tagNames = {}) {
  const own = tagNames[tag];
  return isText(own) && own ? own : TAG_LABELS[tag] ?? CATEGORY_LABELS[tag];
}

export function fontTags(font) {
  return isList(font.tags) ? font.tags.filter(isText) : [];
}

export function hasTag(font, tag) {
  return fontTags(font).includes(tag) || font.category === tag || (tag === 'cyrillic' && font.cyrillic === true);
}

// A tag's strength for the font, 0..1: missing or not a number counts as 1, above 1 is a percentage.
export function strength(font, tag) {
  if (!hasTag(font, tag)) return 0;
  const feel = font.feel && typeof font.feel === 'object' ? font.feel[tag] : undefined;
  let s = typeof feel === 'number' && Number.isFinite(feel) ? feel : 1;
  if (s > 1) s /= 100;
  return Math.min(1, Math.max(0, s));
}

export function isLinkOnly(font) {
  return font.install === false;
}

export function isDecorative(font) {
  if (font.category === 'display' || font.category === 'handwriting') return true;
  for (const tag of UNUSUAL) {
    if (tag !== 'brutal' && strength(font, tag) >= 0.6) return true;
  }
  return false;
}

export function isPlain(font) {
  return !isDecorative(font) && strength(font, 'condensed') < 0.5 && strength(font, 'wide') < 0.5;
}

// "yes", "personal" or "unknown".
export function useStatus(font) {
  if (isLinkOnly(font)) return ['yes', 'personal', 'unknown'].includes(font.commercial) ? font.commercial : 'unknown';
  return font.commercial === 'personal' ? 'personal' : 'yes';
}

export const USE_BADGES = { yes: 'Можно в коммерции', personal: 'Только для личного', unknown: 'Условия не указаны' };

// [key, chip, test], in chip order.
export const FIXED_FILTERS = [
  ['cyrillic', 'Кириллица', (f) => f.cyrillic === true],
  ['titles', 'Для заголовков', (f) => fontTags(f).includes('titles')],
  ['trend', 'Трендовые в рилсах', (f) => fontTags(f).includes('trend')],
  ['serif', 'С засечками', (f) => f.category === 'serif'],
  ['handwriting', 'Рукописные', (f) => f.category === 'handwriting' || fontTags(f).includes('handwriting')],
  ['mono', 'Моно', (f) => f.category === 'mono'],
  ['condensed', 'Узкие', (f) => fontTags(f).includes('condensed')],
  ['installable', 'Только устанавливаемые', (f) => !isLinkOnly(f)],
  ['commercial', 'Можно в коммерции', (f) => useStatus(f) === 'yes'],
];
const FIXED_KEYS = new Set(FIXED_FILTERS.map(([key]) => key));

const EXTRA_ORDER = ['pixel', 'blackletter', 'stencil', 'outline', 'distressed', 'comic', 'retro', 'eighties', 'tech',
  'luxury', 'horror', 'graffiti', 'marker', 'typewriter', 'calligraphy', 'western', 'cinema', 'games', 'cute',
  'elegant', 'wedding', 'brutal', 'rounded', 'wide', 'display', 'sans', 'minimal', 'business', 'sport', 'christmas',
  'halloween'];

// Every tag or category some font carries that is no fixed filter and has a label, as
// {tag, key: "t:<tag>", label, count}: in the page's order (others last), then most fonts first.
export function extraChips(families, tagNames = {}) {
  const counts = new Map();
  for (const f of families) {
    const own = new Set(fontTags(f));
    if (isText(f.category)) own.add(f.category);
    for (const tag of own) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  const rank = (tag) => {
    const i = EXTRA_ORDER.indexOf(tag);
    return i < 0 ? EXTRA_ORDER.length : i;
  };
  return [...counts]
    .filter(([tag]) => !FIXED_KEYS.has(tag) && tagLabel(tag, tagNames))
    .sort((a, b) => rank(a[0]) - rank(b[0]) || b[1] - a[1])
    .map(([tag, count]) => ({ tag, key: `t:${tag}`, label: tagLabel(tag, tagNames), count }));
}

// The filter test of a key: a fixed filter, or "t:<tag>"; null for a key that does not exist.
export function filterTest(key, chips) {
  const fixed = FIXED_FILTERS.find(([k]) => k === key);
  if (fixed) return fixed[2];
  if (isText(key) && key.startsWith('t:') && chips.some((c) => c.key === key)) {
    const tag = key.slice(2);
    return (f) => hasTag(f, tag);
  }
  return null;
}

// The stored active filters that still exist; without link-only fonts "installable" and
// "commercial" are not offered. A value that is no list gives the default ["cyrillic"].
export function keptFilters(stored, chips, anyLinkOnly) {
  const list = isList(stored) ? stored : ['cyrillic'];
  const out = [];
  for (const key of list) {
    if (!isText(key) || out.includes(key)) continue;
    if (!anyLinkOnly && (key === 'installable' || key === 'commercial')) continue;
    if (filterTest(key, chips)) out.push(key);
  }
  return out;
}
