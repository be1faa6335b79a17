import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRig, until } from './rig.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

test('English and back restores Russian, also in elements added while English was on', async () => {
  const page = await rig.open('/__test/lib.html');
  await until(page, () => window.__ready, null, 'the page library');
  await page.evaluate(() => {
    window.zvI18n.register({ 'Привет': 'Hello', 'Осталось {0} звука': '{0} sounds left', 'Поиск звука...': 'Search sounds...', 'Новый': 'New' });
    window.zvI18n.set('en');
  });
  const read = () => page.evaluate(() => ({
    hello: document.getElementById('hello').textContent,
    count: document.getElementById('count').textContent,
    search: document.getElementById('search').placeholder,
    name: document.getElementById('name').textContent,
    added: document.getElementById('added')?.textContent ?? null,
    lang: document.documentElement.lang,
    stored: localStorage.getItem('app_lang'),
  }));
  assert.deepEqual(await read(), { hello: 'Hello', count: '3 sounds left', search: 'Search sounds...', name: 'Привет', added: null, lang: 'en', stored: 'en' });
  await page.evaluate(() => {
    const p = document.createElement('p');
    p.id = 'added';
    p.textContent = 'Новый';
    document.body.appendChild(p);
  });
  await until(page, () => document.getElementById('added').textContent === 'New', null, 'the added element translated');
  await page.evaluate(() => window.zvI18n.set('ru'));
  assert.deepEqual(await read(), { hello: 'Привет', count: 'Осталось 3 звука', search: 'Поиск звука...', name: 'Привет', added: 'Новый', lang: 'ru', stored: 'ru' });
  const tray = await page.evaluate(() => window.__zvFake.callsOf('set_tray_lang'));
  assert.deepEqual(tray, [{ lang: 'en' }, { lang: 'ru' }]);
  assert.deepEqual(page.zvErrors, []);
});

test('toasts: one per text, at most three, text never parsed as markup', async () => {
  const page = await rig.open('/__test/lib.html');
  await until(page, () => window.__ready, null, 'the page library');
  const state = await page.evaluate(() => {
    window.showToast('info', 'один');
    window.showToast('success', 'два');
    window.showToast('info', 'один');
    window.showToast('error', '<b>три</b>');
    window.showToast('info', 'четыре');
    const live = [...document.querySelectorAll('.zv-toast:not(.zv-toast-out)')];
    return { texts: live.map((n) => n.querySelector('.zv-toast-text').textContent), bold: document.querySelector('.zv-toast b') !== null };
  });
  assert.deepEqual(state, { texts: ['один', '<b>три</b>', 'четыре'], bold: false });
});

test('theme changes in one window recolour the other', async () => {
  const a = await rig.open('/__test/lib.html');
  await until(a, () => window.__ready, null, 'page a');
  const context = a.context();
  const b = await context.newPage();
  await b.goto(rig.base + '/__test/lib.html');
  await until(b, () => window.__ready, null, 'page b');
  await a.evaluate(() => window.zvTheme.set({ accent: '#ff8800', noise: true }));
  await until(b, () => getComputedStyle(document.documentElement).getPropertyValue('--zv-accent').trim() === '#ff8800', null, 'the other window recoloured');
  const other = await b.evaluate(() => ({ on: document.documentElement.classList.contains('zv-th-on'), noise: document.getElementById('zv-noise')?.style.opacity }));
  assert.equal(other.on, true);
  assert.equal(Number(other.noise), 0.11);
});

test('libraries on demand: loaded once, a failure is forgotten and tried again', async () => {
  const page = await rig.open('/__test/lib.html');
  await until(page, () => window.__ready, null, 'the page library');
  const got = await page.evaluate(async () => {
    const first = await window.zvLoad.loadLottie();
    const again = await window.zvLoad.loadLottie();
    const scripts = document.querySelectorAll('script[src="/vendor/lottie_light.min.js"]').length;
    const failures = [];
    for (let i = 0; i < 2; i++) {
      try {
        await window.zvLoad.loadScript('/vendor/missing.js');
      } catch (e) {
        failures.push(e.message);
      }
    }
    return { player: typeof first.loadAnimation, same: first === again, scripts, failures };
  });
  assert.deepEqual(got, { player: 'function', same: true, scripts: 1, failures: ['cannot load /vendor/missing.js', 'cannot load /vendor/missing.js'] });
  // Both attempts asked the server (the failed one was not kept).
  assert.equal(page.zvErrors.filter((e) => e.includes('404')).length, 2);
});

test('changes of the known settings controls are recorded by their short names', async () => {
  const page = await rig.open('/__test/lib.html');
  await until(page, () => window.__ready, null, 'the page library');
  const sent = await page.evaluate(() => {
    for (const id of ['autostartCheck', 'languageSelect', 'somethingElse']) {
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.id = id;
      document.body.appendChild(input);
      input.click();
    }
    return window.__zvFake.callsOf('log_usage');
  });
  assert.deepEqual(sent, [{ event: 'setting_change', payload: 'autostart' }, { event: 'setting_change', payload: 'language' }]);
});

