// Word lists of the library text search (zv-text.js): kind labels, Russian words for the music
// analysis, stop words, exclusion words and the two keyboard layouts.

// The analysed kinds of a sound and their Russian labels; the English label is the capitalised key.
export const KIND_LABELS = Object.freeze({
  whoosh: 'Вуш',
  hit: 'Удар',
  pop: 'Поп',
  shutter: 'Затвор',
  typing: 'Клавиатура',
  click: 'Клик',
  ding: 'Динь',
  notification: 'Уведомление',
  glitch: 'Глитч',
  cash: 'Деньги',
  error: 'Ошибка',
  like: 'Лайк',
  riser: 'Райзер',
});

// Words of the music analysis (moods, genres, instruments) and the Russian words searched with them.
export const MUSIC_SYNONYMS = Object.freeze({
  // moods
  calm: 'спокойная',
  relaxing: 'расслабляющая релакс',
  happy: 'веселая радостная счастливая',
  energetic: 'энергичная бодрая',
  epic: 'эпичная эпик',
  dramatic: 'драматичная драма',
  sad: 'грустная печальная',
  dark: 'мрачная темная',
  romantic: 'романтичная романтика',
  inspiring: 'вдохновляющая',
  motivational: 'мотивирующая мотивация',
  funny: 'смешная забавная',
  playful: 'игривая озорная',
  mysterious: 'загадочная таинственная',
  suspenseful: 'напряженная саспенс',
  uplifting: 'воодушевляющая позитивная',
  emotional: 'эмоциональная трогательная',
  corporate: 'корпоративная деловая',
  groovy: 'грувовая заводная',
  chill: 'чилл чиловая',
  aggressive: 'агрессивная жесткая',
  dreamy: 'мечтательная воздушная',
  nostalgic: 'ностальгическая ностальгия',
  heroic: 'героическая',
  tense: 'напряженная тревожная',
  // genres
  'hip hop': 'хип-хоп хипхоп рэп',
  trap: 'трэп',
  'lo-fi': 'лоуфай лофай',
  electronic: 'электроника электронная',
  house: 'хаус',
  techno: 'техно',
  dubstep: 'дабстеп',
  pop: 'поп попса',
  rock: 'рок',
  metal: 'метал',
  jazz: 'джаз',
  classical: 'классика классическая',
  'cinematic orchestral': 'кино оркестр кинематографичная',
  ambient: 'эмбиент амбиент',
  funk: 'фанк',
  'r&b': 'рнб',
  reggae: 'регги',
  latin: 'латина латиноамериканская',
  'acoustic folk': 'акустика фолк',
  country: 'кантри',
  synthwave: 'синтвейв',
  'drum and bass': 'драмнбейс днб',
  phonk: 'фонк',
  oriental: 'восточная',
  "children's": 'детская',
  blues: 'блюз',
  gospel: 'госпел',
  edm: 'эдм',
  // instruments
  piano: 'пианино фортепиано рояль',
  'acoustic guitar': 'акустическая гитара',
  'electric guitar': 'электрогитара гитара',
  bass: 'бас',
  drums: 'барабаны ударные',
  synthesizer: 'синтезатор синт',
  strings: 'струнные',
  violin: 'скрипка',
  brass: 'духовые',
  saxophone: 'саксофон',
  flute: 'флейта',
  vocals: 'вокал голос',
  choir: 'хор',
  bells: 'колокольчики колокола',
  '808 bass': '808',
});

export const STOP_WORDS = Object.freeze(
  new Set(['и', 'в', 'во', 'на', 'с', 'со', 'по', 'для', 'из', 'от', 'до', 'у', 'о', 'а', 'к',
    'the', 'a', 'an', 'of', 'for', 'with', 'and', 'in', 'on']),
);

// A query word that excludes the word after it.
export const EXCLUDE_WORDS = Object.freeze(new Set(['без', 'without', 'no']));

// Russian endings removed by the stemmer, the first that matches wins.
export const RU_ENDINGS = Object.freeze(['иями', 'ями', 'ами', 'ого', 'его', 'ому', 'ему', 'ыми', 'ими',
  'ая', 'яя', 'ое', 'ее', 'ые', 'ие', 'ый', 'ий', 'ой', 'ей', 'ую', 'юю', 'ов', 'ев', 'ам', 'ям', 'ах',
  'ях', 'ом', 'ем', 'ы', 'и', 'а', 'я', 'о', 'е', 'у', 'ю', 'ь']);
export const EN_ENDINGS = Object.freeze(['ing', 'es', 'ed', 's']);

// The same keys of the two keyboard layouts, position by position.
export const LATIN_KEYS = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
export const CYRILLIC_KEYS = 'йцукенгшщзхъфывапролджэячсмитьбюё';

// Query words that ask for a length ("Понял как" line).
export const LENGTH_WORDS = Object.freeze([
  { starts: ['коротк', 'short'], label: 'короткие' },
  { starts: ['длинн', 'долг', 'long'], label: 'длинные' },
]);
