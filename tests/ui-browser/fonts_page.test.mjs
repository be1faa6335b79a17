import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';
import { libraryCommands } from './library_fixture.mjs';
import { fontsCatalog, fontsCommands, servedFaces } from './fonts_fixture.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

// The main page with the Fonts section open.
async function fontsPage({ catalog = fontsCatalog(), extra = {}, storage = {} } = {}) {
  const page = await rig.open('/index.html', {
    commands: { ...libraryCommands({ n: 5 }), ...fontsCommands(catalog, extra) },
    storage: { last_seen_version: projectVersion, ...storage },
    viewport: { width: 1336, height: 829 },
  });
  await page.context().addInitScript(servedFaces);
  await page.reload();
  page.zvErrors.length = 0;
  await until(page, () => document.querySelectorAll('#zv-rail [data-tab]').length === 14, null, 'the rail');
  await page.click('#zv-rail [data-tab="fonts"]');
  await until(page, () => document.querySelectorAll('.zvf-card').length > 0, null, 'the font cards');
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__zvFake.callsOf(n), name);
const cardNames = (page) => page.evaluate(() => [...document.querySelectorAll('.zvf-grid:not(.zvf-similar) .zvf-card .zvf-name')].map((n) => n.textContent));
// The face loads fail in the rig (no file scheme), which the page logs; nothing else may.
const pageErrors = (page) => page.zvErrors.filter((e) => !/zv-file:/.test(e));

test('fonts page: the catalogue as cards 48 at a time, the stored filters that still exist, the section objects', async () => {
  const page = await fontsPage({ storage: { fonts_filters: JSON.stringify(['cyrillic', 't:pixel', 'commercial']) } });
  // 78 of the 103 families have Cyrillic; no family is a pixel face and none is link-only.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.zvf-chips .zvf-chip.active')].map((c) => c.dataset.key)), ['cyrillic']);
  assert.equal(await page.evaluate(() => localStorage.getItem('fonts_filters')), '["cyrillic"]');
  assert.equal(await page.locator('.zvf-chip[data-key="installable"], .zvf-chip[data-key="commercial"]').count(), 0);
  assert.equal(await page.textContent('.zvf-count'), '78');
  assert.equal(await page.locator('.zvf-card').count(), 48);
  assert.equal((await cardNames(page))[0], 'Varia Sans', 'most popular first');
  await page.evaluate(() => {
    const body = document.querySelector('.zvf-body');
    body.scrollTop = body.scrollHeight;
  });
  await until(page, () => document.querySelectorAll('.zvf-card').length === 78, null, 'the next 48 cards');
  assert.equal(await page.locator('.zvf-marker').isHidden(), true);

  // The sample text: the user's own, transliterated on a Latin-only face; typing leaves "Цифры".
  await page.click('.zvf-modes [data-mode="num"]');
  assert.equal(await page.textContent('.zvf-card[data-id="varia"] .zvf-sample'), '0123456789 · 14:30 · +250%');
  await page.fill('.zvf-text', 'Привет');
  await until(page, () => document.querySelector('.zvf-card[data-id="varia"] .zvf-sample')?.textContent === 'Привет', null, 'the own sample');
  assert.equal(await page.evaluate(() => localStorage.getItem('fonts_mode')), '"title"');
  await page.click('.zvf-chip[data-key="cyrillic"]');
  assert.equal(await page.textContent('.zvf-card[data-id="plain-003"] .zvf-sample'), 'Privet');
  await page.click('.zvf-chip[data-key="cyrillic"]');

  // The search box is in the top bar; the section's objects answer.
  assert.equal(await page.locator('#zv-search #zv-fonts-search').count(), 1);
  assert.deepEqual(await page.evaluate(() => ({ on: window.zvFonts.on, busy: window.zvFontsBusy() })), { on: true, busy: false });
  await page.evaluate(() => window.zvFontsHide());
  assert.deepEqual(await page.evaluate(() => ({ on: window.zvFonts.on, panel: document.querySelector('.zv-panel.open')?.dataset.panel ?? null })), { on: false, panel: null });
  await page.evaluate(() => window.zvFonts.open());
  await until(page, () => window.zvFonts.on && document.querySelectorAll('.zvf-card').length > 0, null, 'the section again');
  assert.equal((await calls(page, 'fonts_catalog')).length, 1, 'the catalogue is read once per page life');
  assert.equal((await calls(page, 'fonts_state')).length, 2, 'the state at every opening');
  assert.deepEqual(pageErrors(page), []);
});

