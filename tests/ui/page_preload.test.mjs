// The main page names every module its scripts import in <link rel="modulepreload">, so the web view
// fetches them all at once instead of one import level after another (tools/page_preloads.mjs
// writes the list).
// Run: node --test tests/ui

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ui, staticGraph } from './imports.mjs';

test('index.html preloads exactly the modules its scripts import', () => {
  const html = readFileSync(path.join(ui, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script type="module" src="([^"]+)"><\/script>/g)].map((m) => m[1]);
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.ok(scripts.includes('/library/view.js'), 'the scripts are found');
  assert.equal(new Set(preloaded).size, preloaded.length, 'each module is named once');
  const wanted = staticGraph(scripts.map((s) => path.join(ui, s)));
  for (const s of scripts) wanted.delete(s);
  assert.ok(wanted.has('/lib/zv-text.js'), 'the graph reaches the modules the view imports');
  const missing = [...wanted].filter((m) => !preloaded.includes(m));
  const extra = preloaded.filter((m) => !wanted.has(m));
  assert.deepEqual({ missing, extra }, { missing: [], extra: [] }, 'node tools/page_preloads.mjs writes the list anew');
});
