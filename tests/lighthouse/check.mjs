// Lighthouse on the page, as a visitor's phone would load it: the page served
// on 127.0.0.1 (tests/web/browser.mjs), Lighthouse's mobile preset (its default:
// a phone's screen, a slow network and a processor four times slower, simulated)
// in Debian's Chromium, three runs. Every run must give 0.95 or more in each of
// the four categories (performance, accessibility, best practices, SEO) and a
// total blocking time under 200 ms. Each run's figures are printed, and what
// Lighthouse names as wanting in a run that falls short.
//
// Run by scripts/check-lighthouse (which builds the page and installs Lighthouse
// as pinned in tests/lighthouse/package-lock.json):
//   node tests/lighthouse/check.mjs [RUNS]
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumPath, serve } from '../web/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const cli = join(here, 'node_modules/lighthouse/cli/index.js');
const runs = Number(process.argv[2] || 3);
const least = 0.95, blockingUnder = 200;

// One run in a Chromium of its own, with a home of its own (neither Lighthouse
// nor Chromium leaves anything in the caller's): the report as an object.
function lighthouse(url) {
  const home = mkdtempSync(join(tmpdir(), 'koopwind-lighthouse-'));
  const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');  // Chromium refuses its sandbox to root
  const report = join(home, 'report.json');
  return new Promise((done, fail) => {
    execFile(process.execPath, [cli, url, '--quiet', '--no-enable-error-reporting', '--output=json',
      `--output-path=${report}`, `--chrome-flags=${flags.join(' ')}`],
    { env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), CHROME_PATH: chromiumPath() } },
    (error, stdout, stderr) => {
      try {
        if (error) throw new Error(`lighthouse failed (${error.message.split('\n')[0]}): ${stderr}`);
        done(JSON.parse(readFileSync(report, 'utf8')));
      } catch (e) {
        fail(e);
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    });
  });
}

const server = await serve();
let short = 0;
try {
  for (let run = 1; run <= runs; run++) {
    const r = await lighthouse(server.url);
    const scores = Object.values(r.categories).map((c) => `${c.title} ${c.score.toFixed(2)}`).join(', ');
    const blocking = r.audits['total-blocking-time'].numericValue;
    const metrics = ['first-contentful-paint', 'largest-contentful-paint', 'speed-index', 'cumulative-layout-shift']
      .map((id) => `${r.audits[id].title.toLowerCase()} ${r.audits[id].displayValue}`).join(', ');
    console.log(`lighthouse ${r.lighthouseVersion}, run ${run} of ${runs}: ${scores}; total blocking time ` +
      `${blocking.toFixed(0)} ms; ${metrics}`);
    const low = Object.values(r.categories).filter((c) => c.score < least);
    if (!low.length && blocking < blockingUnder) continue;
    short++;
    for (const c of low) {
      const wanting = c.auditRefs.filter((a) => a.weight > 0 && r.audits[a.id].score !== null && r.audits[a.id].score < 1)
        .map((a) => `${r.audits[a.id].title} (${r.audits[a.id].score})`);
      console.log(`  ${c.title} ${c.score} is under ${least}: ${wanting.join('; ') || 'nothing named'}`);
    }
    if (blocking >= blockingUnder) console.log(`  total blocking time ${blocking.toFixed(0)} ms is not under ${blockingUnder} ms`);
  }
} finally {
  await server.stop();
}
if (short) {
  console.log(`lighthouse: ${short} of ${runs} runs fell short: a category under ${least}, or a total blocking time ` +
    `of ${blockingUnder} ms or more`);
  process.exit(1);
}
console.log(`lighthouse: all ${runs} runs at ${least} or more in every category, total blocking time under ${blockingUnder} ms`);
