// The settings dialog is a module of its own (ui/settings/dialog.js; it runs in a page without the
// main page's modules too), so the main page reaches it through window.zvSettings, which the dialog
// publishes. The main page loads it after the sound view's first rows (loadSettings), or at once
// when something opens it before that.

let loading = null;

// Loads the dialog's module once; resolves when it has run (or failed to load).
export function loadSettings() {
  if (window.zvSettings) return Promise.resolve();
  loading ??= import('../settings/dialog.js').catch((e) => console.error('[main] the settings dialog did not load:', e));
  return loading;
}

function withDialog(what, fn) {
  const report = () => console.error(`[main] cannot ${what}: the settings dialog (window.zvSettings) has not loaded`);
  if (window.zvSettings) return fn(window.zvSettings);
  loadSettings().then(() => (window.zvSettings ? fn(window.zvSettings) : report()));
}

// page: a settings page ("general", "updates" …); none opens the last one shown.
export function openSettings(page) {
  withDialog('open the settings', (d) => d.open(page));
}

// A dialog not loaded yet is not open: nothing to close.
export function closeSettings() {
  window.zvSettings?.close();
}

// Until the dialog's module has run, the dialog is not open.
export function settingsOpen() {
  return window.zvSettings?.isOpen() === true;
}
