// The study of the show in the page (F2), in Debian's Chromium: the panel's
// words for a pixel of the title's K and for pixels across the screen, the
// display call by call against the native core's trace (build/koopwind_snapshot
// --after-calls), the canvas in the device's frame, the calls list and the
// steps, leaving and playing on from the place, at any speed and after a seek;
// the screenshot never the view's; axe-core with the view open, and the
// keyboard alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import {
  assertClean, canvasPixels, difference, lcd, nativeAfterCalls, nativeDisplays, nativeStudyAt, openPage, serveAndLaunch,
  status, waitFor,
} from './browser.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };

let server, browser;
serveAndLaunch((s, b) => { server = s; browser = b; });

const study = async (page) => (await status(page)).study;

// Opens the view by its key (or its button) and waits for the place.
async function openStudy(page, how = 'key') {
  if (how === 'key') await page.keyboard.press('F2');
  else await page.click('#study-button');
  await waitFor(page, () => window.koopwind.study.open && window.koopwind.study.position !== undefined &&
    /^\d+:\d\d\.\d\d, step|^At power-on/.test(document.getElementById('study-place').textContent));
  assert.equal((await status(page)).state, 'paused', 'the show pauses while the view is open');
}

// The mouse over pixel (x, y) of the canvas.
async function mouseAt(page, x, y) {
  const box = await page.locator('#lcd').boundingBox();
  const k = box.width / 128;
  await page.mouse.move(box.x + (x + 0.5) * k, box.y + (y + 0.5) * k);
}

// The mouse over screen pixel (x, y), the canvas in the screen's frame.
async function pointAt(page, x, y) {
  await mouseAt(page, x, y);
  await waitFor(page, (xy) => String(window.koopwind.study.pixel) === String(xy), [x, y]);
}

// The canvas must show these bits: as the screen shows them, or turned 180
// degrees for the device's frame.
async function assertCanvas(page, bits, what, turned = false) {
  const pixels = await canvasPixels(page);
  const want = turned ? [...bits].reverse() : bits;
  const same = pixels.every((p, j) => p.join() === (want[j] ? lcd.ink : lcd.ground).join());
  assert.ok(same, `${what}: the canvas differs from the native display:\n${difference(pixels, want, lcd)}`);
}

