// The settings dialog is a module of its own (ui/settings/dialog.js: index.html loads it beside
// main.js, and it runs in a page without the main page's modules too), so the main page reaches it
// through window.zvSettings, which the dialog publishes.

function dialog(what) {
  const d = window.zvSettings;
  if (!d) console.error(`[main] cannot ${what}: the settings dialog (window.zvSettings) has not loaded`);
  return d ?? null;
}

// page: a settings page ("general", "updates" …); none opens the last one shown.
export function openSettings(page) {
  dialog('open the settings')?.open(page);
}

export function closeSettings() {
  dialog('close the settings')?.close();
}

// At start the dialog's module runs after main.js; until it has, the dialog is not open.
export function settingsOpen() {
  return window.zvSettings?.isOpen() === true;
}
