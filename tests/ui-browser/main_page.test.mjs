import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';
import { ZV_CHANGELOG } from '../../ui/lib/changelog.js';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

// A returning guest (the version was seen before): the main page without the sign-in screen.
const RETURNING = { storage: { last_seen_version: projectVersion } };

async function mainPage(config = RETURNING) {
  const page = await rig.open('/index.html', config);
  await until(page, () => document.querySelectorAll('#zv-rail [data-tab]').length === 14, null, 'the rail');
  // The start sequence has shown the sound view and the window.
  await until(page, () => window.__zvFake.callsOf('show_at_mouse').length > 0, null, 'the start sequence');
  return page;
}

const state = (page) => page.evaluate(() => ({
  active: [...document.querySelectorAll('#zv-rail .zv-rail-btn.active')].map((b) => b.dataset.tab),
  panel: document.querySelector('.zv-panel.open')?.dataset.panel ?? null,
  bodyOpen: [...document.body.classList].filter((c) => c.startsWith('zv-open-')),
  audio: document.body.dataset.audio ?? 'sfx',
  title: (document.querySelector('.zv-panel.open .zv-coming-title, .zv-panel.open .zvf-side-title, .zv-panel.open .zvd-heading') ?? document.querySelector('[data-view="sfx"]:not([hidden]) .zvl-title, [data-view="sfx"]:not([hidden]) .zv-coming-title'))?.textContent,
}));

test('the rail: shown and hidden sections in order, Sound FX active at start', async () => {
  const page = await mainPage();
  const rail = await page.evaluate(() => [...document.querySelectorAll('#zv-rail [data-tab]')].map((b) => ({
    tab: b.dataset.tab, off: b.classList.contains('zv-off'), visible: b.offsetParent !== null, badge: b.querySelector('.zv-badge')?.textContent ?? null,
  })));
  assert.deepEqual(rail.map((b) => b.tab), ['presets', 'anim', 'sfx', 'music', 'store', 'footage', 'linkdl', 'subs', 'fonts', 'emoji', 'cutout', 'color', 'plugins', 'games']);
  assert.deepEqual(rail.filter((b) => b.off).map((b) => b.tab), ['presets', 'anim', 'store', 'subs', 'color']);
  assert.ok(rail.every((b) => b.visible === !b.off));
  assert.deepEqual(rail.filter((b) => b.badge).map((b) => [b.tab, b.badge]),
    [['linkdl', 'New'], ['emoji', 'New'], ['cutout', 'New'], ['color', 'BETA'], ['games', 'New']]);
  assert.deepEqual((await state(page)).active, ['sfx']);
  assert.deepEqual(page.zvErrors, []);
});

test('navigation: sections open as one panel at a time, audio buttons switch the mode, hidden views fall back', async () => {
  const page = await mainPage();
  const click = (tab) => page.click(`#zv-rail [data-tab="${tab}"]`);

  // A section whose module has not arrived yet fills its panel when it does.
  const filled = () => until(page, () => document.querySelector('.zv-panel.open .zv-coming-title, .zv-panel.open .zvf-side-title, .zv-panel.open .zvd-heading') !== null, null, 'the panel filled');
  await click('fonts');
  await filled();
  assert.deepEqual(await state(page), { active: ['fonts'], panel: 'fonts', bodyOpen: ['zv-open-fonts'], audio: 'sfx', title: 'Шрифты' });
  await click('linkdl');
  await filled();
  assert.deepEqual(await state(page), { active: ['linkdl'], panel: 'linkdl', bodyOpen: ['zv-open-linkdl'], audio: 'sfx', title: 'Скачать' });
  // The "New" badge is gone after the first opening, and stays gone after a reload.
  assert.equal(await page.$('#zv-rail [data-tab="linkdl"] .zv-badge'), null);

  await click('music');
  assert.deepEqual(await state(page), { active: ['music'], panel: null, bodyOpen: [], audio: 'music', title: 'Музыка' });
  const usageBefore = await page.evaluate(() => window.__zvFake.callsOf('log_usage').length);
  await click('music'); // the active button does nothing
  assert.equal(await page.evaluate(() => window.__zvFake.callsOf('log_usage').length), usageBefore);
  await click('sfx');
  assert.deepEqual((await state(page)).active, ['sfx']);

  await page.evaluate(() => window.switchView('presets'));
  assert.deepEqual((await state(page)).active, ['sfx']);
  assert.equal(await page.evaluate(() => document.body.dataset.view), 'sfx');
  await page.evaluate(() => window.zvCutout.open());
  assert.equal((await state(page)).panel, 'cutout');
  await page.evaluate(() => window.zvCutout.close());
  assert.equal((await state(page)).panel, null);

  const views = await page.evaluate(() => window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'view_open').map((a) => a.payload));
  assert.deepEqual(views, ['fonts', 'linkdl', 'music', 'sfx', 'cutout']);

  await page.reload();
  await until(page, () => document.querySelectorAll('#zv-rail [data-tab]').length === 14, null, 'the rail after a reload');
  assert.equal(await page.$('#zv-rail [data-tab="linkdl"] .zv-badge'), null);
  assert.notEqual(await page.$('#zv-rail [data-tab="emoji"] .zv-badge'), null);
  assert.deepEqual(page.zvErrors, []);
});

