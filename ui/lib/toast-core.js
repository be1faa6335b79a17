// The toast list without the DOM: one toast per text, at most three, and how long each stays.

export const KINDS = Object.freeze(['success', 'error', 'info', 'update']);
export const MAX_TOASTS = 3;

export function toastDuration(hasAction) {
  return hasAction ? 8000 : 4000;
}

// The toast to show for a call: the kind checked, and an error without an action offering a report.
export function toastSpec(kind, text, action, reportLabel = 'Сообщить') {
  const k = KINDS.includes(kind) ? kind : 'info';
  let a = action && typeof action === 'object' && action.label ? action : null;
  if (!a && k === 'error') a = { label: reportLabel, report: true };
  return { kind: k, text: String(text ?? ''), action: a, duration: toastDuration(Boolean(a)) };
}

// The list after adding `item` ({text}): the same text replaces the older toast, oldest go past three.
// Returns {list, removed}.
export function pushToast(list, item) {
  const removed = list.filter((t) => t.text === item.text);
  let next = list.filter((t) => t.text !== item.text).concat(item);
  while (next.length > MAX_TOASTS) removed.push(next.shift());
  return { list: next, removed };
}
