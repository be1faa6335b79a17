// Usage logging without the DOM: the payload is text of at most 255 characters.

export const PAYLOAD_LIMIT = 255;

export function usagePayload(payload) {
  let text;
  if (payload === undefined || payload === null) text = '';
  else if (typeof payload === 'string') text = payload;
  else if (typeof payload === 'object') text = JSON.stringify(payload);
  else text = String(payload);
  // Cut by characters (code points), so a cut never splits a character in two.
  const chars = Array.from(text);
  return chars.length > PAYLOAD_LIMIT ? chars.slice(0, PAYLOAD_LIMIT).join('') : text;
}

// The usage logger over a command call; every failure is swallowed.
export function makeUsage(invoke) {
  return function zvUsage(event, payload) {
    try {
      return Promise.resolve(invoke('log_usage', { event: String(event), payload: usagePayload(payload) })).catch(
        () => null,
      );
    } catch {
      return Promise.resolve(null);
    }
  };
}

// "view_open" names: lower case, letters, digits and "_" only, at most 20 characters.
export function viewName(name) {
  return String(name ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, '')
    .slice(0, 20);
}

// Control ids whose changes are recorded as "setting_change", with their short names.
export const SETTING_NAMES = Object.freeze({
  autostartCheck: 'autostart',
  centerOnScreenCheck: 'center',
  dockModeCheck: 'dock_mode',
  dockAutohideCheck: 'dock_autohide',
  dockEdgeSelect: 'dock_edge',
  fxOnCheck: 'fx',
  updAutoCheck: 'auto_update',
  languageSelect: 'language',
  aiToggle: 'ai',
  placeboCheck: 'placebo',
  cloudLibToggle: 'cloud_lib',
});
