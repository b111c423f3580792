// The page measured in Debian's Chromium: its size; the time from navigation
// start to its first frame on the screen, against a page that shows the show's
// GIF; the CPU that the browser spends (all of its processes) while the show
// sleeps and while the study of the show is open with nothing changing, against
// an empty page measured the same way; and how long the study takes to trace
// the show as it opens.
//
// Run after scripts/test-web (or scripts/build-web and npm ci --prefix tests/web):
//   node bench/web_page.mjs
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openPage, root, serve, site, status, waitFor } from '../tests/web/browser.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const files = readdirSync(site).map((f) => [f, statSync(join(site, f)).size]);
const total = files.reduce((n, [, size]) => n + size, 0);
console.log(`page: ${files.map(([f, n]) => `${f} ${n} bytes`).join(', ')}; in all ${(total / 1024).toFixed(1)} KiB`);
// What goes into it, uncompressed: the shell, the script, the WebAssembly as linked.
const parts = [[join(root, 'web/shell.html'), 'HTML'], [join(site, '../web/koopwind.js'), 'script'],
  [join(site, '../web/koopwind.wasm'), 'WebAssembly']].filter(([p]) => existsSync(p));
if (parts.length === 3) {
  const sizes = parts.map(([p, what]) => [what, statSync(p).size]);
  console.log(`its parts uncompressed: ${sizes.map(([w, n]) => `${w} ${n}`).join(', ')} bytes; ` +
    `${sizes.reduce((n, [, s]) => n + s, 0)} bytes in all`);
}

// The first frame on the screen, against a GIF's: navigation start to the
// first paint of the LCD's first frame (Element Timing of the status line,
// which the page writes in the same task: web/shell.html), against navigation
// start to the first paint of the show's GIF (made by the program, at scale 1)
// in an <img> of a page of its own (first-contentful-paint), both served the
// same way, loaded in turns in fresh browser contexts, medians.
async function firstPaint(browser, url, frame) {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  await page.addInitScript((frame) => {
    window.firstPaint = new Promise((done) => new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (frame && e.identifier === 'first-frame') done(e.renderTime);
        if (!frame && e.name === 'first-contentful-paint') done(e.startTime);
      }
    }).observe({ type: frame ? 'element' : 'paint', buffered: true }));
  }, frame);
  await page.goto(url);
  const ms = await page.evaluate(() => window.firstPaint);
  const presented = frame ? (await status(page)).firstFrameMs : null;
  await context.close();
  return { ms, presented };
}

const loads = 21;
const server = await serve();
const browser = await launch();
try {
  const program = process.env.KOOPWIND_PROGRAM || join(root, 'build/koopwind');
  if (existsSync(program)) {
    const gifSite = mkdtempSync(join(tmpdir(), 'koopwind-gif-page-'));
    execFileSync(program, ['--display', 'none', '--speed', 'max', '--clock', '1000', '--until', 'closing',
      '--record', join(gifSite, 'show.gif')], { stdio: 'ignore' });
    writeFileSync(join(gifSite, 'index.html'), '<!doctype html><title>show</title><img src="show.gif" width="256">');
    const gifServer = await serve(gifSite);
    const gif = [], lcd = [], presented = [];
    for (let i = 0; i < loads; i++) {
      gif.push((await firstPaint(browser, gifServer.url, false)).ms);
      const f = await firstPaint(browser, server.url + '?clock=1000', true);
      lcd.push(f.ms);
      presented.push(f.presented);
    }
    await gifServer.stop();
    rmSync(gifSite, { recursive: true, force: true });
    const ratio = median(lcd) / median(gif);
    const list = (xs) => [...xs].sort((a, b) => a - b).map((t) => t.toFixed(0)).join(' ');
    console.log(`first frame on the screen against the GIF page's first paint, ${loads} loads of each in turns: ` +
      `median ${median(lcd).toFixed(0)} ms against ${median(gif).toFixed(0)} ms, ${ratio.toFixed(2)}x ` +
      `(goal at most 1.5x: ${ratio <= 1.5 ? 'met' : 'not met'}); the frame presented to the canvas at ` +
      `${median(presented).toFixed(0)} ms`);
    console.log(`  the page's: ${list(lcd)}`);
    console.log(`  the GIF's:  ${list(gif)}`);
  } else {
    console.log(`first frame against the GIF page's: skipped (no ${program} to make the GIF)`);
  }

  // CPU of every browser process, over a span of wall time.
  const cdp = await browser.newBrowserCDPSession();
  const cpuSeconds = async () =>
    (await cdp.send('SystemInfo.getProcessInfo')).processInfo.reduce((n, p) => n + p.cpuTime, 0);
  async function cpuShare(seconds) {
    const c0 = await cpuSeconds(), t0 = performance.now();
    await new Promise((done) => setTimeout(done, seconds * 1000));
    return (await cpuSeconds() - c0) / ((performance.now() - t0) / 1000);
  }
  const span = 6;
  const percent = (x) => (100 * x).toFixed(2) + ' %';

  const empty = await openPage(browser, 'about:blank');
  await new Promise((done) => setTimeout(done, 1000));
  const idle = await cpuShare(span);
  await empty.context.close();

  // At a tenth of the device's pace the title's first one-second sleep lasts ten
  // seconds: the span measured lies wholly inside it.
  const show = await openPage(browser, server.url + '?clock=1000&speed=0.1');
  await waitFor(show.page, () => window.koopwind.frames > 0);
  await new Promise((done) => setTimeout(done, 1500));
  const before = await status(show.page);
  const sleeping = await cpuShare(span);
  const after = await status(show.page);
  await show.context.close();
  console.log(`CPU of the browser's processes over ${span} s: the show asleep ${percent(sleeping)} of a core ` +
    `(frames ${before.frames} -> ${after.frames}), an empty page ${percent(idle)}`);

  // The study open in the flash, a pixel with a history of eight calls chosen,
  // the pointer gone: nothing changes.
  const traces = [];
  let studying = 0;
  for (let i = 0; i < 3; i++) {
    const s = await openPage(browser, server.url + '?clock=1000&speed=4', { pauseAt: [13.42] });
    await waitFor(s.page, () => window.koopwind.state === 'paused');
    await s.page.keyboard.press('F2');
    await waitFor(s.page, () => window.koopwind.study.position !== undefined);
    traces.push((await status(s.page)).study.traceMs);
    if (i === 0) {
      const box = await s.page.locator('#lcd').boundingBox(), k = box.width / 128;
      await s.page.mouse.click(box.x + 40.5 * k, box.y + 10.5 * k);
      await s.page.mouse.move(0, 0);
      await new Promise((done) => setTimeout(done, 3500));  // past the notice's going
      studying = await cpuShare(span);
    }
    await s.context.close();
  }
  console.log(`the study open, nothing changing: ${percent(studying)} of a core over ${span} s; ` +
    `tracing the show as it opens: median ${median(traces).toFixed(0)} ms (${traces.map((t) => t.toFixed(0)).join(' ')})`);
} finally {
  await browser.close();
  await server.stop();
}