test('registered sections mount on first opening and take drops while open', async () => {
  const page = await mainPage();
  await page.evaluate(() => {
    window.__mounted = 0;
    window.__drops = [];
    window.registerSection('cutout', (host) => {
      window.__mounted++;
      const p = document.createElement('p');
      p.id = 'cutout-real';
      p.textContent = 'Вырезка готова';
      host.appendChild(p);
      return { takeDrop: (kind, paths) => window.__drops.push([kind, paths]) };
    });
  });
  await page.click('#zv-rail [data-tab="cutout"]');
  await page.click('#zv-rail [data-tab="fonts"]');
  await page.click('#zv-rail [data-tab="cutout"]');
  assert.equal(await page.evaluate(() => window.__mounted), 1);
  assert.equal(await page.textContent('#cutout-real'), 'Вырезка готова');
  await page.evaluate(() => window.__zvFake.emit('zv-drop', JSON.stringify({ kind: 'drop', paths: ['/tmp/a.png'] })));
  await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'bogus', paths: [] }));
  assert.deepEqual(await page.evaluate(() => window.__drops), [['drop', ['/tmp/a.png']]]);
  // Fonts takes no drops: a drop there goes to the sound library (not mounted here), not to the cut-out.
  await page.click('#zv-rail [data-tab="fonts"]');
  await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'drop', paths: ['/tmp/b.wav'] }));
  assert.equal((await page.evaluate(() => window.__drops)).length, 1);
});

test('start as a guest: window centred, guest_open recorded, language from the page key', async () => {
  const page = await mainPage({ storage: { last_seen_version: projectVersion, app_lang: 'en' }, commands: { get_saved_email: { result: null } } });
  await until(page, () => window.__zvFake.callsOf('log_usage').some((a) => a.event === 'guest_open'), null, 'guest_open');
  const calls = await page.evaluate(() => ({
    show: window.__zvFake.callsOf('show_at_mouse'),
    guest: window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'guest_open'),
    tray: window.__zvFake.callsOf('set_tray_lang'),
    body: document.body.classList.contains('zv-guest'),
    lang: document.documentElement.lang,
    fonts: document.querySelector('#zv-rail [data-tab="fonts"] .zv-rail-label').textContent,
  }));
  assert.deepEqual(calls, { show: [{ center: true }], guest: [{ event: 'guest_open', payload: 'start' }], tray: [{ lang: 'en' }], body: true, lang: 'en', fonts: 'Fonts' });
  assert.equal(await page.$('#zv-auth:not([hidden])'), null);
});

test('start with a saved account: at the cursor, no sign-in screen', async () => {
  const page = await mainPage({ storage: { last_seen_version: projectVersion }, commands: { get_saved_email: { result: 'me@mail.ru' } } });
  await until(page, () => window.__zvFake.callsOf('show_at_mouse').length > 0, null, 'show_at_mouse');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('show_at_mouse')), [{ center: false }]);
  assert.equal(await page.textContent('#zv-account .zv-account-name'), 'me@mail.ru');
  assert.equal(await page.evaluate(() => document.body.classList.contains('zv-guest')), false);
});

test('release notes: an update opens the window for the newest notable version', async () => {
  // The shipped notes begin at the running version (tests/ui checks that); the window shows the
  // first entry of them that is not quiet.
  const notable = ZV_CHANGELOG.find((e) => !e.quiet).v;
  const page = await mainPage({ storage: { last_seen_version: '1.0.36' } });
  await until(page, () => document.querySelector('#zv-news .zv-news-badge')?.textContent, null, 'the release notes');
  assert.equal(await page.textContent('#zv-news .zv-news-badge'), `Версия ${notable}`);
  assert.equal(await page.evaluate(() => localStorage.getItem('last_seen_version')), projectVersion);
  await page.keyboard.press('Escape');
  await until(page, () => !document.getElementById('zv-news'), null, 'the window closed');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'news_show')), [{ event: 'news_show', payload: notable }]);
});