test("the view at the title's K: the pixel, its road, the show's line, the bytes lit; call by call as the trace", async () => {
  const [paused] = nativeDisplays([0.5]);
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&speed=4', { pauseAt: [0.5] });
  await waitFor(page, () => window.koopwind.state === 'paused');
  assert.equal(await page.locator('#study-memory td').count(), 0, 'nothing of the view is made before it opens');
  assert.equal((await study(page)).traceMs, undefined, 'no trace before the view opens');
  await openStudy(page);
  await assertCanvas(page, paused.bits, 'the view as it opens');

  await pointAt(page, 8, 2);
  const pixelText = await page.textContent('#study-pixel');
  for (const words of ['screen (8, 2)', 'device (119, 61)', 'byte 64 * (119 div 8) + 61 = 957', '1A20:03BD',
    'bit 119 mod 8 = 7', 'black'])
    assert.ok(pixelText.includes(words), `${words} in ${pixelText}`);
  const history = page.locator('#study-history > li');
  assert.equal(await history.count(), 1, 'one call wrote it');
  const first = history.first();
  assert.match(await first.locator('.history-call').textContent(), /^at 0:00\.00 for 11 us, step 2: white to black$/);
  assert.ok(pixelText.includes('drawn black by inv_pixel(8, 2) at 0:00.00, step 2'), pixelText);
  assert.deepEqual(await first.locator('.road li').allTextContents(), [
    'main', "step 2, the title's K", 'K', 'draw_runs', 'hline(8, 11, 2) at show/opening.cpp:54',
    'inv_pixel(8, 2) at display/pixels.cpp:69', 'byte 1A20:03BD, bit 7',
  ]);
  assert.equal(await first.locator('code').textContent(),
    'show/opening.cpp:54  hline(std::int16_t(r.first + shift), std::int16_t(r.last + shift), r.row);');
  assert.ok(await page.locator('#study-memory td.at').textContent() !== '', "the pixel's byte is marked");

  // Opened in the K's pause: the place is the shown time, inside its sleep,
  // after the K's last pixel, and the sleep's source line shown.
  const opened = await study(page);
  assert.match(opened.call, /^inv_pixel\(/);
  assert.match(await page.textContent('#study-place'), /^0:00\.\d\d, step 2 .*; during sleep\(1\) at show\/opening\.cpp:59, \d\.\d s of 1 in\.$/);
  assert.match(await page.textContent('#study-source-name'), /show\/opening\.cpp, line 59/);
  assert.match(await page.textContent('#study-source mark'), /void K\(\) \{ draw_runs\(K_runs, 0\); sleep\(1\); \}/);

  // Forward three calls (the O's first run, its first two pixels) and back again:
  // each the native display after that call of the trace.
  const p = opened.position;
  const native = nativeAfterCalls([p + 1, p + 2, p + 3]);
  const calls = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('F7');
    await waitFor(page, (n) => window.koopwind.study.position === n, p + 1 + i);
    await assertCanvas(page, native[i].bits, `after call ${p + 1 + i}`);
    calls.push((await study(page)).call);
  }
  assert.deepEqual(calls, ['sleep(1)', 'hline(27, 35, 2)', 'inv_pixel(27, 2)']);
  assert.notDeepEqual(native[2].bits, paused.bits, 'the steps changed the display');
  // The last call's byte lit, with its value.
  const lit = page.locator('#study-memory td.lit');
  assert.equal(await lit.count(), 1);
  assert.match(await page.textContent('#study-lit'), /the byte that the last call wrote, 1A20:[0-9A-F]{4}\./);
  await page.keyboard.press('Shift+F7');
  await waitFor(page, (n) => window.koopwind.study.position === n, p + 2);
  await assertCanvas(page, native[1].bits, `back to call ${p + 2}`);
  await page.click('#study-back');
  await page.click('#study-back');
  await waitFor(page, (n) => window.koopwind.study.position === n, p);
  await assertCanvas(page, paused.bits, 'back where the view opened');

  // The device's frame: the same display turned 180 degrees; the pointer's
  // pixel counted in it.
  await page.click('#study-frame');
  assert.equal(await page.getAttribute('#study-frame', 'aria-pressed'), 'true');
  await assertCanvas(page, paused.bits, 'in the device frame', true);
  await mouseAt(page, 0, 0);
  await waitFor(page, () => String(window.koopwind.study.pixel) === '127,63');
  await mouseAt(page, 119, 61);  // device (119, 61) where the canvas has it now
  await waitFor(page, () => String(window.koopwind.study.pixel) === '8,2');
  await page.click('#study-frame');
  await assertCanvas(page, paused.bits, 'back in the screen frame');

  // A pixel in each byte column of each band of rows: its words say where the
  // layout puts it (screen (x, y) is device (127 - x, 63 - y), bit X mod 8 of
  // byte 64 * (X div 8) + Y of segment 1A20) and its value there.
  const hex = (n) => n.toString(16).toUpperCase().padStart(4, '0');
  for (let band = 0; band < 8; band++) {
    for (let column = 0; column < 16; column++) {
      const x = 8 * column + (column + 3 * band) % 8, y = 8 * band + (5 * column + band) % 8;
      const X = 127 - x, Y = 63 - y, byte = 64 * Math.floor(X / 8) + Y;
      const words = `screen (${x}, ${y}), device (${X}, ${Y}): byte 64 * (${X} div 8) + ${Y} = ${byte}, ` +
        `1A20:${hex(byte)}, bit ${X} mod 8 = ${X % 8}; ${paused.bits[128 * y + x] ? 'black' : 'white'}`;
      await mouseAt(page, x, y);
      await waitFor(page, (xy) => String(window.koopwind.study.pixel) === String(xy), [x, y], 3000).catch(() => {});
      const chosen = (await study(page)).pixel;
      assert.equal(String(chosen), `${x},${y}`, `the pointer over screen (${x}, ${y}) chooses (${chosen})`);
      const said = await page.textContent('#study-pixel');
      assert.ok(said.includes(words), `the pointer over screen (${x}, ${y}): the view says "${said}", not "${words}"`);
    }
  }

  // Leaving where it opened plays on from there, with no seek.
  await page.keyboard.press('F2');
  await waitFor(page, () => window.koopwind.state === 'playing' && !window.koopwind.study.open);
  assert.equal(await page.isVisible('#study'), false);
  assert.equal(await page.isVisible('#bar'), true);
  await waitFor(page, () => window.koopwind.deviceSeconds > 3);
  assertClean(seen, server.url);
  await context.close();
});

