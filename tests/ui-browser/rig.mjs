// The Chromium test rig for the pages: a small static server of ui/ (plus the published libraries
// listed in tools/vendor_assets.txt), Debian's chromium driven through playwright-core, and a fake
// command channel in place of the window shell's script message handler.
//
//   const rig = await startRig();
//   const page = await rig.open('/index.html', { commands: { get_saved_email: { result: '' } } });
//   await page.evaluate(() => window.__zvFake.calls);
//   await rig.close();

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { projectVersion } from '../ui/project_version.mjs';

export { projectVersion };

const here = path.dirname(fileURLToPath(import.meta.url));
export const projectRoot = path.resolve(here, '..', '..');
const uiDir = path.join(projectRoot, 'ui');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

// The same content-security policy the program attaches to its pages, less the shell's schemes.
const CSP = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; media-src 'self' blob:; font-src 'self' data:; connect-src 'self'; " +
  "object-src 'none'; base-uri 'self'; frame-src 'none'";

function vendorMap() {
  const map = new Map();
  const list = fs.readFileSync(path.join(projectRoot, 'tools', 'vendor_assets.txt'), 'utf8');
  for (const line of list.split('\n')) {
    if (!line.startsWith('/')) continue;
    const [url, file] = line.split(' ');
    map.set(url, path.join(projectRoot, file));
  }
  return map;
}

function startServer() {
  const vendor = vendorMap();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let file = vendor.get(url.pathname);
    if (!file && url.pathname.startsWith('/__test/')) {
      // Test pages of the rig itself.
      const name = path.basename(url.pathname);
      file = path.join(here, 'fixtures', name);
    } else if (!file) {
      const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, '');
      file = path.join(uiDir, rel === '' ? 'index.html' : rel);
      if (!file.startsWith(uiDir + path.sep)) file = null;
    }
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
    const headers = { 'content-type': type, 'cache-control': 'no-store' };
    if (type.startsWith('text/html')) headers['content-security-policy'] = CSP;
    res.writeHead(200, headers);
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Runs in the page before any of its scripts. `config.commands`: name -> {result} | {error} |
// {pending: true} (never answers); unknown commands reject with "unknown command".
function fakeChannel(config) {
  const commands = { ...(config.commands ?? {}) };
  const calls = [];
  const emitted = [];
  const waiting = new Map();
  const answer = (spec) => {
    if (!spec) return Promise.reject(new Error(JSON.stringify('unknown command')));
    if (spec.pending) return new Promise(() => {});
    if ('error' in spec) return Promise.reject(new Error(JSON.stringify(spec.error)));
    return Promise.resolve(JSON.stringify(spec.result === undefined ? null : spec.result));
  };
  // As the window shell answers: the value's JSON text.
  const text = (value) => Promise.resolve(JSON.stringify(value));
  const fake = {
    calls,
    emitted,
    // Replaces a command's answer: a {result}/{error} spec or a function (args) => spec.
    respond(name, spec) {
      commands[name] = spec;
    },
    emit(event, payload) {
      window.__zvEmit?.(event, payload);
    },
    callsOf(name) {
      return calls.filter((c) => c.cmd === name).map((c) => c.args);
    },
    // Holds the next call of a command until release(name, spec).
    hold(name) {
      commands[name] = { held: true };
    },
    release(name, spec) {
      const list = waiting.get(name) ?? [];
      waiting.delete(name);
      commands[name] = spec;
      for (const resolve of list) resolve(spec);
    },
  };
  window.__zvFake = fake;
  window.webkit = {
    messageHandlers: {
      zv: {
        postMessage(message) {
          if (message.cmd !== undefined) {
            calls.push({ cmd: message.cmd, args: message.args });
            let spec = commands[message.cmd];
            if (typeof spec === 'function') spec = spec(message.args);
            if (spec && spec.held) {
              return new Promise((resolve) => {
                const list = waiting.get(message.cmd) ?? [];
                list.push(resolve);
                waiting.set(message.cmd, list);
              }).then(answer);
            }
            return answer(spec);
          }
          if (message.emit !== undefined) {
            emitted.push({ event: message.emit, payload: message.payload });
            setTimeout(() => window.__zvEmit?.(message.emit, message.payload), 0);
            return text(null);
          }
          if (message.shell === 'version') return text(config.version);
          if (message.shell === 'openDialog') return text(null);
          if (message.win !== undefined) {
            if (['isVisible', 'isFocused'].includes(message.win)) return text(true);
            if (message.win === 'isMaximized') return text(false);
            if (message.win === 'scaleFactor') return text(1);
            if (message.win === 'innerSize') return text({ width: 1280, height: 800 });
            return text(null);
          }
          return Promise.reject(new Error(JSON.stringify('bad message')));
        },
      },
    },
  };
  for (const [k, v] of Object.entries(config.storage ?? {})) {
    if (sessionStorage.getItem('__zv_seeded') === null) localStorage.setItem(k, v);
  }
  sessionStorage.setItem('__zv_seeded', '1');
}

export async function startRig() {
  const server = await startServer();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: process.env.ZV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    timeout: 120_000,
  });
  const contexts = [];
  return {
    base,
    browser,
    // A fresh context (own storage) and page; console errors and page errors are collected in
    // page.zvErrors.
    async open(pagePath, config = {}) {
      const context = await browser.newContext({ viewport: config.viewport ?? { width: 1280, height: 800 } });
      contexts.push(context);
      context.setDefaultTimeout(60_000);
      // The shell's version is the build's unless the test names another.
      await context.addInitScript(fakeChannel, { version: projectVersion, ...config });
      const page = await context.newPage();
      page.zvErrors = [];
      page.on('console', (m) => {
        if (m.type() === 'error') page.zvErrors.push(m.text());
      });
      page.on('pageerror', (e) => page.zvErrors.push(String(e)));
      await page.goto(base + pagePath);
      return page;
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close().catch(() => {});
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Polls fn() in the page until it returns a true value (generous deadline for a loaded machine).
export async function until(page, fn, arg, what = 'a condition') {
  try {
    return await page.waitForFunction(fn, arg, { timeout: 60_000, polling: 50 });
  } catch (e) {
    throw new Error(`gave up waiting for ${what}: ${e.message}`);
  }
}
