// A made-up font catalogue for the Fonts page's browser tests: `n` plain families (some Latin
// only), one horror face, one blackletter face and a variable family of four files, with two
// occasions.

export function fontsCatalog(n = 100) {
  const families = [];
  for (let i = 0; i < n; i++) {
    families.push({
      id: `plain-${String(i).padStart(3, '0')}`,
      name: `Plain ${String(i).padStart(3, '0')}`,
      category: i % 3 === 0 ? 'serif' : 'sans',
      tags: i % 5 === 0 ? ['titles'] : [],
      cyrillic: i % 4 !== 3,
      popularity: 1000 - i,
      files: [{ weight: 400, italic: false }, { weight: 700, italic: false }],
    });
  }
  families.push(
    { id: 'creepy', name: 'Creepy Night', category: 'display', tags: ['horror'], feel: { horror: 1 }, cyrillic: true, popularity: 5,
      files: [{ weight: 400, italic: false }] },
    { id: 'gothic', name: 'Old Gothic', category: 'display', tags: ['blackletter'], cyrillic: true, popularity: 4,
      files: [{ weight: 400, italic: false }] },
    { id: 'varia', name: 'Varia Sans', category: 'sans', cyrillic: true, popularity: 2000, axes: { wght: [300, 700] },
      files: [{ weight: 300, italic: false }, { weight: 700, italic: false }, { weight: 300, italic: true }, { weight: 700, italic: true }],
      license: 'OFL-1.1', designer: 'Someone', source: 'google', page_url: 'https://example.org/varia' },
  );
  return {
    v: 1,
    families,
    occasions: [
      { id: 'scary', name: 'Страшилки', desc: 'Для ужастиков', families: ['creepy', 'gothic'], tag: 'horror' },
      { id: 'titles', name: 'Заголовки', desc: 'Крупно', families: ['varia', 'plain-000', 'plain-005'] },
    ],
  };
}

export const EMPTY_STATE = { installed: {}, system: [], favs: [] };

// The commands the page calls, answered as the program would for a machine with nothing installed.
export function fontsCommands(catalog = fontsCatalog(), extra = {}) {
  return {
    fonts_catalog: { result: catalog },
    fonts_catalog_refresh: { result: false },
    fonts_state: { result: EMPTY_STATE },
    fonts_preview: { result: [{ path: '/nowhere/face.ttf', weight: 400, italic: false }] },
    log_usage: { result: null },
    ...extra,
  };
}

// Runs in the page: a face from the file scheme, which the rig cannot serve, is made from a font
// the rig does serve, unless its path holds "broken" (a face that fails to load).
export function servedFaces() {
  const Own = window.FontFace;
  window.FontFace = class extends Own {
    constructor(family, source, descriptors) {
      const text = String(source);
      super(family, text.includes('broken') ? text : 'url("/vendor/fonts/manrope-latin.woff2")', descriptors);
    }
  };
}