// At the first call of every step of the timeline, to the last, the view marks
// the show's line that made the call, the line the place names: a line that
// calls the routine.
test("at the first call of every step the view shows the show's line that made it", async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&speed=4', { pauseAt: [0.5] });
  await waitFor(page, () => window.koopwind.state === 'paused');
  await openStudy(page);
  const said = [];
  for (let steps = 0; !(await page.isDisabled('#study-step')); steps++) {
    const before = (await study(page)).position;
    await page.click('#study-step');
    await waitFor(page, (n) => window.koopwind.study.position > n, before);
    if (await page.isDisabled('#study-forward')) break;
    const last = (await study(page)).position;
    await page.keyboard.press('F7');
    await waitFor(page, (n) => window.koopwind.study.position === n, last + 1);
    const { call } = await study(page), routine = call.slice(0, call.indexOf('('));
    const place = await page.textContent('#study-place'), name = await page.textContent('#study-source-name');
    const marked = await page.textContent('#study-source mark');
    const [, file, line] = /^From (\S+), line (\d+):$/.exec(name) || [];
    if (!place.includes(`${call}`) || !place.includes(` at ${file}:${line},`) ||
      !new RegExp(`(^|[^A-Za-z0-9_])${routine}\\s*\\(`).test(marked.slice(6)))
      said.push(`${call}: the place "${place}", the line "${name} ${marked.trim()}"`);
  }
  assert.deepEqual(said, [], 'the first calls of steps whose line the view does not show');
  assert.equal((await study(page)).position + 1, (await study(page)).calls, 'the steps up to the last call');
  assertClean(seen, server.url);
  await context.close();
});

test('the calls list, the end of the routine and the next step; leaving plays on from the place', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&speed=2', { pauseAt: [5.2] });
  await waitFor(page, () => window.koopwind.state === 'paused');
  await openStudy(page, 'button');
  const opened = await study(page);

  // The calls around: one chosen goes to the moment after it.
  const buttons = page.locator('#study-calls button');
  assert.equal(await buttons.count(), 9);
  assert.equal(await page.getAttribute('#study-calls li:nth-child(5) button', 'aria-current'), 'true');
  await buttons.nth(8).click();
  await waitFor(page, (n) => window.koopwind.study.position === n, opened.position + 4);
  await buttons.nth(0).click();
  await waitFor(page, (n) => window.koopwind.study.position === n, opened.position);

  // To the end of the routine the next call is in, then to the timeline's next step.
  const stepOf = async () => Number(/step (\d+)/.exec(await page.textContent('#study-place'))[1]);
  const step = await stepOf();
  await page.click('#study-routine');
  await waitFor(page, (n) => window.koopwind.study.position > n, opened.position);
  const routineEnd = (await study(page)).position;
  await page.click('#study-step');
  await waitFor(page, (n) => window.koopwind.study.position > n, routineEnd);
  const atStepEnd = await study(page);
  await page.keyboard.press('F7');
  await waitFor(page, (n) => window.koopwind.study.position === n, atStepEnd.position + 1);
  assert.ok(await stepOf() > step, 'the call after the step\'s last is the next step\'s');
  const [native] = nativeAfterCalls([atStepEnd.position + 1]);
  await assertCanvas(page, native.bits, 'the next step begun');

  // Leaving plays on from the place: the machine seeks to its device time.
  const place = await study(page);
  const seconds = (t) => { const [m, s] = t.split(':'); return 60 * Number(m) + Number(s); };
  await page.click('#study-leave');
  await waitFor(page, () => window.koopwind.state === 'playing' && /^at /.test(window.koopwind.notice));
  const s = await status(page);
  assert.ok(s.shownSeconds >= seconds(place.time) - 0.01 && s.shownSeconds < seconds(place.time) + 1,
    `played on at ${s.shownSeconds} s, the place at ${place.time}`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'study-button', 'the focus back on the bar');
  assertClean(seen, server.url);
  await context.close();
});

