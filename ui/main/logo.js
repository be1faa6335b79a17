// The program's mark, our own artwork: a rounded tile with a "Z" drawn as a sound wave.

const NS = 'http://www.w3.org/2000/svg';

export function logoMark(size = 32) {
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 48 48');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('zv-logo-mark');
  const id = `zvlg${Math.random().toString(36).slice(2, 8)}`;
  const defs = document.createElementNS(NS, 'defs');
  const grad = document.createElementNS(NS, 'linearGradient');
  grad.setAttribute('id', id);
  grad.setAttribute('x1', '0');
  grad.setAttribute('y1', '0');
  grad.setAttribute('x2', '1');
  grad.setAttribute('y2', '1');
  for (const [offset, color] of [['0', 'rgb(var(--zv-accent-rgb))'], ['1', '#7f9cff']]) {
    const stop = document.createElementNS(NS, 'stop');
    stop.setAttribute('offset', offset);
    stop.setAttribute('style', `stop-color: ${color}`);
    grad.appendChild(stop);
  }
  defs.appendChild(grad);
  svg.appendChild(defs);
  const tile = document.createElementNS(NS, 'rect');
  tile.setAttribute('x', '2');
  tile.setAttribute('y', '2');
  tile.setAttribute('width', '44');
  tile.setAttribute('height', '44');
  tile.setAttribute('rx', '13');
  tile.setAttribute('fill', `url(#${id})`);
  svg.appendChild(tile);
  const z = document.createElementNS(NS, 'path');
  z.setAttribute('d', 'M14 15h20L14 33h20');
  z.setAttribute('fill', 'none');
  z.setAttribute('stroke', '#130d1b');
  z.setAttribute('stroke-width', '4.2');
  z.setAttribute('stroke-linecap', 'round');
  z.setAttribute('stroke-linejoin', 'round');
  svg.appendChild(z);
  return svg;
}