test('fonts page: at most four preview faces load at once', async () => {
  const page = await fontsPage({ extra: { fonts_preview: { held: true } } });
  await until(page, () => window.__zvFake.callsOf('fonts_preview').length === 4, null, 'four preview loads');
  await page.waitForTimeout(400);
  assert.equal((await calls(page, 'fonts_preview')).length, 4);
  // The occasion shelf's samples and the first cards ask for their faces.
  assert.ok((await calls(page, 'fonts_preview')).every((a) => a.all === false && a.regular === false));
  // Their answers come: the next four start, and no more.
  await page.evaluate(() => {
    window.__zvFake.release('fonts_preview', { result: [{ path: '/fonts/x.ttf', weight: 400, italic: false }] });
    window.__zvFake.hold('fonts_preview');
  });
  await until(page, () => window.__zvFake.callsOf('fonts_preview').length === 8, null, 'the next four');
  await page.waitForTimeout(400);
  assert.equal((await calls(page, 'fonts_preview')).length, 8);
  const ids = (await calls(page, 'fonts_preview')).map((a) => a.id);
  assert.equal(new Set(ids).size, 8, 'each face is asked for once');
  // The loaded faces are the page's fonts, and their samples are shown in them.
  const loaded = await page.evaluate(() => [...document.fonts].filter((f) => f.family.startsWith('ZVF_') && f.status === 'loaded').map((f) => f.family));
  assert.equal(loaded.length, 4);
  assert.ok(loaded.every((f) => /^ZVF_[a-z0-9-]+$/.test(f)), loaded.join());
  assert.ok(await page.evaluate(() => document.querySelectorAll('.zvf-face-ok').length >= 4));
});

test('fonts page: an install of four files shows its progress, then the family under "Установлено"', async () => {
  const page = await fontsPage({ extra: { fonts_install: { held: true } } });
  const button = '.zvf-card[data-id="varia"] .zvf-actions';
  await page.click(`${button} .zvf-install`);
  assert.equal(await page.textContent(button), 'Скачиваю 0 из 4');
  assert.deepEqual(await calls(page, 'fonts_install'), [{ id: 'varia' }]);
  assert.equal(await page.evaluate(() => window.zvFontsBusy()), true);
  // A second click does nothing while it runs; another family's events change nothing here.
  await page.evaluate(() => window.__zvFake.emit('fonts-progress', { id: 'plain-000', done: 1, total: 2 }));
  await page.evaluate(() => window.__zvFake.emit('fonts-progress', { id: 'varia', done: 1, total: 4 }));
  assert.equal(await page.textContent(button), 'Скачиваю 1 из 4');
  await page.evaluate(() => window.__zvFake.emit('fonts-progress', { id: 'varia', done: 3, total: 4 }));
  assert.equal(await page.textContent(button), 'Скачиваю 3 из 4');
  await page.evaluate(() => window.__zvFake.emit('fonts-progress', { id: 'varia', done: 4, total: 4 }));
  assert.equal(await page.textContent(button), 'Ставлю…');
  await page.evaluate(() => window.__zvFake.emit('fonts-progress', { id: 'varia', done: 4, total: 4, end: true }));
  assert.equal(await page.textContent(button), 'Ставлю…');

  await page.evaluate(() => {
    window.__zvFake.respond('fonts_state', { result: { installed: { varia: { files: ['a'] } }, system: [], favs: [] } });
    window.__zvFake.release('fonts_install', { result: { resolve_live: false, resolve_running: true } });
  });
  await until(page, () => document.querySelector('.zvf-card[data-id="varia"] .zvf-actions')?.dataset.kind === 'installed', null, 'the installed card');
  assert.match(await page.textContent('.zv-toast'), /«Varia Sans» установлен\. DaVinci открыт — перезапустите его/);
  assert.equal(await page.evaluate(() => window.zvFontsBusy()), false);
  assert.equal(await page.textContent('.zvf-card[data-id="varia"] .zvf-tags'), 'В DaVinci: Text+ → Font');
  await page.click('.zvf-side-item:has-text("Установлено")');
  assert.deepEqual(await cardNames(page), ['Varia Sans']);

  // Removal asks first; "Отмена" keeps the font.
  await page.click('.zvf-card[data-id="varia"] .zvf-remove');
  await page.click('.zvs-confirm .zvs-btn-ghost');
  assert.deepEqual(await calls(page, 'fonts_remove'), []);
  await page.evaluate(() => {
    window.__zvFake.respond('fonts_remove', { result: { locked: 1, resolve_running: false } });
    window.__zvFake.respond('fonts_state', { result: { installed: {}, system: [], favs: [] } });
  });
  await page.click('.zvf-card[data-id="varia"] .zvf-remove');
  assert.match(await page.textContent('.zvs-confirm'), /Удалить шрифт\?.*«Varia Sans» уйдёт из системы и из DaVinci/s);
  await page.click('.zvs-confirm .zvs-btn-danger');
  await until(page, () => document.querySelector('.zvf-empty h3')?.textContent === 'Пока ничего не установлено', null, 'the empty installed list');
  assert.deepEqual(await calls(page, 'fonts_remove'), [{ id: 'varia' }]);
  await until(page, () => [...document.querySelectorAll('.zv-toast')].some((t) => /Файл уйдёт с диска/.test(t.textContent)), null, 'the locked toast');
  assert.deepEqual(pageErrors(page), []);
});

