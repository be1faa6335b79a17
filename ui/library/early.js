// The sound view's first questions, asked as soon as the page starts rather than once all of its
// modules have loaded: whether the analysis is on, then the sound section's listing (its JSON text
// parsed in slices as soon as it comes), metadata and sources. The view's first list of the sound
// section takes them, once (lists.js fetchList); any other list asks anew.

import { invoke, invokeText } from '../lib/zv-shell.js';
import { parseArray } from '../lib/slices.js';

const aiOn = invoke('get_ai_enabled').then(Boolean).catch(() => false);

let first = aiOn.then((ai) => {
  const answers = Promise.all([
    invokeText('get_sfx_files', { aiEnabled: ai, section: 'sfx' }).then((text) => parseArray(text)),
    invoke('load_sfx_metadata', { section: 'sfx' }).catch(() => null),
    invoke('get_sfx_paths', { section: 'sfx' }).catch(() => []),
  ]);
  answers.catch(() => {}); // a failure is the taker's to report
  return { ai, answers };
});

// Whether the analysis is on (get_ai_enabled, false when it fails).
export function aiEnabled() {
  return aiOn;
}

// The answers asked at the start ([entries, metadata, sources]) when they are the ones a listing
// of `section` with `ai` asks for and nothing took them yet; else null (the caller asks).
export async function takeFirstListing(section, ai) {
  const asked = first;
  first = null;
  if (!asked) return null;
  const { ai: askedAi, answers } = await asked;
  return section === 'sfx' && askedAi === ai ? answers : null;
}
