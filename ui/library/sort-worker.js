// The sound view's name sort, off the page's main thread (sortItemsOffThread of logic/sort.js).
// A message {id, text, lengths, at, d} (the names one after another in one text, their lengths
// and list places as Int32Arrays, the direction) is answered {id, order}: the names' positions in
// their order as an Int32Array handed over with its buffer, or null when the message could not be
// sorted.

import { nameOrder, warmNameOrder } from './logic/sort.js';

self.onmessage = (e) => {
  const { id, text, lengths, at, d } = e.data ?? {};
  let order = null;
  try {
    if (typeof text === 'string' && lengths instanceof Int32Array && at instanceof Int32Array && at.length === lengths.length && (d === 1 || d === -1)) {
      const names = new Array(lengths.length);
      let from = 0;
      for (let i = 0; i < lengths.length; i++) {
        names[i] = text.slice(from, from + lengths[i]);
        from += lengths[i];
      }
      if (from === text.length) order = nameOrder(names, at, d);
    }
  } catch {
    order = null;
  }
  self.postMessage({ id, order }, order ? [order.buffer] : []);
};

// The first list comes a little after the page starts: the sort's code is made fast meanwhile.
warmNameOrder();
