// Russian plural forms, for the counts both pages write out ("1 звук", "3 звука", "5 звуков").

// Plural form index: 0 for 1 (21, 31…), 1 for 2–4 (22…), 2 for the rest.
export function pluralIndex(n) {
  const a = Math.abs(Math.trunc(n)) % 100;
  const b = a % 10;
  if (a >= 11 && a <= 14) return 2;
  if (b === 1) return 0;
  if (b >= 2 && b <= 4) return 1;
  return 2;
}

// forms: [for 1, for 2–4, for the rest].
export function plural(n, forms) {
  return forms[pluralIndex(n)];
}
