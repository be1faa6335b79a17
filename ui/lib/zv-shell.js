// The page library of the window shell: commands, events, the current window, the open dialog and
// local file URLs. A plain ES module; everything is also on `window.zv`.
//
// Every call is one message on the shell's "zv" script message handler
// (window.webkit.messageHandlers.zv.postMessage), whose promise carries the answer:
//
//   {cmd: name, args: {...}}     a program command            -> its result
//   {emit: event, payload: v}    an event for every window    -> null
//   {win: op, args: {...}}       the calling window:
//        show, hide, setFocus                                 -> null
//        isVisible, isFocused, isMaximized                    -> boolean
//        setSize {width, height} (logical points)             -> null
//        innerSize                                            -> {width, height} (physical pixels)
//        scaleFactor                                          -> number
//        currentMonitor                                       -> {width, height, scaleFactor} | null
//   {shell: "version"}                                        -> "1.0.39"
//   {shell: "openDialog", args: {directory, multiple, title, filters: [{name, extensions}]}}
//                                                             -> path | [paths] | null (cancelled)
//
// Every answer travels as JSON text and is parsed here, so objects keep their keys in the order
// the program wrote them. The shell sends every answer as the text of WebKit's error reply (it
// makes no script value for one): '=' and a success's JSON text, '@' and the address a large
// success waits at (fetched from there), else a failure's error value as JSON text (for the
// program's own errors, the error text), read back by errorValue(). A success given as a value
// (the text, or [url]) reads the same.
// Events arrive through window.__zvEmit(event, payload), which the shell calls.

const listeners = new Map(); // event name -> Set of handlers

function channel() {
  return globalThis.webkit?.messageHandlers?.zv ?? null;
}

// The rejection value of a failed call: the JSON value in the error's message when there is one,
// else the message text itself.
export function errorValue(reason) {
  const text = reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason);
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// The first character of a success's reply text: its JSON text follows, or the address of a
// large one. No JSON text starts with either.
const ANSWER_VALUE = '=';
const ANSWER_URL = '@';

// The program reads a message of at most this many nested levels (the message object is one).
export const MAX_MESSAGE_DEPTH = 127;
const TOO_DEEP = 'bad message: nested too deep (more than 127 levels)';

// Whether a message nests deeper than the program reads. Checked here, before the web view
// copies the message out of the page: a message thousands of levels deep can take the page's
// process down on the way. Stops at the first level past the limit (a cycle included).
function tooDeep(message) {
  const stack = [[message, 1]];
  while (stack.length > 0) {
    const [value, depth] = stack.pop();
    if (value === null || typeof value !== 'object') continue;
    if (depth > MAX_MESSAGE_DEPTH) return true;
    for (const key of Object.keys(value)) stack.push([value[key], depth + 1]);
  }
  return false;
}

// A large answer waits in the shell, which hands over its address instead (once, for a short
// while): the text comes in pieces and is parsed here like any other.
async function fetchAnswer(url, asText = false) {
  let response;
  try {
    response = await fetch(url, { cache: 'no-store' });
  } catch (e) {
    throw `the answer could not be read: ${e}`;
  }
  if (!response.ok) throw `the answer could not be read: status ${response.status}`;
  const text = await response.text();
  return asText ? text : JSON.parse(text);
}

// `asText`: a success is handed over as its JSON text, unparsed.
function post(message, asText = false) {
  const handler = channel();
  if (!handler) return Promise.reject('the window shell is not available');
  if (tooDeep(message)) return Promise.reject(TOO_DEEP);
  let pending;
  try {
    pending = handler.postMessage(message);
  } catch (e) {
    return Promise.reject(errorValue(e));
  }
  return Promise.resolve(pending).then(
    (answer) => {
      if (typeof answer === 'string') return asText ? answer : JSON.parse(answer);
      if (Array.isArray(answer) && answer.length === 1 && typeof answer[0] === 'string') return fetchAnswer(answer[0], asText);
      throw 'the window shell answered without JSON text';
    },
    (reason) => {
      const text = reason instanceof Error ? reason.message : reason;
      if (typeof text === 'string' && text.startsWith(ANSWER_VALUE)) return asText ? text.slice(1) : JSON.parse(text.slice(1));
      if (typeof text === 'string' && text.startsWith(ANSWER_URL)) return fetchAnswer(text.slice(1), asText);
      throw errorValue(reason);
    },
  );
}

export function invoke(cmd, args = {}) {
  return post({ cmd, args });
}

// invoke, with the result's JSON text in place of its value (for a large one the caller parses
// in slices); a failure rejects as with invoke.
export function invokeText(cmd, args = {}) {
  return post({ cmd, args }, true);
}

// handler({event, payload}) for every delivery of `event`; returns the function that stops it.
export function listen(event, handler) {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  // A wrapper per call, so listening twice with one function needs two unlistens.
  const entry = (e) => handler(e);
  set.add(entry);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(event);
  };
}

export function once(event, handler) {
  const unlisten = listen(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

// To every window's page, this one included.
export function emit(event, payload = null) {
  return post({ emit: event, payload: payload === undefined ? null : payload });
}

// Called by the shell (and exported as `deliver`, to hand over events held for a module that
// loaded later). A handler that throws does not keep the others from running.
export function deliver(event, payload) {
  dispatch(event, payload);
}

function dispatch(event, payload) {
  const set = listeners.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler({ event, payload });
    } catch (e) {
      console.error(e);
    }
  }
}

function windowCall(op, args = {}) {
  return post({ win: op, args });
}

export const currentWindow = Object.freeze({
  show: () => windowCall('show'),
  hide: () => windowCall('hide'),
  setFocus: () => windowCall('setFocus'),
  isVisible: () => windowCall('isVisible'),
  isFocused: () => windowCall('isFocused'),
  isMaximized: () => windowCall('isMaximized'),
  setSize: (width, height) => windowCall('setSize', { width, height }),
  innerSize: () => windowCall('innerSize'),
  scaleFactor: () => windowCall('scaleFactor'),
  currentMonitor: () => windowCall('currentMonitor'),
});

// So that `import * as zv` and window.zv both read zv.window.show().
export { currentWindow as window };

export function version() {
  return post({ shell: 'version' });
}

export function openDialog({ directory = false, multiple = false, title = null, filters = [] } = {}) {
  return post({ shell: 'openDialog', args: { directory, multiple, title, filters } });
}

const FILE_URL_PREFIX = 'zv-file://local';
const KEEP = /[A-Za-z0-9\-._~/]/;

// The file-scheme URL of an absolute path, byte for byte what the program's local_file_url makes:
// the path's UTF-8 bytes with everything but letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded (upper-case hex).
export function fileUrl(path) {
  let out = FILE_URL_PREFIX;
  for (const byte of new TextEncoder().encode(String(path))) {
    const c = String.fromCharCode(byte);
    out += byte < 0x80 && KEEP.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

const zv = Object.freeze({
  invoke,
  invokeText,
  listen,
  once,
  emit,
  window: currentWindow,
  version,
  openDialog,
  fileUrl,
  errorValue,
});

if (typeof window !== 'undefined') {
  window.zv = zv;
  window.__zvEmit = dispatch;
}

export default zv;
