// The quick window is its own page: it shares code with the sound view only through the page
// library (ui/lib/), never by importing the view's own modules from ui/library/.
// Run: node --test tests/ui

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { ui, specifiers, resolved } from './imports.mjs';

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((d) => d.isFile() && /\.(m?js)$/.test(d.name))
    .map((d) => path.join(d.parentPath ?? d.path, d.name));
}

test('the import scanner reads every form of import line', () => {
  const cases = [
    ["import { a } from '../x.js';", ['../x.js']],
    ['import "../side.js";', ['../side.js']],
    ["import def, {\n  b,\n  c,\n} from '../multi.js';", ['../multi.js']],
    ["export { d } from './re.js';", ['./re.js']],
    ["const m = await import('../lazy.js');", ['../lazy.js']],
    ["// import { no } from './commented.js'\nconst s = 'import x';", []],
  ];
  for (const [source, want] of cases) assert.deepEqual(specifiers(source), want, source);
});

test('nothing under ui/quick/ imports from ui/library/', () => {
  const library = path.join(ui, 'library') + path.sep;
  const files = filesUnder(path.join(ui, 'quick'));
  assert.ok(files.some((f) => f.endsWith(path.join('quick', 'quick.js'))), 'the quick page is found');
  const reached = [];
  const wrong = [];
  for (const file of files) {
    for (const specifier of specifiers(readFileSync(file, 'utf8'))) {
      const target = resolved(file, specifier);
      if (!target) continue;
      reached.push(target);
      if (target.startsWith(library)) wrong.push(`${path.relative(ui, file)}: ${specifier}`);
    }
  }
  // The scan saw the page's real imports, so an empty result means something.
  assert.ok(reached.includes(path.join(ui, 'lib', 'zv-shell.js')), 'the quick page imports the shell library');
  assert.deepEqual(wrong, []);
});