test('in the maze\'s pause the view opens at the time shown; the history filtered, an entry and a byte chosen', async () => {
  // Started at 1:03.2 and paused at 1:03.5, inside the maze's sleep(10): the
  // view is at the time the page shows, not at the sleep's end.
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&start=63.2', { pauseAt: [63.5] });
  await waitFor(page, () => window.koopwind.state === 'paused');
  const shown = (await status(page)).shownSeconds;
  await openStudy(page);
  const place = await page.textContent('#study-place');
  assert.match(place, /^1:03\.\d\d, step 26 \(the maze\): after call [\d,]+ of [\d,]+, disp_bmp\(allyste, 0\) at show\/timeline\.cpp:\d+, at 0:59\.32 for \d+ us; during sleep\(10\) at show\/timeline\.cpp:\d+, \d\.\d s of 10 in\.$/, place);
  const [m, sec] = (await study(page)).time.split(':');
  assert.ok(Math.abs(60 * Number(m) + Number(sec) - shown) < 0.011, `the view at ${m}:${sec}, the page showed ${shown} s`);

  // A pixel of the maze: its value from the picture; the history by step.
  await pointAt(page, 60, 30);
  await page.click('#lcd', { position: await page.evaluate(() => {
    const c = document.getElementById('lcd'), k = c.clientWidth / 128;
    return { x: 60.5 * k, y: 30.5 * k };
  }) });
  let d = await study(page);
  assert.match(d.pixelWords, /drawn (black|white) by disp_bmp\(allyste, 0\) at 0:59\.32, step 26, the maze$/);
  const all = d.history.length;
  assert.ok(all > 3 && d.filters.includes('step 26') && d.filters.includes('line'), JSON.stringify(d.filters));
  await page.selectOption('#study-filter', 'step 26');
  await waitFor(page, () => window.koopwind.study.filter === 'step 26');
  d = await study(page);
  assert.equal(d.history.length, 1, 'one write in step 26');
  assert.match(await page.locator('#study-history .history-call').first().textContent(), /step 26: /);
  await page.selectOption('#study-filter', 'every write');
  await waitFor(page, (n) => window.koopwind.study.history.length === n, all);

  // The second entry goes to the moment after its call.
  const second = (await study(page)).history[1].position;
  await page.locator('#study-history .history-call').nth(1).click();
  await waitFor(page, (n) => window.koopwind.study.position === n, second);
  const [native] = nativeAfterCalls([second]);
  await assertCanvas(page, native.bits, 'after the call the history chose');

  // A click on byte 1A20:0000 (column 000, row 00) chooses its pixel in bit 3,
  // the bit of screen (60, 30): device (3, 0), screen (124, 63).
  await page.locator('#study-memory tbody tr').first().locator('td').first().click();
  await waitFor(page, () => String(window.koopwind.study.pixel) === '124,63');
  assert.equal((await study(page)).offset, 0);
  assert.ok(await page.locator('#study-memory tbody tr').first().locator('td').first().evaluate((e) => e.classList.contains('at')));
  assertClean(seen, server.url);
  await context.close();
});