test('fonts page: failed installs name the cause, favourites follow the reply', async () => {
  const page = await fontsPage({ extra: { fonts_install: { error: 'http_404' }, fonts_fav: { result: ['plain-001'] } } });
  await page.click('.zvf-card[data-id="plain-000"] .zvf-install');
  await until(page, () => document.querySelector('.zvf-card[data-id="plain-000"] .zvf-actions')?.dataset.kind === 'install', null, 'the button back');
  assert.match(await page.textContent('.zv-toast'), /Не получилось скачать шрифт/);
  const usage = (await calls(page, 'log_usage')).map((a) => [a.event ?? a.name, a.payload ?? a.detail]);
  assert.ok(JSON.stringify(usage).includes('fonts_install_error'), JSON.stringify(usage));

  await page.click('.zvf-card[data-id="plain-001"] .zvf-heart');
  assert.deepEqual(await calls(page, 'fonts_fav'), [{ id: 'plain-001', on: true }]);
  await until(page, () => document.querySelector('.zvf-card[data-id="plain-001"] .zvf-heart.on'), null, 'the heart on');
  await page.click('.zvf-side-item:has-text("Избранное")');
  assert.deepEqual(await cardNames(page), ['Plain 001']);
});

test('fonts page: search with the layout swap, suggestions, occasions and the detail view', async () => {
  const page = await fontsPage();
  await page.fill('#zv-fonts-search', 'ujnbrf');
  await page.press('#zv-fonts-search', 'Enter');
  await until(page, () => document.querySelector('.zvf-title')?.textContent === 'Поиск: «готика»', null, 'the swapped query');
  assert.deepEqual(await cardNames(page), ['Old Gothic']);
  // No family has both words: those with either, and the note.
  await page.fill('#zv-fonts-search', 'creepy gothic');
  await page.press('#zv-fonts-search', 'Enter');
  await until(page, () => document.querySelector('.zvf-note-line')?.textContent === 'Нет шрифтов со всеми словами — показаны похожие', null, 'the partial note');
  assert.deepEqual(new Set(await cardNames(page)), new Set(['Creepy Night', 'Old Gothic']));
  // Suggestions: arrows move, Enter takes the marked one (an occasion here).
  await page.fill('#zv-fonts-search', 'страш');
  await until(page, () => document.querySelector('.zvf-sug[data-type="occ"]'), null, 'an occasion suggestion');
  const labels = await page.evaluate(() => [...document.querySelectorAll('.zvf-sug')].map((b) => b.textContent));
  assert.equal(labels[0], 'Искать «страш»');
  assert.ok(labels.includes('Страшилки'));
  const at = labels.indexOf('Страшилки');
  for (let i = 0; i <= at; i++) await page.press('#zv-fonts-search', 'ArrowDown');
  await page.press('#zv-fonts-search', 'Enter');
  await until(page, () => document.querySelector('.zvf-title')?.textContent === 'Страшилки', null, 'the occasion');
  assert.deepEqual(await cardNames(page), ['Creepy Night', 'Old Gothic']);
  assert.equal(await page.evaluate(() => localStorage.getItem('fonts_occ_n')), '{"scary":1}');

  // The detail view of the variable family: its weights upright then italic, the pairing the same
  // every time, the author's page over https only.
  await page.click('.zvf-side-item:has-text("Все шрифты")');
  await page.click('.zvf-card[data-id="varia"] .zvf-sample');
  const detail = () => page.evaluate(() => ({
    name: document.querySelector('.zvf-dname')?.textContent,
    styles: [...document.querySelectorAll('.zvf-style-name')].map((n) => n.textContent),
    pairs: [...document.querySelectorAll('.zvf-pair')].map((p) => p.dataset.pair),
    licence: document.querySelector('.zvf-row-value')?.textContent,
  }));
  const first = await detail();
  assert.equal(first.name, 'Varia Sans');
  assert.deepEqual(first.styles, ['Light', 'Regular', 'Medium', 'SemiBold', 'Bold', 'Light Italic', 'Regular Italic', 'Medium Italic', 'SemiBold Italic', 'Bold Italic']);
  assert.equal(first.pairs.length, 3);
  assert.equal(first.licence, 'OFL — можно в коммерческих роликах');
  assert.deepEqual((await calls(page, 'fonts_preview')).filter((a) => a.all), [{ id: 'varia', all: true, regular: false }]);
  await page.click('.zvf-back');
  await until(page, () => !document.querySelector('.zvf-detail'), null, 'the list again');
  await page.click('.zvf-card[data-id="varia"] .zvf-sample');
  assert.deepEqual((await detail()).pairs, first.pairs);
  // The fonts button of the open section returns to all fonts, without the query or the detail view.
  await page.fill('#zv-fonts-search', 'gothic');
  await page.press('#zv-fonts-search', 'Enter');
  await page.click('.zvf-card[data-id="gothic"] .zvf-name');
  await page.click('#zv-rail [data-tab="fonts"]');
  assert.deepEqual(await page.evaluate(() => ({ detail: !!document.querySelector('.zvf-detail'), title: document.querySelector('.zvf-title').textContent,
    box: document.getElementById('zv-fonts-search').value })), { detail: false, title: 'Все шрифты', box: '' });
  assert.deepEqual(pageErrors(page), []);
});

