// The module state (AI engines and models) as the page sees it: the last reply of modules_state
// and every "modules-progress" event. Sections that need an engine import zvModules and read its state.

import { invoke, listen } from '../lib/zv-shell.js';

const watchers = new Set();
let started = false;

export const zvModules = {
  state: null,
  // False while unknown; "unsupported" means modules are not offered on this computer.
  get offered() {
    return Boolean(this.state) && this.state.net !== 'unsupported';
  },
  onChange(fn) {
    watchers.add(fn);
    return () => watchers.delete(fn);
  },
};

function take(value) {
  let v = value;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return;
    }
  }
  if (!v || typeof v !== 'object' || !Array.isArray(v.mods)) return;
  zvModules.state = v;
  for (const fn of [...watchers]) {
    try {
      fn(v);
    } catch (e) {
      console.error(e);
    }
  }
}

export function startModules() {
  if (started) return;
  started = true;
  listen('modules-progress', (e) => take(e.payload));
  invoke('modules_state').then(take, () => {});
}
