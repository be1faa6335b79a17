// Animations and repeated work that run only while the page is shown: nothing runs while the
// window is hidden or minimised (the page is then hidden), and animations draw at a capped rate,
// since under software rendering every frame of a full-window layer costs a share of a core.

const running = new Set(); // {resume, pause}

function hidden() {
  return typeof document !== 'undefined' && document.hidden;
}

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => {
    for (const r of running) {
      if (hidden()) r.pause();
      else r.resume();
    }
  });
}

function register(r) {
  running.add(r);
  if (!hidden()) r.resume();
  return () => {
    running.delete(r);
    r.pause();
  };
}

// Calls draw(now, dt) at most `fps` times a second, in animation frames, while the page is shown;
// dt is the time since the previous drawn frame (0 for the first after a start or a pause).
// Returns the stop function.
export function animate(draw, { fps = 24 } = {}) {
  const gap = 1000 / fps;
  let timer = 0;
  let frame = 0;
  let last = 0;
  let active = false;
  const step = (now) => {
    frame = 0;
    const dt = last ? now - last : 0;
    last = now;
    draw(now, dt);
    // The drawing may have stopped the loop.
    if (!active) return;
    timer = setTimeout(() => {
      timer = 0;
      frame = requestAnimationFrame(step);
    }, Math.max(0, gap - (performance.now() - now)));
  };
  return register({
    resume() {
      if (active) return;
      active = true;
      last = 0;
      frame = requestAnimationFrame(step);
    },
    pause() {
      active = false;
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      timer = 0;
      frame = 0;
    },
  });
}

// Calls fn every `ms` while the page is shown. Returns the stop function.
export function every(ms, fn) {
  let timer = 0;
  return register({
    resume() {
      if (!timer) timer = setInterval(fn, ms);
    },
    pause() {
      clearInterval(timer);
      timer = 0;
    },
  });
}
