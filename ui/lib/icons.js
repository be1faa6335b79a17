// Our own line icons, built as SVG elements (never from markup text). 24 x 24 grid, stroke style.

const NS = 'http://www.w3.org/2000/svg';

export const ICONS = Object.freeze({
  success: ['M20 6 9 17l-5-5'],
  error: ['M12 8v5', 'M12 16.5v.01', 'M10.3 3.9 2.4 18a2 2 0 0 0 1.7 3h15.8a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0Z'],
  info: ['M12 11v6', 'M12 7.5v.01', 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18Z'],
  update: ['M21 12a9 9 0 1 1-3-6.7L21 8', 'M21 3v5h-5'],
  close: ['M18 6 6 18', 'm6 6 12 12'],
  sfx: ['M3 12h2', 'M7 8v8', 'M11 5v14', 'M15 9v6', 'M19 7v10', 'M21 12h0'],
  music: ['M9 18V5l11-2v13', 'M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0Z', 'M20 16a3 3 0 1 1-6 0 3 3 0 0 1 6 0Z'],
  presets: ['M12 3 3 8l9 5 9-5-9-5Z', 'm3 13 9 5 9-5', 'm3 17.5 9 4.5 9-4.5'],
  anim: ['M12 3 20 7.5v9L12 21l-8-4.5v-9L12 3Z', 'M12 12 20 7.5', 'M12 12v9', 'M12 12 4 7.5'],
  store: ['M4 7h16l-1.5 12.5a2 2 0 0 1-2 1.5h-9a2 2 0 0 1-2-1.5L4 7Z', 'M8.5 7a3.5 3.5 0 0 1 7 0'],
  footage: ['M4 5h16v14H4z', 'M4 9h16', 'M4 15h16', 'M8 5v4', 'M16 5v4', 'M8 15v4', 'M16 15v4'],
  linkdl: ['M12 4v11', 'm7 10 5 5 5-5', 'M5 20h14'],
  subs: ['M4 6h16v12H4z', 'M7 11h4', 'M13 11h4', 'M7 14h7'],
  fonts: ['M5 19 11 5h2l6 14', 'M7.8 13.5h8.4'],
  emoji: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18Z', 'M8.5 14.5a4.5 4.5 0 0 0 7 0', 'M9 9.5v.01', 'M15 9.5v.01'],
  cutout: ['M6 9a3 3 0 1 0 0-6 3 3 0 0 0 0 6Z', 'M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6Z', 'M20 4 8.1 15.9', 'M14.5 14.5 20 20', 'M8.1 8.1 12 12'],
  color: ['M12 3a9 9 0 1 0 0 18c1 0 1.5-.8 1.5-1.6 0-1.2-1-1.6-1-2.7 0-1 .8-1.7 1.8-1.7H17a4 4 0 0 0 4-4C21 6.6 17 3 12 3Z', 'M7.5 11.5v.01', 'M10 7.5v.01', 'M14.5 7.5v.01'],
  plugins: ['M9 3v4', 'M15 3v4', 'M6 7h12v4a6 6 0 0 1-12 0V7Z', 'M12 17v4'],
  games: ['M6 9h12a4 4 0 0 1 4 4v1a3 3 0 0 1-5.4 1.8L15 14H9l-1.6 1.8A3 3 0 0 1 2 14v-1a4 4 0 0 1 4-4Z', 'M7 12v3', 'M5.5 13.5h3', 'M16 12.5v.01', 'M18 14v.01'],
  settings: ['M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6Z', 'M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1Z'],
  user: ['M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8Z', 'M4 21a8 8 0 0 1 16 0'],
  search: ['M11 19a8 8 0 1 0 0-16 8 8 0 0 0 0 16Z', 'm21 21-4.3-4.3'],
  mail: ['M4 5h16v14H4z', 'm4 7 8 6 8-6'],
  lock: ['M6 11h12v10H6z', 'M8 11V7a4 4 0 0 1 8 0v4'],
  globe: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18Z', 'M3 12h18', 'M12 3a14 14 0 0 1 0 18', 'M12 3a14 14 0 0 0 0 18'],
  back: ['m15 18-6-6 6-6'],
  clock: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18Z', 'M12 7v5l3 2'],
});

export function icon(name, size = 20) {
  return lineIcon(ICONS[name] ?? [], size, 'zv-icon');
}

// A line icon of the given path data on the 24 x 24 grid, with the class `className`.
export function lineIcon(paths, size, className) {
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.8');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add(className);
  for (const d of paths) {
    const path = document.createElementNS(NS, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
  }
  return svg;
}

// A small element helper: el('div', {class: 'x', text: 'y'}, child, …). Text always goes in as text.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props ?? {})) {
    if (v === undefined || v === null || v === false) continue;
    setProp(node, k, v);
  }
  return appendAll(node, children.flat());
}

// One property of el(): a class, a text (as text), data-* values, an event handler or an attribute.
export function setProp(node, k, v) {
  if (k === 'class') node.className = v;
  else if (k === 'text') node.textContent = v;
  else if (k === 'dataset') Object.assign(node.dataset, v);
  else if (k.startsWith('on') && typeof v === 'function') node.addEventListener(k.slice(2), v);
  else node.setAttribute(k, v === true ? '' : String(v));
}

// Appends nodes, and anything else as text; null, undefined and false are skipped.
export function appendAll(node, items) {
  for (const c of items) {
    if (c === null || c === undefined || c === false) continue;
    node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return node;
}
