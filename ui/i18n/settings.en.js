// English texts of the settings dialog (Russian text -> English), registered with the page's
// translator. Numbered placeholders {0} make patterns.

export const SETTINGS_EN = Object.freeze({
  'Настройки': 'Settings',
  'Поиск настроек': 'Search settings',
  'Ничего не нашлось': 'Nothing found',
  'Закрыть (Esc)': 'Close (Esc)',
  'Отмена': 'Cancel',
  'Удалить': 'Delete',
  'Убрать': 'Remove',
  'Изменить': 'Change',
  'Открыть': 'Open',
  'Открыть папку': 'Open folder',
  'Показать': 'Show',
  'Вернуть': 'Reset',
  'Сбросить': 'Reset',
  'Понятно': 'Got it',
  'Выше': 'Move up',
  'Ниже': 'Move down',

  // Pages
  'Основное': 'General',
  'Окно': 'Window',
  'Оформление': 'Appearance',
  'Уведомления': 'Notifications',
  'Хранилище': 'Storage',
  'Модули': 'Modules',
  'Обновления': 'Updates',
  'Помощь и данные': 'Help and data',
  'Источники': 'Sources',
  'Подборки': 'Collections',
  'Теги': 'Tags',

  // General
  'Гость': 'Guest',
  // The guest avatar's letter: the first of the word above.
  'Г': 'G',
  'Войти': 'Sign in',
  'Выбрать фото': 'Choose a photo',
  'Убрать фото': 'Remove photo',
  'Не получилось открыть картинку': 'Could not open the picture',
  'Войдите — это бесплатно: откроются Библиотека Zelvo и подбор музыки нейросетью':
    'Sign in — it is free: the Zelvo Library and AI music matching open up',
  'Язык интерфейса': 'Interface language',
  'Меняется сразу, без перезапуска': 'Changes at once, no restart',
  'Быстрый вызов': 'Quick access',
  'Открыть Studio': 'Open Studio',
  'Всё окно у курсора': 'The whole window at the cursor',
  'Быстрое меню': 'Quick menu',
  'Маленькое окно у курсора: найти звук и перетащить на таймлайн':
    'A small window at the cursor: find a sound and drag it onto the timeline',
  'Нажмите клавиши…': 'Press keys…',
  'Не удалось назначить горячую клавишу: {0}': 'Could not set the hotkey: {0}',
  'Запуск': 'Start-up',
  'Запускать при входе в систему': 'Start when you log in',
  'Открывать по центру экрана': 'Open in the centre of the screen',
  'Иначе окно появляется у курсора': 'Otherwise the window appears at the cursor',
  'Zelvo Studio открыта прямо из образа диска. Перетащите её в папку «Программы» и откройте оттуда — иначе не будут работать автозапуск и обновления':
    'Zelvo Studio is running straight from the disk image. Move it to Applications and open it from there — otherwise start at login and updates will not work',
  'Zelvo Studio открыта прямо из «Загрузок». Перетащите её в папку «Программы» и откройте оттуда — иначе не будут работать автозапуск и обновления':
    'Zelvo Studio is running straight from Downloads. Move it to Applications and open it from there — otherwise start at login and updates will not work',
  'Подключаться к DaVinci автоматически': 'Connect to DaVinci automatically',
  'Заказчики': 'Clients',
  'Меньше правок от заказчиков': 'Fewer revisions from clients',
  'Магический запрос отправлен ✨': 'Magic request sent ✨',
  'Режим "Терпила" активирован 🗿': '"Doormat" mode activated 🗿',
  'Открыть аккаунт': 'Open account',
  'Ник': 'Nickname',
  'Почта': 'E-mail',
  'Аккаунт': 'Account',
  'Выйти': 'Sign out',
  'Ваши звуки, музыка и подборки останутся на месте': 'Your sounds, music and collections stay where they are',
  'Выйти из аккаунта?': 'Sign out of your account?',
  'Studio продолжит работать без аккаунта. Библиотека Zelvo и подбор нейросетью — снова после входа':
    'Studio keeps working without an account. The Zelvo Library and AI matching come back after you sign in',

  // Window
  'Как окно Studio выглядит поверх DaVinci': 'How the Studio window looks over DaVinci',
  'Размер интерфейса': 'Interface size',

  // Appearance
  'Цвета, жидкость под играющим звуком и эффекты поверх окна': 'Colours, the fluid under a playing sound and effects over the window',
  'Тема': 'Theme',
  'Обычная': 'Default',
  'Розовая': 'Pink',
  'Красная': 'Red',
  'Оранжевая': 'Orange',
  'Жёлтая': 'Yellow',
  'Зелёная': 'Green',
  'Бирюзовая': 'Teal',
  'Синяя': 'Blue',
  'Серая': 'Grey',
  'Только текст и значки': 'Text and icons only',
  'фон остаётся как есть': 'the background stays as it is',
  'Розовый': 'Pink',
  'Золотой': 'Gold',
  'Мятный': 'Mint',
  'Небесный': 'Sky',
  'Конфета': 'Candy',
  'Закат': 'Sunset',
  'Океан': 'Ocean',
  'Лайм': 'Lime',
  'Розы': 'Roses',
  'Сирень': 'Lilac',
  'Пламя': 'Flame',
  'Сияние': 'Aurora',
  'Жидкость и анимация': 'Fluid and animation',
  'Анимация': 'Animation',
  'Жидкость под играющим звуком, тряска строк на ударах, подсветка плеера и живые фоны в профиле':
    'Fluid under a playing sound, rows shaking on the beats, player glow and live backgrounds in the profile',
  'Сила жидкости': 'Fluid strength',
  'Цвет жидкости': 'Fluid colour',
  'По теме': 'From the theme',
  'По треку': 'From the track',
  'Свой цвет': 'Own colour',
  'Поверх': 'Overlay',
  'Шум': 'Noise',
  'Свечение': 'Glow',
  'Свои цвета': 'Own colours',
  'Акцент': 'Accent',
  'Текст': 'Text',
  'Фон': 'Background',
  'Значки': 'Icons',
  'Обычный': 'Default',

  // Storage
  'Где Studio хранит файлы и сколько места они занимают': 'Where Studio keeps files and how much space they take',
  'Папка экспорта': 'Export folder',
  'Вырезанные куски, петли и обрезанные копии — для Sound FX и Music': 'Cut pieces, loops and trimmed copies — for Sound FX and Music',
  'Выберите папку для экспорта': 'Choose the export folder',
  'Путь экспорта обновлен': 'Export path updated',
  'Библиотека Zelvo': 'Zelvo Library',
  'Где хранится скачанная Библиотека Zelvo': 'Where the downloaded Zelvo Library is kept',
  'Где хранить Библиотеку Zelvo': 'Where to keep the Zelvo Library',
  'Часть файлов занята — закройте DaVinci и попробуйте ещё раз': 'Some files are in use — close DaVinci and try again',
  'Не получилось перенести Библиотеку': 'Could not move the Library',
  'Место на диске': 'Disk space',
  'Обрезанные копии': 'Trimmed copies',
  'Звуки без тишины по краям, оригиналы не тронуты. Занимают {0}': 'Sounds without silence at the edges, originals untouched. They take {0}',
  '{0} МБ': '{0} MB',
  '{0} КБ': '{0} KB',
  'Пока нет — ножницы у папки в Sound FX → «Источники»': 'None yet — the scissors by a folder in Sound FX → “Sources”',

  // Help and data
  'Сообщить о проблеме': 'Report a problem',
  'Идея': 'Idea',
  'Ошибка': 'Bug',
  'Мелочь': 'Small thing',
  'Чего не хватает? Что бы вы добавили или сделали по-другому?': 'What is missing? What would you add or do differently?',
  'Что случилось и что вы делали перед этим?': 'What happened, and what were you doing just before?',
  'Снимок окна': 'Window picture',
  'Приложится само:': 'Attached automatically:',
  'версия {0}': 'version {0}',
  'Sound FX, настройки': 'Sound FX, settings',
  'Music, настройки': 'Music, settings',
  'Отправить': 'Send',
  'Спасибо! Сообщение отправлено': 'Thank you! Your message has been sent',
  'Не удалось отправить': 'Could not send',
  'Не удалось отправить сообщение': 'Could not send the message',
  'Заполните тему и сообщение': 'Fill in the subject and the message',
  'Нет связи с сервером. Проверьте интернет.': 'No connection to the server. Check your internet connection.',
  'Данные': 'Data',
  'Помогать улучшать Zelvo Studio': 'Help improve Zelvo Studio',
  'Отправляет статистику использования (какие функции открывают, поисковые запросы) и отчёты об ошибках. Ваши файлы и их названия не передаются.':
    'Sends usage statistics (which features are opened, search queries) and error reports. Your files and their names are never sent.',
  'Папка с логами': 'Log folder',
  'Папка Templates': 'Templates folder',
  'Выберите папку Templates DaVinci Resolve': 'Choose the DaVinci Resolve Templates folder',
  'Путь обновлён — нажмите «Обновить» для переустановки эффектов': 'Path updated — press “Update” to reinstall the effects',

  // Sound library pages
  'Папки с музыкой на диске (вместе с подпапками) и Библиотека Zelvo': 'Music folders on disk (with their sub-folders) and the Zelvo Library',
  'Папки на диске, откуда Studio берёт звуки, — вместе со всеми подпапками': 'Folders on disk that Studio takes sounds from — with all their sub-folders',
  'Папки': 'Folders',
  'Добавить папку': 'Add folder',
  'Папок с музыкой пока нет': 'No music folders yet',
  'Папок со звуками пока нет': 'No sound folders yet',
  'Убрать папку?': 'Remove the folder?',
  'Ножницы у папки — убрать тишину в начале и в конце звуков, чтобы на таймлайне за ними не тянулся пустой хвост.':
    'Folder scissors — remove the silence at the start and end of sounds so no empty tail trails behind them on the timeline.',
  'Добавленные файлы': 'Added files',
  'Сюда Studio копирует файлы, которые вы перетащили в окно': 'Studio copies the files you drop into the window here',
  'Свои списки, файлы при этом никуда не двигаются. Чтобы добавить звук, нажмите на нём правой кнопкой → «Добавить в подборку».':
    'Your own lists; the files stay where they are. To add a sound, right-click it → “Add to collection”.',
  'Свои списки, файлы при этом никуда не двигаются. Чтобы добавить трек, нажмите на нём правой кнопкой → «Добавить в подборку».':
    'Your own lists; the files stay where they are. To add a track, right-click it → “Add to collection”.',
  'Новая подборка': 'New collection',
  'Удалить пустые': 'Delete empty ones',
  'Подборок пока нет': 'No collections yet',
  'Мои теги': 'My tags',
  'Новый тег': 'New tag',
  'Тегов пока нет': 'No tags yet',
  'Свои метки для звуков: ставятся через меню звука, по ним ищет поиск.': 'Your own labels for sounds: set them from a sound’s menu; search finds by them.',
  'Такое название уже есть': 'That name is already taken',
  'Удалить «{0}»?': 'Delete “{0}”?',
  'Звуки останутся на месте': 'The sounds stay where they are',
});

function register() {
  if (!window.zvI18n?.register) return false;
  window.zvI18n.register(SETTINGS_EN);
  return true;
}

if (typeof window !== 'undefined' && !register()) {
  // The translator may start after this module: try again once the page has loaded.
  window.addEventListener('DOMContentLoaded', register, { once: true });
}
