// Durations as the rows of the sound view and the quick window show them.

// m:ss; "--:--" without a duration; any positive duration shows at least 0:01.
export function fmtDur(sec) {
  if (!Number.isFinite(sec) || sec <= 0) return '--:--';
  const s = Math.max(1, Math.round(sec));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
