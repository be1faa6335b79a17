// The link card's cut editor in English, registered with zvI18n by ui/linkdl/cut-editor.js.

export const LINKDL_CUT_EN = Object.freeze({
  'Пауза / пуск (пробел)': 'Pause / play (space)',
  'Пуск / пауза (пробел)': 'Play / pause (space)',
  'Начало отрезка': 'Cut start',
  'Конец отрезка': 'Cut end',
  'Тяните — перемотка, щелчок — играть отсюда. Колесо — масштаб': 'Drag to seek, click to play from here. Wheel to zoom',
  'Колесо — масштаб': 'Wheel to zoom',
  'Звук (M)': 'Sound (M)',
  'Громкость (↑ ↓, колесо)': 'Volume (↑ ↓, wheel)',
  'Начало здесь': 'Start here',
  'Начало здесь (I)': 'Start here (I)',
  'Конец здесь': 'End here',
  'Конец здесь (O)': 'End here (O)',
  'Проиграть отрезок': 'Play the cut',
  'Начало: мм:сс': 'Start: mm:ss',
  'Конец: мм:сс': 'End: mm:ss',
  'Сбросить': 'Reset',
  'Отрезок — весь ролик': 'Cut: the whole video',
});
