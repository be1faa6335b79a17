// Small texts of the settings pages.

// Bytes in МБ with one decimal and a comma above 1 MiB, else in КБ.
export function formatSize(bytes) {
  const n = Math.max(0, Number(bytes) || 0);
  if (n > 1024 * 1024) return `${(n / (1024 * 1024)).toFixed(1).replace('.', ',')} МБ`;
  return `${Math.round(n / 1024)} КБ`;
}