test('animations and repeated work: a capped rate while shown, nothing while the page is hidden', async () => {
  const page = await rig.open('/__test/lib.html');
  await until(page, () => window.__ready, null, 'the page library');
  await page.evaluate(async () => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    window.__setHidden = (h) => {
      hidden = h;
      document.dispatchEvent(new Event('visibilitychange'));
    };
    const { animate, every } = await import('/lib/frames.js');
    window.__counts = { frames: 0, ticks: 0, firstDt: -1, selfStopped: 0 };
    // A loop may end itself from its own drawing.
    const stopSelf = animate(() => {
      window.__counts.selfStopped += 1;
      if (window.__counts.selfStopped === 3) stopSelf();
    }, { fps: 30 });
    window.__stop = [
      animate((now, dt) => {
        if (window.__counts.frames === 0) window.__counts.firstDt = dt;
        window.__counts.frames += 1;
      }, { fps: 10 }),
      every(50, () => { window.__counts.ticks += 1; }),
    ];
  });
  const counts = () => page.evaluate(() => ({ ...window.__counts }));
  await page.waitForTimeout(1000);
  const shown = await counts();
  // 10 frames a second at most (the page itself would give 60), and the repeated work runs.
  assert.ok(shown.frames >= 4 && shown.frames <= 12, `frames in 1 s: ${shown.frames}`);
  assert.equal(shown.firstDt, 0);
  assert.ok(shown.ticks >= 5);
  assert.equal(shown.selfStopped, 3);
  await page.evaluate(() => window.__setHidden(true));
  const atHide = await counts();
  await page.waitForTimeout(600);
  assert.deepEqual(await counts(), atHide);
  await page.evaluate(() => window.__setHidden(false));
  await page.waitForTimeout(600);
  const again = await counts();
  assert.ok(again.frames > atHide.frames && again.ticks > atHide.ticks);
  // Stopped for good: not even a visibility change starts them again.
  await page.evaluate(() => {
    window.__stop.forEach((stop) => stop());
    window.__setHidden(true);
    window.__setHidden(false);
  });
  const stopped = await counts();
  await page.waitForTimeout(400);
  assert.deepEqual(await counts(), stopped);
});

test('a popup closes on a press outside it and on Escape, not on its opening button', async () => {
  const page = await rig.open('/__test/lib.html');
  await until(page, () => window.__ready, null, 'the page library');
  const run = (steps) => page.evaluate(async (steps) => {
    const { onDismiss } = await import('/lib/dismiss.js');
    document.body.insertAdjacentHTML('beforeend', '<button id="opener">o</button><div id="pop"><b id="inside">i</b></div><p id="outside">x</p>');
    const [pop, opener] = [document.getElementById('pop'), document.getElementById('opener')];
    const closed = [];
    let reachedPage = 0;
    const onPage = (e) => { if (e.key === 'Escape') reachedPage += 1; };
    document.addEventListener('keydown', onPage);
    const off = onDismiss(pop, (how) => { closed.push(how); off(); }, steps.options);
    const press = (id) => document.getElementById(id).dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    for (const s of steps.do) {
      if (s === 'escape') document.getElementById('inside').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      else press(s);
    }
    document.removeEventListener('keydown', onPage);
    for (const id of ['opener', 'pop', 'outside']) document.getElementById(id).remove();
    return { closed, reachedPage };
  }, steps);
  // Presses inside (also on the node itself): open; then outside: closed once (the listeners are gone).
  assert.deepEqual(await run({ options: { keep: null }, do: ['inside', 'pop', 'outside', 'outside'] }), { closed: ['away'], reachedPage: 0 });
  // The opening button is kept out of "outside" only when named.
  const kept = await page.evaluate(async () => {
    const { onDismiss } = await import('/lib/dismiss.js');
    const opener = document.createElement('button');
    const pop = document.createElement('div');
    document.body.append(opener, pop);
    const closed = [];
    const off = onDismiss(pop, (how) => closed.push(how), { keep: opener, backdrop: true });
    opener.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    const afterOpener = closed.length;
    pop.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })); // its own backdrop
    off();
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    opener.remove();
    pop.remove();
    return { afterOpener, closed };
  });
  assert.deepEqual(kept, { afterOpener: 0, closed: ['away'] });
  // Escape closes it and is kept from the page's handlers (a second one, once closed, reaches them),
  // unless passed on.
  assert.deepEqual(await run({ options: {}, do: ['escape'] }), { closed: ['escape'], reachedPage: 0 });
  assert.deepEqual(await run({ options: {}, do: ['escape', 'escape'] }), { closed: ['escape'], reachedPage: 1 });
  assert.deepEqual(await run({ options: { passEscape: true }, do: ['escape'] }), { closed: ['escape'], reachedPage: 1 });
});
