import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeTheme, readTheme, accentRgb, greyName, inkLayer, INKS } from '../../ui/lib/theme-core.js';

test('an accent sets the accent variables; an invalid one is dropped', () => {
  const t = computeTheme({ accent: '#FF8800' });
  assert.equal(t.vars['--zv-accent'], '#ff8800');
  assert.equal(t.vars['--sp-accent-rgb'], '255 136 0');
  assert.deepEqual(accentRgb('{"accent":"#ff8800"}'), [255, 136, 0]);
  for (const bad of ['red', '#fff', '#12345g', 42, null]) {
    const r = computeTheme({ accent: bad });
    assert.deepEqual(r.vars, {}, String(bad));
    assert.equal(r.classes['zv-th-on'], false);
  }
  assert.deepEqual(accentRgb('{"accent":"red"}'), [187, 134, 252]);
});

test('unreadable or missing records are the empty theme', () => {
  for (const stored of [null, undefined, '', 'not json', '[1,2]', '"text"', '{"ink":"nope"}']) {
    assert.deepEqual(readTheme(stored), {}, String(stored));
  }
});

test('strengths: legacy true reads as 0.5, out-of-range values are off', () => {
  assert.equal(readTheme({ noise: true }).noise, 0.5);
  assert.equal(computeTheme({ noise: true }).noise, 0.5);
  assert.equal(readTheme({ glow: 0.3 }).glow, 0.3);
  assert.equal(readTheme({ glow: 1 }).glow, 1);
  for (const bad of [0, -0.1, 1.5, false, '0.5', NaN]) assert.equal(readTheme({ glow: bad }).glow, undefined, String(bad));
});

test('text colour scales the light grey levels and leaves the dark ones', () => {
  const { vars } = computeTheme({ text: '#ff8040' });
  assert.equal(greyName(0x1f), '--g-1f1f1f');
  assert.equal(vars['--sp-hi'], '255 128 64');
  assert.equal(vars['--g-ffffff'], 'rgb(255, 128, 64)');
  assert.equal(vars['--g-808080'], `rgb(${Math.round(255 * 128 / 255)}, ${Math.round(128 * 128 / 255)}, ${Math.round(64 * 128 / 255)})`);
  // 0x5c / 255 = 0.3608: the first light level; 0x5b is still dark.
  assert.ok(vars['--g-5c5c5c']);
  assert.equal(vars['--g-5b5b5b'], undefined);
  assert.equal(Object.keys(vars).filter((k) => k.startsWith('--g-')).length, 256 - 0x5c);
});

test('background colour gives the dark levels its hue at reduced saturation', () => {
  const { vars } = computeTheme({ bg: '#ff0000' });
  // hue 0, saturation 1 -> min(1, 0.75) * 0.6 = 45 %; level 0x20: (32/255 * 1.06 + 0.012) * 100
  const l = ((32 / 255) * 1.06 + 0.012) * 100;
  assert.equal(vars['--g-202020'], `hsl(0.0, 45.0%, ${l.toFixed(2)}%)`);
  assert.equal(vars['--g-5c5c5c'], undefined);
  assert.ok(vars['--g-000000'].startsWith('hsl(0.0, 45.0%, 1.20%'));
});

test('inks: a solid ink colours the text, gradients and pools divide the dark levels and add a layer', () => {
  const solid = computeTheme({ ink: 'mint' });
  assert.equal(solid.vars['--sp-hi'], '138 255 200');
  assert.equal(solid.layer, null);

  const grad = computeTheme({ ink: 'g-candy' });
  // average of #ff8cc6 and #c79bff = (227, 147.5, 226.5)
  const v = 0x40;
  const expect = [227, 147.5, 226.5].map((a) => Math.min(255, Math.round((v * 255) / a)));
  assert.equal(grad.vars['--g-404040'], `rgb(${expect.join(', ')})`);
  assert.equal(grad.layer.period, 60);
  assert.equal(grad.layer.background, 'linear-gradient(115deg, #c79bff 0%, #ff8cc6 30%, #c79bff 70%, #ff8cc6 100%)');

  const pool = computeTheme({ ink: 'p-fire' });
  assert.equal(pool.layer.period, 30);
  assert.equal((pool.layer.background.match(/radial-gradient/g) ?? []).length, 9);
  assert.ok(pool.layer.background.startsWith('radial-gradient(circle at 30% 32%, #ff7a6b 0%, transparent 13%)'));
  assert.ok(pool.layer.background.endsWith(', #ffc070'));

  // A background colour wins over the ink's division.
  assert.match(computeTheme({ ink: 'g-candy', bg: '#102030' }).vars['--g-404040'], /^hsl\(/);
  assert.equal(Object.keys(INKS).length, 12);
  assert.equal(inkLayer(INKS['p-rose']).period, 30);
});

test('icon colour sets the icon variable and class', () => {
  const t = computeTheme({ icon: '#00ff00' });
  assert.equal(t.vars['--sp-icon'], '#00ff00');
  assert.deepEqual(t.classes, { 'zv-th-icon': true, 'zv-th-on': true });
});
