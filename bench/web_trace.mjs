// Where the time to the page's first frame goes: the page loaded in Debian's
// Chromium with the browser's trace on (its timeline of the page's thread, the
// raster threads and the display compositor), in fresh browser contexts, and the
// median of each part of the way from navigation start to the first frame on the
// screen, the GIF page of bench/web_page.mjs beside it. The trace itself adds to
// every figure; the first frame's time is bench/web_page.mjs's, untraced.
//
// Run after scripts/test-web (or scripts/build-web and npm ci --prefix tests/web):
//   node bench/web_trace.mjs [LOADS] [TRACE.json]   # TRACE.json: the last load's trace, for chrome://tracing or Perfetto
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, root, serve } from '../tests/web/browser.mjs';

const loads = Number(process.argv[2] || 9);
const keep = process.argv[3];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const categories = ['toplevel', 'loading', 'blink.user_timing', 'devtools.timeline', 'disabled-by-default-devtools.timeline',
  'benchmark', 'viz', 'fonts', 'v8.wasm'];

// The parts of one load, in milliseconds, from its trace.
function parts(trace, frame) {
  const events = trace.traceEvents;
  const nav = events.filter((e) => e.name === 'navigationStart' && e.args?.data?.documentLoaderURL?.startsWith('http')).pop();
  const at = (e) => (e.ts - nav.ts) / 1000;
  const mine = events.filter((e) => e.pid === nav.pid && e.ts >= nav.ts);
  const paint = mine.find((e) => e.name === 'firstContentfulPaint');
  const before = (e) => e.ts < paint.ts;
  const main = mine.filter((e) => e.tid === nav.tid && e.ph === 'X' && before(e));
  // The time in events of one name, each counted once where one lies in another.
  const sum = (name) => {
    let n = 0, end = 0;
    for (const e of main.filter((x) => x.name === name).sort((a, b) => a.ts - b.ts)) {
      if (e.ts >= end) n += e.dur;
      end = Math.max(end, e.ts + e.dur);
    }
    return n / 1000;
  };
  const commit = mine.find((e) => e.name === 'commitNavigationEnd');
  const scripts = main.filter((e) => e.name === 'EvaluateScript');
  const compiles = main.filter((e) => e.name === 'v8.compile');
  const raster = mine.filter((e) => e.name === 'RasterTask' && before(e) && e.ts > paint.ts - 20000);
  const draw = events.filter((e) => e.name === 'Display::DrawAndSwap' && e.ts < paint.ts && e.ts + e.dur >= paint.ts - 5000);
  const p = {
    'navigation to the page committed': at(commit),
    'reading the page (scripts and the show up to its first frame in it)': sum('ParseHTML'),
    '  start.js': scripts[0] ? scripts[0].dur / 1000 : 0,
    "  the page's script, compiled": compiles.length > 1 ? compiles[compiles.length - 1].dur / 1000 : 0,
    "  the page's script, run (the WebAssembly compiled, the show up to its first frame)": scripts.length > 1 ? scripts[scripts.length - 1].dur / 1000 : 0,
    "    the WebAssembly's functions compiled as they are first called": sum('wasm.CompileLazy'),
    'the page read to its end': sum('DocumentLoader::BodyLoadingFinished') + sum('Document::FinishedParsing'),
    "the page's style worked out": sum('UpdateLayoutTree'),
    'the page laid out': sum('Layout'),
    '  of it, fonts looked up': sum('FontCache::GetFontPlatformData'),
    'painted': sum('Paint'),
    'rastered (the raster threads, from first to last)': raster.length
      ? (Math.max(...raster.map((e) => e.ts + e.dur)) - Math.min(...raster.map((e) => e.ts))) / 1000 : 0,
    'drawn by the display compositor': draw.length ? draw[draw.length - 1].dur / 1000 : 0,
    "the page's thread busy, navigation to the first paint": main.filter((e) => e.name === 'ThreadControllerImpl::RunTask')
      .reduce((n, e) => n + Math.min(e.dur, paint.ts - e.ts), 0) / 1000,
    'navigation to the first paint on the screen': at(paint),
  };
  if (frame) {
    // The first paint must be the first frame's: the status line written with
    // that frame carries an Element Timing mark (coarse, to 4 ms).
    const shown = mine.find((e) => e.name === 'PerformanceElementTiming' && e.args?.data?.identifier === 'first-frame');
    p.firstPaintIsTheFrame = !!shown && shown.args.data.renderTime <= at(paint) + 4;
  }
  return p;
}

async function traced(browser, url, frame) {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  await browser.startTracing(page, { categories });
  await page.goto(url);
  if (frame) await page.waitForFunction(() => window.koopwind && window.koopwind.frames > 0);
  await page.waitForTimeout(300);
  const text = (await browser.stopTracing()).toString();
  await context.close();
  return text;
}

const program = process.env.KOOPWIND_PROGRAM || join(root, 'build/koopwind');
const gifSite = mkdtempSync(join(tmpdir(), 'koopwind-gif-page-'));
const server = await serve();
const browser = await launch();
let gifServer = null;
try {
  if (existsSync(program)) {
    execFileSync(program, ['--display', 'none', '--speed', 'max', '--clock', '1000', '--until', 'closing',
      '--record', join(gifSite, 'show.gif')], { stdio: 'ignore' });
    writeFileSync(join(gifSite, 'index.html'), '<!doctype html><title>show</title><img src="show.gif" width="256">');
    gifServer = await serve(gifSite);
  }
  const lcd = [], gif = [];
  let last = '';
  for (let i = 0; i < loads; i++) {
    if (gifServer) gif.push(parts(JSON.parse(await traced(browser, gifServer.url, false)), false));
    last = await traced(browser, server.url + '?clock=1000', true);
    lcd.push(parts(JSON.parse(last), true));
  }
  if (keep) writeFileSync(keep, last);
  console.log(`the page against the GIF page, ${loads} traced loads of each in turns, medians in ms:`);
  for (const name of Object.keys(lcd[0]).filter((n) => n !== 'firstPaintIsTheFrame')) {
    const g = gif.length && !name.startsWith(' ') ? median(gif.map((p) => p[name])).toFixed(1).padStart(6) : '';
    console.log(`  ${name.padEnd(86)} ${median(lcd.map((p) => p[name])).toFixed(1).padStart(6)} ${g}`);
  }
  const wrong = lcd.filter((p) => !p.firstPaintIsTheFrame).length;
  console.log(wrong ? `the page's first paint came before its first frame in ${wrong} of ${loads} loads`
    : `the page's first paint was its first frame's in every load`);
} finally {
  await browser.close();
  await server.stop();
  if (gifServer) await gifServer.stop();
  rmSync(gifSite, { recursive: true, force: true });
}