test('as fast as possible, at 64x and after a seek, the view opens on the display shown; a screenshot is never the view', async () => {
  // Wherever the show is when the view opens (it takes a second or two to the
  // closing picture as fast as possible), the view shows that place.
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&speed=max&record-scale=1');
  await waitFor(page, () => window.koopwind.deviceSeconds > 40);
  await page.keyboard.press('PageUp');  // a scene back: the show is played again to there
  await openStudy(page);
  assert.match((await status(page)).notice, /the study/);
  const shownBefore = await page.evaluate(() => window.koopwind.frames);
  // The study at its moment, a printf's text as far as it was drawn then (the
  // show may be paused within one, the rows of ones, say).
  const place = await study(page);
  const [native] = nativeStudyAt([place.cycles]);
  await assertCanvas(page, native.bits, 'opened as fast as possible');

  // The display the show last presented, stepped on in the view and turned: the
  // screenshot is the show's.
  for (let i = 0; i < 5; i++) await page.keyboard.press('F7');
  await page.click('#study-frame');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('F12')]);
  const png = readFileSync(await download.path());
  const shot = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = 128;
    c.height = 64;
    const g = c.getContext('2d', { willReadFrequently: true });
    g.drawImage(image, 0, 0);
    const d = g.getImageData(0, 0, 128, 64).data, out = [];
    for (let i = 0; i < d.length; i += 4) out.push([d[i], d[i + 1], d[i + 2]]);
    return out;
  }, png.toString('base64'));
  assert.ok(shot.every((p, j) => p.join() === (native.bits[j] ? lcd.ink : lcd.ground).join()),
    `the screenshot is not the show's display:\n${difference(shot, native.bits, lcd)}`);
  assert.equal(await page.evaluate(() => window.koopwind.frames), shownBefore, 'the show presented nothing meanwhile');

  await page.keyboard.press('Escape');
  await waitFor(page, () => window.koopwind.state === 'playing' && !window.koopwind.study.open);
  // And on to the closing picture (the seek to the place may play the show
  // again from the start first).
  const [closing] = nativeDisplays([96.334]);
  const isClosing = async () => (await canvasPixels(page)).every((p, j) =>
    p.join() === (closing.bits[j] ? lcd.ink : lcd.ground).join());
  for (let i = 0; i < 100 && !(await isClosing()); i++) await page.waitForTimeout(100);
  await assertCanvas(page, closing.bits, 'played on to the closing picture');
  assert.equal((await status(page)).keyWait, true);
  assertClean(seen, server.url);
  await context.close();

  // At the fastest paced speed, a scene back and paused: the view opens on the
  // display the show was showing.
  const fast = await openPage(browser, server.url + '?clock=1000&speed=64');
  await waitFor(fast.page, () => window.koopwind.deviceSeconds > 30);
  await fast.page.keyboard.press('PageUp');
  await fast.page.keyboard.press('F5');
  await waitFor(fast.page, () => window.koopwind.state === 'paused' && /paused at/.test(window.koopwind.notice));
  const before = await canvasPixels(fast.page);
  await openStudy(fast.page);
  assert.deepEqual(await canvasPixels(fast.page), before, 'the view opened on another display');
  const [there] = nativeStudyAt([(await study(fast.page)).cycles]);
  await assertCanvas(fast.page, there.bits, 'opened at 64x');
  assertClean(fast.seen, server.url);
  await fast.context.close();
});

// axe-core's verdict: no violation, nothing undecided.
async function assertAccessible(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations', 'incomplete'] }));
  const said = (rules) => rules.map((r) => r.id + ' at ' + r.nodes.map((n) => n.target.join(' ')).join(', ')).join('; ');
  assert.deepEqual(result.violations.map((r) => r.id), [], state + ': ' + said(result.violations));
  assert.deepEqual(result.incomplete.map((r) => r.id), [], state + ', undecided: ' + said(result.incomplete));
}

