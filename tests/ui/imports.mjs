// The static import graph of the pages' modules, read from their sources.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ui = fileURLToPath(new URL('../../ui/', import.meta.url));

// The module specifiers of a script: static imports (also across lines), side-effect imports,
// re-exports and, unless `staticOnly`, dynamic imports with a literal name.
export function specifiers(source, { staticOnly = false } = {}) {
  const out = [];
  const patterns = [
    /^\s*import\s+(?:[\s\S]*?\s+from\s+)?['"]([^'"]+)['"]/gm,
    /^\s*export\s+[\s\S]*?\s+from\s+['"]([^'"]+)['"]/gm,
  ];
  if (!staticOnly) patterns.push(/\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g);
  for (const re of patterns) for (const m of source.matchAll(re)) out.push(m[1]);
  return out;
}

// The file under ui/ a specifier names: relative to the importer, or from the page root for "/…".
export function resolved(file, specifier) {
  if (specifier.startsWith('/')) return path.join(ui, specifier);
  if (specifier.startsWith('.')) return path.resolve(path.dirname(file), specifier);
  return null;
}

// Every module the given files import statically, directly or through others (the files
// themselves not included unless one imports another), as paths from the page root ("/lib/x.js").
export function staticGraph(files) {
  const seen = new Set();
  const walk = (file) => {
    for (const specifier of specifiers(readFileSync(file, 'utf8'), { staticOnly: true })) {
      const target = resolved(file, specifier);
      if (!target || seen.has(target)) continue;
      seen.add(target);
      walk(target);
    }
  };
  for (const f of files) walk(f);
  return new Set([...seen].map((f) => '/' + path.relative(ui, f).split(path.sep).join('/')));
}