test('a taken hotkey is told once per hotkey and text, with the settings action', async () => {
  const page = await mainPage();
  await page.evaluate(() => {
    window.__zvFake.emit('hotkey-failed', [[1, 'Alt+Space'], [2, 'Alt+W']]);
    window.__zvFake.emit('hotkey-failed', [[1, 'Alt+Space']]);
  });
  await until(page, () => document.querySelectorAll('.zv-toast').length === 2, null, 'two toasts');
  const toasts = await page.evaluate(() => [...document.querySelectorAll('.zv-toast')].map((t) => [
    t.dataset.kind, t.querySelector('.zv-toast-text').textContent, t.querySelector('.zv-toast-action')?.textContent]));
  assert.deepEqual(toasts, [
    ['error', 'Сочетание Alt+Space занято другой программой — Studio по нему не открывается. Выберите другое в настройках', 'Настройки'],
    ['error', 'Сочетание Alt+W занято другой программой — быстрое меню по нему не открывается. Выберите другое в настройках', 'Настройки'],
  ]);
});

test('service messages: one at a time, links to the vendor only, read on "Понятно"', async () => {
  const page = await mainPage({
    storage: { last_seen_version: projectVersion },
    commands: {
      inbox_fetch: { result: [
        { id: 7, text: 'Новости: https://zelvo.studio/news <b>жирно</b> https://evil.example/x', at: '2026-11-02T10:00:00Z' },
        { id: 8, text: 'Второе', at: '2026-11-03T10:00:00Z' },
      ] },
    },
  });
  await page.evaluate(() => window.__zvFake.emit('show-anim', { x: 0, y: 0 }));
  await until(page, () => document.querySelector('.zv-inbox'), null, 'the message');
  const shown = await page.evaluate(() => ({
    head: document.querySelector('.zv-inbox-head b').textContent,
    more: document.querySelector('.zv-inbox-more')?.textContent,
    links: [...document.querySelectorAll('.zv-inbox-text a')].map((a) => a.textContent),
    bold: document.querySelector('.zv-inbox-text b') !== null,
  }));
  assert.deepEqual(shown, { head: 'Администратор Zelvo', more: 'ещё 1', links: ['https://zelvo.studio/news'], bold: false });
  await page.click('.zv-inbox-text a');
  await page.click('.zv-inbox .zv-btn-primary');
  await until(page, () => document.querySelector('.zv-inbox-text')?.textContent === 'Второе', null, 'the next message');
  const calls = await page.evaluate(() => ({ read: window.__zvFake.callsOf('inbox_read'), open: window.__zvFake.callsOf('open_url'),
    seen: window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'admin_msg_seen').map((a) => a.payload) }));
  assert.deepEqual(calls, { read: [{ ids: [7] }], open: [{ url: 'https://zelvo.studio/news' }], seen: ['7', '8'] });
});

// Every Russian text still shown (text nodes and translated attributes), outside user-named items.
function russianLeft() {
  const left = [];
  const skip = (el) => el.closest('[data-no-i18n], script, style, textarea');
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === 3) {
      if (/[А-Яа-яЁё]/.test(n.data) && !skip(n.parentElement)) left.push(n.data.trim());
    } else if (!skip(n)) {
      for (const a of ['title', 'placeholder', 'aria-label']) if (/[А-Яа-яЁё]/.test(n.getAttribute(a) ?? '')) left.push(`${a}: ${n.getAttribute(a)}`);
    }
  }
  return left;
}

