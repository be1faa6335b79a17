import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTranslator, format } from '../../ui/lib/i18n-core.js';

function translator() {
  const tr = createTranslator();
  tr.add({
    'Настройки': 'Settings',
    'Звуки': 'Sounds',
    'Найдено {0} звуков': '{0} sounds found',
    'Сочетание {0} занято — {1}': 'Shortcut {0} is taken — {1}',
    'Добавляю {0} из {1}': 'Adding {0} of {1}',
    'Раздел {0}': 'Section {0}',
    'Раздел {0}, папка {1}': 'Section {0}, folder {1}',
    'Studio по нему не открывается': 'Studio does not open with it',
    '{0} с': '{0} s',
  });
  return tr;
}

test('whole texts, collapsed whitespace, outer whitespace kept', () => {
  const tr = translator();
  assert.equal(tr.translate('Настройки'), 'Settings');
  assert.equal(tr.translate('  Настройки\n '), '  Settings\n ');
  assert.equal(tr.translate('Найдено\n   5 звуков'), '5 sounds found');
  assert.equal(tr.translate('Settings'), 'Settings');
  assert.equal(tr.translate('Нет в словаре'), 'Нет в словаре');
  assert.equal(tr.lookup('Нет в словаре'), null);
});

test('numbers become placeholders and come back in place', () => {
  const tr = translator();
  assert.equal(tr.translate('Добавляю 3 из 12'), 'Adding 3 of 12');
  assert.equal(tr.translate('Найдено 1,5 звуков'), '1,5 sounds found');
});

test('patterns translate their captured parts, longest first', () => {
  const tr = translator();
  assert.equal(tr.translate('Сочетание Ctrl+K занято — Studio по нему не открывается'),
    'Shortcut Ctrl+K is taken — Studio does not open with it');
  assert.equal(tr.translate('Раздел Звуки'), 'Section Sounds');
  assert.equal(tr.translate('Раздел Звуки, папка Настройки'), 'Section Sounds, folder Settings');
  // "{0} с" has fewer than three Cyrillic letters: looked up with numbers only, never a pattern.
  assert.equal(tr.translate('15 с'), '15 s');
  assert.equal(tr.translate('абв с'), 'абв с');
});

test('format fills named and numbered placeholders', () => {
  assert.equal(format('Версия {v}', { v: '1.0.39' }), 'Версия 1.0.39');
  assert.equal(format('{0} из {1}', [1, 2]), '1 из 2');
  assert.equal(format('{x}', {}), '{x}');
});

test('the key table and the current language', async () => {
  const { zvI18n } = await import('../../ui/lib/i18n.js');
  zvI18n.registerKeys({ 'toast.saved': { ru: 'Сохранено: {name}', en: 'Saved: {name}' } });
  zvI18n.register({ 'Сохранить': 'Save' });
  assert.equal(zvI18n.key('toast.saved', { name: 'a' }), 'Сохранено: a');
  assert.equal(zvI18n.t('Сохранить'), 'Сохранить');
  zvI18n.set('en');
  assert.equal(zvI18n.lang, 'en');
  assert.equal(zvI18n.key('toast.saved', { name: 'a' }), 'Saved: a');
  assert.equal(zvI18n.t('Сохранить'), 'Save');
  assert.equal(zvI18n.key('missing'), 'missing');
  zvI18n.set('ru');
  assert.equal(zvI18n.t('Сохранить'), 'Сохранить');
});
