// Libraries loaded on demand (the vector-animation player, …): each URL is loaded once; a failed
// load rejects and is forgotten, so the next use tries again.

const loading = new Map(); // url -> promise

export function loadScript(url, globalName) {
  const have = globalName ? globalThis[globalName] : undefined;
  if (have) return Promise.resolve(have);
  let pending = loading.get(url);
  if (pending) return pending;
  pending = new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.async = true;
    script.onload = () => {
      const value = globalName ? globalThis[globalName] : true;
      if (globalName && !value) {
        script.remove();
        reject(new Error(`${url} did not define ${globalName}`));
      } else {
        resolve(value);
      }
    };
    script.onerror = () => {
      script.remove();
      reject(new Error(`cannot load ${url}`));
    };
    document.head.appendChild(script);
  });
  loading.set(url, pending);
  pending.catch(() => loading.delete(url));
  return pending;
}

// The vector-animation player (lottie's light build, no expressions).
export function loadLottie() {
  return loadScript('/vendor/lottie_light.min.js', 'lottie');
}

// The page library's browser tests load through window.zvLoad from outside.
if (typeof window !== 'undefined') window.zvLoad = { loadScript, loadLottie };
