// Writes the main page's <link rel="modulepreload"> lines (ui/index.html) anew from the static
// imports of its module scripts, each module once, in the order the scripts reach them.
//
//   node tools/page_preloads.mjs

import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ui, specifiers, resolved } from '../tests/ui/imports.mjs';

const NOTE = '<!-- Every module the scripts below import, fetched at once rather than one import level at a time. -->';

const file = path.join(ui, 'index.html');
let html = readFileSync(file, 'utf8');
const scripts = [...html.matchAll(/<script type="module" src="([^"]+)"><\/script>/g)].map((m) => m[1]);
const seen = new Set(scripts);
const order = [];
const walk = (from) => {
  for (const specifier of specifiers(readFileSync(from, 'utf8'), { staticOnly: true })) {
    const target = resolved(from, specifier);
    if (!target) continue;
    const name = '/' + path.relative(ui, target).split(path.sep).join('/');
    if (seen.has(name)) continue;
    seen.add(name);
    walk(target);
    order.push(name);
  }
};
for (const s of scripts) walk(path.join(ui, s));
// The list goes where it was (a script above it is fetched before every module of the list), else
// before the first script.
const lines = html.split('\n');
const at = lines.indexOf(NOTE);
const kept = lines.filter((line) => line !== NOTE && !line.startsWith('<link rel="modulepreload"'));
const block = [NOTE, ...order.map((m) => `<link rel="modulepreload" href="${m}">`)];
if (at >= 0) {
  kept.splice(at, 0, ...block);
  html = kept.join('\n');
} else {
  html = kept.join('\n').replace(/<script type="module" src="[^"]+"><\/script>\n/, (first) => block.join('\n') + '\n' + first);
}
writeFileSync(file, html);
console.log(`ui/index.html: ${order.length} modules preloaded`);
