// The main page names the modules its scripts import in <link rel="modulepreload">, so the web view
// fetches them all at once instead of one import level after another (tools/page_preloads.mjs
// writes the list anew). A module imported later and not named yet only loads a little later; a
// named one that is gone or no longer imported would be fetched for nothing.
// Run: node --test tests/ui

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ui, staticGraph } from './imports.mjs';

test('index.html preloads only modules its scripts import, each once', () => {
  const html = readFileSync(path.join(ui, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script type="module" src="([^"]+)"><\/script>/g)].map((m) => m[1]);
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.ok(scripts.includes('/library/view.js'), 'the scripts are found');
  assert.ok(preloaded.includes('/lib/zv-text.js'), 'the preloads are found');
  assert.equal(new Set(preloaded).size, preloaded.length, 'each module is named once');
  const wanted = staticGraph(scripts.map((s) => path.join(ui, s)));
  for (const s of scripts) wanted.delete(s);
  const extra = preloaded.filter((m) => !wanted.has(m));
  assert.deepEqual(extra, [], 'node tools/page_preloads.mjs writes the list anew');
});
