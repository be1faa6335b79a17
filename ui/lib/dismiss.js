// A popup that closes on Escape and on a press outside it.
//
//   const off = onDismiss(node, (how) => { ...close it...; off(); }, { keep: anchor });
//
// `close(how)` is called with "escape" or "away"; it closes the popup and calls the returned `off`,
// which takes the listeners away (also when the popup is closed some other way). A press on `keep`
// (the button that opened it, which toggles it itself) does not count as outside; with `backdrop`
// a press on the node itself does (a popup that is its own dimmed backdrop). Escape is kept from
// the page's other handlers unless `passEscape`.

export function onDismiss(node, close, { keep = null, backdrop = false, passEscape = false } = {}) {
  const away = (e) => {
    const t = e.target;
    if ((backdrop && t === node) || (!node.contains(t) && !(keep && keep.contains(t)))) close('away');
  };
  const esc = (e) => {
    if (e.key !== 'Escape') return;
    if (!passEscape) {
      e.preventDefault();
      e.stopPropagation();
    }
    close('escape');
  };
  document.addEventListener('pointerdown', away, true);
  document.addEventListener('keydown', esc, true);
  return () => {
    document.removeEventListener('pointerdown', away, true);
    document.removeEventListener('keydown', esc, true);
  };
}
