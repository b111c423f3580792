// Shared by the page's tests and its measurements: the page served on 127.0.0.1
// by Python's http.server (as ./play --web serves it), Debian's Chromium driven by
// playwright-core, and a look at every request and console message of a page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before } from 'node:test';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const site = resolve(process.env.KOOPWIND_SITE || join(root, 'build-web/site'));
const snapshotTool = process.env.KOOPWIND_SNAPSHOT || join(root, 'build/koopwind_snapshot');
export const lcd = { ground: [190, 201, 162], ink: [36, 43, 34] };

// Chromium: $KOOPWIND_CHROMIUM, else `chromium` on PATH, else /usr/bin/chromium.
export function chromiumPath() {
  if (process.env.KOOPWIND_CHROMIUM) return process.env.KOOPWIND_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const p = join(dir, 'chromium');
    if (dir && existsSync(p)) return p;
  }
  return '/usr/bin/chromium';
}

// Serves the site on 127.0.0.1 at a free port; resolves to { url, stop }.
export function serve(folder = site) {
  return new Promise((ok, fail) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', folder, '0'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => fail(new Error('http.server did not start: ' + out)), 10000);
    server.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok({
          url: `http://127.0.0.1:${m[1]}/`,
          stop: () => new Promise((done) => { server.once('exit', done); server.kill(); }),
        });
      }
    });
    server.stderr.on('data', () => {});  // one line a request
    server.on('error', fail);
  });
}

// Chromium headless, sandboxed unless we are root (playwright then passes
// --no-sandbox itself, as Chromium refuses its sandbox to root).
// The browser has a home of its own, removed when it closes: Chromium's crash
// reports and dconf's cache go there, not into the user's home, whoever runs
// this (the measurements of bench/ as well as the tests).
export async function launch() {
  const home = mkdtempSync(join(tmpdir(), 'koopwind-browser-home-'));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache'),
    XDG_DATA_HOME: join(home, '.local/share'), XDG_STATE_HOME: join(home, '.local/state') };
  try {
    const browser = await chromium.launch({
      executablePath: chromiumPath(),
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      env,
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    browser.on('disconnected', () => rmSync(home, { recursive: true, force: true }));
    return browser;
  } catch (e) {
    rmSync(home, { recursive: true, force: true });
    throw e;
  }
}

// For a file of tests: the server and the browser, started before its first
// test and stopped after its last; `use` is handed them.
export function serveAndLaunch(use) {
  let server, browser;
  before(async () => {
    server = await serve();
    browser = await launch();
    use(server, browser);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });
}

// A new page that notes every request and every console error or page error.
// `pauseAt`: device times (seconds) at which the page pauses itself; other
// options are the browser context's (a phone's isMobile, hasTouch, ...).
export async function openPage(browser, url, { pauseAt, viewport, ...device } = {}) {
  const context = await browser.newContext({
    viewport: viewport || { width: 900, height: 600 }, acceptDownloads: true, ...device,
  });
  const page = await context.newPage();
  const seen = { requests: [], errors: [] };
  page.on('request', (r) => seen.requests.push(r.url()));
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') seen.errors.push(m.text()); });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  if (pauseAt) await page.addInitScript((times) => { window.koopwindPauseAt = times; }, pauseAt);
  await page.goto(url);
  return { page, context, seen };
}

// Every test's page: nothing asked of any host but the page's own, no console
// error, no page error.
export function assertClean(seen, origin) {
  for (const url of seen.requests)
    assert.ok(url.startsWith(origin) || url.startsWith('data:') || url.startsWith('blob:'), 'a request outside: ' + url);
  assert.deepEqual(seen.errors, []);
}

export const status = (page) => page.evaluate(() => ({ ...window.koopwind }));

export async function waitFor(page, predicate, arg, timeout = 30000) {
  await page.waitForFunction(predicate, arg, { timeout, polling: 20 });
}

// The canvas as 128 x 64 RGB triples, row by row, read through a copy made for
// reading (so that Chromium does not advise the page's own canvas about it).
export function canvasPixels(page) {
  return page.evaluate(() => {
    const copy = document.createElement('canvas');
    copy.width = 128;
    copy.height = 64;
    const c = copy.getContext('2d', { willReadFrequently: true });
    c.drawImage(document.getElementById('lcd'), 0, 0);
    const d = c.getImageData(0, 0, 128, 64).data;
    const out = [];
    for (let i = 0; i < d.length; i += 4) out.push([d[i], d[i + 1], d[i + 2]]);
    return out;
  });
}

function readPbm(path) {
  const data = readFileSync(path);
  const header = 'P4\n128 64\n';
  assert.equal(data.subarray(0, header.length).toString(), header);
  const bits = [];
  for (let i = 0; i < 128 * 64; i++) bits.push((data[header.length + (i >> 3)] >> (7 - (i & 7))) & 1);
  return bits;
}

// What the native core presents at each of these device times (ascending, on
// calendar clock 1000): [{ bits, seconds }], the device time being that of the
// first wait at or past the time asked, as the page pauses.
export function nativeDisplays(times) {
  return snapshots(times.map(String));
}

// The display after each of these calls of the show's trace (counted from 0, as
// the study of the show counts them; calendar clock 1000): [{ bits, seconds }],
// the device time being when the call ended.
export function nativeAfterCalls(positions) {
  return snapshots(['--after-calls', ...positions.map(String)]);
}

// The display of the study of the show opened at each of these device times,
// in cycles (calendar clock 1000): [{ bits, seconds }].
export function nativeStudyAt(moments) {
  return snapshots(['--study-at', ...moments.map(String)]);
}

function snapshots(args) {
  const dir = mkdtempSync(join(tmpdir(), 'koopwind-snapshots-'));
  try {
    const asked = args[0].startsWith('--') ? [args[0], join(dir, 'at'), ...args.slice(1)] : [join(dir, 'at'), ...args];
    const printed = execFileSync(snapshotTool, ['--clock', '1000', ...asked], { encoding: 'utf8' });
    return printed.trim().split('\n').map((line) => {
      const [path, seconds] = line.split(' ');
      return { bits: readPbm(path), seconds: Number(seconds) };
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The screen as text for a failure message: '#' ink, '.' ground, 'X' ink that
// should be ground, 'o' ground that should be ink, '?' any other colour.
export function difference(pixels, bits, colours) {
  let s = '';
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 128; x++) {
      const p = pixels[y * 128 + x].join(), want = bits[y * 128 + x];
      const got = p === colours.ink.join() ? 1 : p === colours.ground.join() ? 0 : -1;
      s += got < 0 ? '?' : got === want ? (got ? '#' : '.') : got ? 'X' : 'o';
    }
    s += '\n';
  }
  return s;
}