test('fonts page: link-only families open only https pages; the surprise mode deals decorative faces', async () => {
  const catalog = fontsCatalog(10);
  catalog.families.push(
    { id: 'authors', name: 'Authors Own', category: 'display', install: false, commercial: 'personal', cyrillic: true, popularity: 9000,
      page_url: 'https://author.example/font', preview_img: 'assets/fonts_previews/authors.png' },
    { id: 'sneaky', name: 'Sneaky', category: 'display', install: false, cyrillic: true, popularity: 8000, page_url: 'javascript:alert(1)',
      preview_img: 'https://elsewhere.example/a.png' },
  );
  const page = await fontsPage({ catalog, extra: { open_url: { result: null } } });
  // With link-only families the two extra filters are offered.
  assert.equal(await page.locator('.zvf-chip[data-key="installable"], .zvf-chip[data-key="commercial"]').count(), 2);
  assert.equal(await page.textContent('.zvf-card[data-id="authors"] .zvf-tags'), 'Только для личного · Кириллица');
  assert.equal(await page.locator('.zvf-card[data-id="authors"] .zvf-pic').count(), 1);
  assert.equal(await page.textContent('.zvf-card[data-id="sneaky"] .zvf-nosample'), 'образца нет');
  assert.equal(await page.locator('.zvf-card[data-id="sneaky"] .zvf-site').isDisabled(), true);
  await page.click('.zvf-card[data-id="authors"] .zvf-site');
  assert.deepEqual(await calls(page, 'open_url'), [{ url: 'https://author.example/font' }]);
  assert.ok(!(await calls(page, 'fonts_preview')).some((a) => a.id === 'authors' || a.id === 'sneaky'), 'link-only faces are never asked for');

  await page.click('.zvf-dice');
  await until(page, () => document.querySelector('.zvf-sup-name')?.textContent, null, 'a surprise font');
  const shown = await page.textContent('.zvf-sup-name');
  assert.ok(['Creepy Night', 'Old Gothic'].includes(shown), shown);
  await page.keyboard.press('Space');
  await until(page, (s) => document.querySelector('.zvf-sup-name')?.textContent !== s, shown, 'the next one');
  await page.keyboard.press('ArrowLeft');
  await until(page, (s) => document.querySelector('.zvf-sup-name')?.textContent === s, shown, 'back to the first');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.zvf-sup').count(), 0);
});

