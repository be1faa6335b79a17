// Dragging a file out of a page into another program. A page cannot start a native drag of
// files, so it asks the program: on the press `prepare_drag_sequence` (the program readies the
// file and waits), once the pointer has moved 5 px `confirm_drag` (the program starts the native
// drag), on a release without movement `cancel_drag`. Where the page has drop targets of its own,
// the confirm waits until the pointer leaves the window. A press older than 9 s is prepared
// afresh before the confirm, because the program stops waiting after that.
//
//   import { attachDrag } from '/lib/zv-drag.js';
//   attachDrag(element, (event) => ({ path, cropStart, cropDuration, targetName }), { confirmOnLeave });
//
// The end of the native drag comes as the event "zv-drag-done" {dropped}.

import { invoke as shellInvoke } from './zv-shell.js';

export const MOVE_PX = 5;
export const FRESH_MS = 9000;

function prepareArgs(spec) {
  const args = { path: spec.path };
  for (const key of ['cropStart', 'cropDuration', 'targetName']) {
    if (spec[key] !== undefined && spec[key] !== null) args[key] = spec[key];
  }
  return args;
}

// One press: returns the handlers of the pointer moving and the button coming up. `invoke` and
// `now` are the command channel and the clock (replaced in tests); `bounds` the window's size.
export function dragGesture(spec, start, { invoke = shellInvoke, now = () => Date.now(), confirmOnLeave = false,
  bounds = () => ({ width: globalThis.innerWidth, height: globalThis.innerHeight }) } = {}) {
  const args = prepareArgs(spec);
  const pressedAt = now();
  let settled = false;
  const quiet = (p) => Promise.resolve(p).catch(() => {});
  quiet(invoke('prepare_drag_sequence', args));
  return {
    // Pointer at (x, y) in the page; true once the drag has been handed to the program.
    move(x, y) {
      if (settled) return true;
      let go;
      if (confirmOnLeave) {
        const b = bounds();
        go = x < 0 || y < 0 || x >= b.width || y >= b.height;
      } else {
        go = Math.hypot(x - start.x, y - start.y) >= MOVE_PX;
      }
      if (!go) return false;
      settled = true;
      const confirm = () => quiet(invoke('confirm_drag'));
      if (now() - pressedAt > FRESH_MS) quiet(invoke('prepare_drag_sequence', args)).then(confirm);
      else confirm();
      return true;
    },
    // The button came up inside the window before the drag started.
    release() {
      if (settled) return;
      settled = true;
      quiet(invoke('cancel_drag'));
    },
    get settled() {
      return settled;
    },
  };
}

// Makes `element` a drag source: `describe(event)` gives {path, cropStart, cropDuration,
// targetName} for the press, or nothing for a press that drags nothing.
export function attachDrag(element, describe, options = {}) {
  const onDown = (event) => {
    if (event.button !== 0) return;
    const spec = describe(event);
    if (!spec || !spec.path) return;
    event.preventDefault();  // no text selection or web drag of its own
    const gesture = dragGesture(spec, { x: event.clientX, y: event.clientY }, options);
    const doc = element.ownerDocument;
    const cleanup = () => {
      doc.removeEventListener('mousemove', onMove, true);
      doc.removeEventListener('mouseup', onUp, true);
      doc.removeEventListener('mouseleave', onLeave, true);
    };
    const onMove = (e) => {
      if (gesture.move(e.clientX, e.clientY)) cleanup();
    };
    const onLeave = (e) => {
      if (gesture.move(e.clientX, e.clientY)) cleanup();
    };
    const onUp = () => {
      gesture.release();
      cleanup();
    };
    doc.addEventListener('mousemove', onMove, true);
    doc.addEventListener('mouseup', onUp, true);
    doc.addEventListener('mouseleave', onLeave, true);
  };
  element.addEventListener('mousedown', onDown);
  return () => element.removeEventListener('mousedown', onDown);
}
