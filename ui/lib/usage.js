// zvUsage(event, payload): records a user action through log_usage; failures are ignored.
// Changes of the known settings controls are recorded as "setting_change" with a short name.

import { invoke } from './zv-shell.js';
import { makeUsage, SETTING_NAMES, viewName } from './usage-core.js';

export const zvUsage = makeUsage(invoke);
export { viewName };

if (typeof window !== 'undefined') {
  // The settings dialog, a module of its own, records its actions through window.zvUsage.
  window.zvUsage = zvUsage;
  document.addEventListener(
    'change',
    (e) => {
      const name = SETTING_NAMES[e.target?.id];
      if (name) zvUsage('setting_change', name);
    },
    true,
  );
}

export default zvUsage;