// Every Russian text still shown (text nodes and translated attributes), outside catalogue texts.
function russianLeft() {
  const left = [];
  const skip = (el) => el.closest('[data-no-i18n], script, style, textarea, #zv-rail, .zv-top');
  const walker = document.createTreeWalker(document.querySelector('.zv-panel.open'), NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === 3) {
      if (/[А-Яа-яЁё]/.test(n.data) && !skip(n.parentElement)) left.push(n.data.trim());
    } else if (!skip(n)) {
      for (const a of ['title', 'placeholder', 'aria-label']) if (/[А-Яа-яЁё]/.test(n.getAttribute(a) ?? '')) left.push(`${a}: ${n.getAttribute(a)}`);
    }
  }
  return left;
}

test('fonts page in English: the list, the empty states, the detail view and the surprise panel', async () => {
  const catalog = fontsCatalog(6);
  catalog.families.push({ id: 'authors', name: 'Authors Own', category: 'display', install: false, commercial: 'unknown', needs_signup: true,
    page_url: 'https://author.example/font', license: 'Own licence', license_note: 'Пометка автора', attribution: 'Автор А.' });
  const page = await fontsPage({ catalog, storage: { app_lang: 'en', fonts_filters: '[]' } });
  const left = new Set(await page.evaluate(russianLeft));
  await page.click('.zvf-more');
  for (const t of await page.evaluate(russianLeft)) left.add(`kinds: ${t}`);
  await page.keyboard.press('Escape');
  for (const id of ['varia', 'authors']) {
    await page.click(`.zvf-card[data-id="${id}"] .zvf-name`);
    for (const t of await page.evaluate(russianLeft)) left.add(`${id}: ${t}`);
    await page.click('.zvf-back');
  }
  for (const place of ['Installed', 'Favourites']) {
    await page.click(`.zvf-side-item:has-text("${place}")`);
    for (const t of await page.evaluate(russianLeft)) left.add(`${place}: ${t}`);
  }
  await page.fill('#zv-fonts-search', 'zzzzqqq');
  await page.press('#zv-fonts-search', 'Enter');
  await until(page, () => document.querySelector('.zvf-empty'), null, 'the empty search');
  for (const t of await page.evaluate(russianLeft)) left.add(`search: ${t}`);
  await page.click('.zvf-dice');
  await until(page, () => document.querySelector('.zvf-sup-name'), null, 'a surprise font');
  for (const t of await page.evaluate(russianLeft)) left.add(`surprise: ${t}`);
  assert.deepEqual([...left], []);
  // The sample of a face with Cyrillic is the English default.
  await page.keyboard.press('Escape');
  await page.click('.zvf-side-item:has-text("All fonts")');
  assert.equal(await page.textContent('.zvf-card[data-id="varia"] .zvf-sample'), 'The main idea of your video');
});