test('accessible with the view open: axe-core, on a desktop and a phone; the keyboard alone', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&speed=4', { pauseAt: [13.42] });
  await waitFor(page, () => window.koopwind.state === 'paused');
  await page.focus('#study-button');
  await page.keyboard.press('Enter');  // the bar's button, by keyboard
  await waitFor(page, () => window.koopwind.study.position !== undefined);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'study-forward', 'the focus into the view');
  assert.equal(await page.getAttribute('#study-button', 'aria-keyshortcuts'), 'F2');
  await assertAccessible(page, 'the view open');

  // The arrows move the pixel, Shift by 8; F7 steps wherever the focus is.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowDown');
  assert.deepEqual((await study(page)).pixel, [9, 10]);
  assert.match(await page.textContent('#study-pixel'), /^screen \(9, 10\), device \(118, 53\)/);
  const p = (await study(page)).position;
  await page.keyboard.press('F7');
  await waitFor(page, (n) => window.koopwind.study.position === n, p + 1);
  // The player's own keys leave the show where it is.
  await page.keyboard.press('PageDown');
  await waitFor(page, () => /the study is open/.test(window.koopwind.notice));
  assert.equal((await status(page)).state, 'paused');

  // Tab from the LCD goes through the view's buttons, the history's filter and
  // entries, then its calls (up to the second of them).
  await page.focus('#lcd');
  const order = [];
  while (order.filter((id) => id === 'study-calls').length < 2 && order.length < 100) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.closest('ol').id));
  }
  assert.deepEqual(order.filter((id, i) => id !== order[i - 1]), ['study-back', 'study-forward', 'study-routine',
    'study-step', 'study-frame', 'study-leave', 'study-filter', 'study-history', 'study-calls']);
  // A call chosen by keyboard keeps the focus in the list, on the place.
  await page.keyboard.press('Enter');
  await waitFor(page, (n) => window.koopwind.study.position === n, p - 2);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-current')), 'true');
  await page.keyboard.press('F1');
  await assertAccessible(page, 'the view and the help open');
  const help = await page.textContent('#help-keys');
  assert.ok(help.includes('the study of the show') && help.includes('F7'), help);
  await page.keyboard.press('Escape');  // closes the help, not the view
  assert.equal((await study(page)).open, true);
  await page.keyboard.press('F2');
  await waitFor(page, () => window.koopwind.state === 'playing');
  assertClean(seen, server.url);
  await context.close();

  const touch = await openPage(browser, server.url + '?clock=1000&speed=4', { ...phone, pauseAt: [42.5] });
  await waitFor(touch.page, () => window.koopwind.state === 'paused');
  await touch.page.tap('#study-button');
  await waitFor(touch.page, () => window.koopwind.study.position !== undefined);
  const box = await touch.page.locator('#lcd').boundingBox(), k = box.width / 128;
  await touch.page.tap('#lcd', { position: { x: 60.5 * k, y: 30.5 * k } });
  await waitFor(touch.page, () => String(window.koopwind.study.pixel) === '60,30');
  assert.ok((await study(touch.page)).history.length > 0, 'the honeycomb drew it');
  await assertAccessible(touch.page, 'the view open on a phone');
  for (const b of await touch.page.locator('#study button:visible').all()) {
    const r = await b.boundingBox();
    assert.ok(r.height >= 44 && r.x >= 0 && r.x + r.width <= 390, `${await b.textContent()}: ${JSON.stringify(r)}`);
  }
  assert.ok(await touch.page.evaluate(() => document.documentElement.scrollWidth <= 390), 'the page is wider than the phone');
  assertClean(touch.seen, server.url);
  await touch.context.close();
});
