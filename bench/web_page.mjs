// The page measured in Debian's Chromium: its size, the time from the start of
// loading to the first frame, and the CPU that the browser spends (all of its
// processes) while the show sleeps and while the study of the show is open with
// nothing changing, against an empty page measured the same way; and how long
// the study takes to trace the show as it opens.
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

const server = await serve();
const browser = await launch();
try {
  const firsts = [];
  for (let i = 0; i < 7; i++) {
    const { page, context } = await openPage(browser, server.url + '?clock=1000');
    await waitFor(page, () => window.koopwind.frames > 0);
    firsts.push((await status(page)).firstFrameMs);
    await context.close();
  }
  console.log(`load to first frame: median ${median(firsts).toFixed(0)} ms ` +
    `(of ${firsts.length}: ${firsts.map((t) => t.toFixed(0)).join(' ')})`);

  // The anchor: the same show as a GIF (made by the program, at scale 1) in an
  // <img> of a page of its own, to its first paint, loaded the same way in turns.
  const program = process.env.KOOPWIND_PROGRAM || join(root, 'build/koopwind');
  if (existsSync(program)) {
    const gifSite = mkdtempSync(join(tmpdir(), 'koopwind-gif-page-'));
    execFileSync(program, ['--display', 'none', '--speed', 'max', '--clock', '1000', '--until', 'closing',
      '--record', join(gifSite, 'show.gif')], { stdio: 'ignore' });
    writeFileSync(join(gifSite, 'index.html'), '<!doctype html><title>show</title><img src="show.gif" width="256">');
    const gifServer = await serve(gifSite);
    const gifPaints = [], pageFirsts = [];
    for (let i = 0; i < 7; i++) {
      const g = await openPage(browser, gifServer.url);
      await waitFor(g.page, () => performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint'));
      gifPaints.push(await g.page.evaluate(
        () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint').startTime));
      await g.context.close();
      const p = await openPage(browser, server.url + '?clock=1000');
      await waitFor(p.page, () => window.koopwind.frames > 0);
      pageFirsts.push((await status(p.page)).firstFrameMs);
      await p.context.close();
    }
    await gifServer.stop();
    rmSync(gifSite, { recursive: true, force: true });
    const ratio = median(pageFirsts) / median(gifPaints);
    console.log(`first frame against the GIF page's first paint, in turns: ${median(pageFirsts).toFixed(0)} ms ` +
      `against ${median(gifPaints).toFixed(0)} ms, ${ratio.toFixed(2)}x (goal 1.5x: ${ratio <= 1.5 ? 'met' : 'not met'})`);
  } else {
    console.log(`the GIF page's first paint: skipped (no ${program} to make the GIF)`);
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