test('English covers every text of the frame, the sections, the sign-in card modes and the release notes', async () => {
  const page = await mainPage({ storage: { last_seen_version: '1.0.0', app_lang: 'en' } });
  await until(page, () => document.getElementById('zv-news'), null, 'the release notes');
  const left = new Set(await page.evaluate(russianLeft));
  await page.keyboard.press('Escape');
  await page.evaluate(() => document.querySelectorAll('#zv-rail .zv-off').forEach((b) => b.classList.remove('zv-off')));
  for (const tab of ['presets', 'anim', 'music', 'store', 'footage', 'linkdl', 'subs', 'fonts', 'emoji', 'cutout', 'color', 'plugins', 'games', 'sfx']) {
    await page.click(`#zv-rail [data-tab="${tab}"]`);
    for (const t of await page.evaluate(russianLeft)) left.add(`${tab}: ${t}`);
  }
  await page.evaluate(() => window.zvNeedLogin());
  for (const step of ['', '.zv-auth-forgot', '.zv-auth-back', '.zv-auth-register']) {
    if (step) await page.click(step);
    await page.click('.zv-auth-submit');
    for (const t of await page.evaluate(russianLeft)) left.add(`auth: ${t}`);
  }
  for (const entry of await page.evaluate(() => window.ZV_CHANGELOG.filter((e) => !e.quiet).map((e) => e.v))) {
    await page.evaluate((v) => window.zvNews.open(window.ZV_CHANGELOG.find((e) => e.v === v)), entry);
    for (const t of await page.evaluate(russianLeft)) left.add(`news ${entry}: ${t}`);
  }
  assert.deepEqual([...left], []);
});

test('quiet updates only: a toast with the newest title, in English too', async () => {
  for (const [lang, text] of [['ru', 'Studio обновилась до 1.0.39: мелкие исправления.'], ['en', 'Studio has been updated to 1.0.39: small fixes.']]) {
    const page = await mainPage({ storage: { last_seen_version: '1.0.38', app_lang: lang } });
    // The page's own check at start may have run already: seen version set again just before.
    const choice = await page.evaluate(() => {
      localStorage.setItem('last_seen_version', '1.0.38');
      return window.zvNews.check({ version: '1.0.39', changelog: [{ v: '1.0.39', title: 'Мелкие исправления.', quiet: true }, { v: '1.0.38', title: 'x' }] });
    });
    assert.equal(choice.show, 'toast');
    await until(page, (t) => [...document.querySelectorAll('.zv-toast-text')].some((n) => n.textContent === t), text, `the toast in ${lang}`);
  }
});

test('without the settings dialog, every way of opening it reports the missing dialog', async () => {
  const page = await rig.open('/index.html', RETURNING);
  await page.route('**/settings/dialog.js', (route) => route.abort());
  await page.reload();
  await until(page, () => document.querySelectorAll('#zv-rail [data-tab]').length === 14, null, 'the rail');
  const ways = [
    ['the top bar button', () => page.click('#settingsBtn')],
    ['the rail button', () => page.click('.zv-rail-settings')],
    ['the tray item', () => page.evaluate(() => window.__zvFake.emit('tray-settings', null))],
  ];
  for (const [what, open] of ways) {
    const reported = page.waitForEvent('console', { predicate: (m) => m.type() === 'error' && m.text().includes('window.zvSettings'), timeout: 30_000 });
    await open();
    assert.match((await reported).text(), /cannot open the settings/, what);
  }
});

test('the other sections load after the sound view; events of one still loading reach it once it has', async () => {
  const page = await rig.open('/index.html', RETURNING);
  await until(page, () => window.zvSettings && typeof window.zvLinkDlBusy === 'function', null, 'every module of the first load');
  // Held back: the link section's module, until the test lets it come.
  let letGo;
  const gate = new Promise((resolve) => {
    letGo = resolve;
  });
  const asked = [];
  await page.route('**/*.js', async (route) => {
    const url = new URL(route.request().url()).pathname;
    asked.push(url);
    if (url === '/linkdl/page.js') await gate;
    await route.continue();
  });
  await page.reload();
  await until(page, () => document.querySelectorAll('#zv-rail [data-tab]').length === 14, null, 'the rail');
  await until(page, () => window.zvSettings && window.zvFonts?.on !== undefined, null, 'the dialog and the fonts section');
  const firstSet = asked.slice(0, asked.indexOf('/library/view.js') + 1);
  assert.ok(firstSet.includes('/library/early.js') && !firstSet.some((u) => /^\/(settings|fonts|linkdl)\//.test(u)), firstSet.join(' '));
  assert.equal(await page.evaluate(() => typeof window.zvLinkDlBusy), 'undefined');
  await page.evaluate(() => window.__zvFake.emit('linkdl-item', { id: 'a1', state: 'download', url: 'https://example.invalid/v' }));
  letGo();
  await until(page, () => typeof window.zvLinkDlBusy === 'function', null, 'the link section');
  assert.equal(await page.evaluate(() => window.zvLinkDlBusy()), true, 'the held event reached the section');
});
