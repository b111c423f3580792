// The page in a real browser: Debian's Chromium, the page served on 127.0.0.1.
// The native snapshot tool ($KOOPWIND_SNAPSHOT, default build/koopwind_snapshot)
// gives the display that the core presents at a device time; the page must show
// exactly that.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  assertClean, canvasPixels, difference, lcd, nativeDisplays, openPage, serveAndLaunch, site, status, waitFor,
} from './browser.mjs';

const mono = { ground: [255, 255, 255], ink: [0, 0, 0] };

let server, browser;
serveAndLaunch((s, b) => { server = s; browser = b; });

test('the canvas shows what the native core presents at the same device times', async () => {
  const scenes = [
    [2.5, 'three title glyphs'], [12.5, 'the flash'], [17, 'a fan of lines'],
    [38.5, 'the honeycomb, four cells filled'], [42.5, 'the honeycomb, five cells filled'],
    [47, 'the wave being traced'], [62, 'the maze'], [75, 'rows of ones over the maze'],
    [80, 'the photograph'], [90, 'the closing picture'],
  ];
  const times = scenes.map(([t]) => t);
  const native = nativeDisplays(times);
  assert.equal(native.length, times.length);

  const { page, context, seen } = await openPage(browser, server.url + '?speed=10&clock=1000', { pauseAt: times });
  for (let i = 0; i < scenes.length; i++) {
    const [t, what] = scenes[i];
    await waitFor(page, (t) => window.koopwind.state === 'paused' && window.koopwind.deviceSeconds >= t, t);
    const s = await status(page);
    assert.ok(Math.abs(s.deviceSeconds - native[i].seconds) < 1e-6,
      `${what}: paused at ${s.deviceSeconds} s, the native core at ${native[i].seconds} s`);
    const pixels = await canvasPixels(page);
    const want = native[i].bits;
    const same = pixels.every((p, j) => p.join() === (want[j] ? lcd.ink : lcd.ground).join());
    assert.ok(same, `${what} (${t} s) differs from the native display:\n${difference(pixels, want, lcd)}`);
    assert.ok(want.some((b) => b) && want.some((b) => !b), `${what}: a screen of one colour proves little`);
    await page.keyboard.press('F5');  // resume
    await waitFor(page, () => window.koopwind.state === 'playing');
  }
  assertClean(seen, server.url);
  await context.close();
});

test('a key ends the final wait with its character code, and the show plays again', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?speed=max&clock=1000');
  // Keys as the page gives them to the show: as typed, or the window's codes.
  const keys = [['q', 113], ['Shift+KeyA', 65], ['Control+KeyC', 3], ['Escape', 27], ['Space', 32], ['Enter', 13]];
  for (let i = 0; i < keys.length; i++) {
    const [key, code] = keys[i];
    await waitFor(page, (n) => window.koopwind.plays === n && window.koopwind.deviceSeconds > 96, i + 1);
    assert.equal((await status(page)).state, 'playing');
    await page.keyboard.press(key);
    await waitFor(page, () => window.koopwind.state === 'ended');
    const s = await status(page);
    assert.equal(s.endCode, code, key);
    assert.match(s.message, /The show has ended/);
    assert.match(s.message, /Press Enter or Play again/);
    assert.equal(await page.isVisible('#again'), true);
    if (i % 2) await page.click('#again');
    else await page.keyboard.press('Enter');
  }
  assertClean(seen, server.url);
  await context.close();
});

test("the player's keys seek, change the speed, stop the show and show their notices and help", async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000');
  await waitFor(page, () => window.koopwind.frames > 0);

  // The keys are bound by the program's own table, the window's and the terminal's.
  const bound = Object.entries((await status(page)).bindings)
    .map(([key, b]) => key + ' ' + b.what + (b.request ? ' ' + b.request : '')).sort();
  assert.deepEqual(bound, [
    'down request slower', 'end request closing', 'f1 help', 'f10 quit', 'f11 fullscreen', 'f12 screenshot', 'f2 study',
    'f5 request pause', 'f6 request step', 'f9 record', 'home request restart', 'left request back',
    'page_down request next_scene', 'page_up request previous_scene', 'right request forward', 'shift+f6 request step_back', 'up request faster',
  ]);
  await page.keyboard.press('F9');  // the program's recording key: the page says where recording is
  await waitFor(page, () => /records nothing/.test(window.koopwind.notice));

  await page.keyboard.press('F1');
  assert.equal(await page.isVisible('#help'), true);
  const help = await page.textContent('#help-keys');
  for (const words of ['F5', 'pause', 'PgUp', 'scene', 'F12', 'screenshot', 'F10', 'stop the show now'])
    assert.ok(help.includes(words), words + ' in ' + help);
  assert.ok(!help.includes('F9'), 'the page records nothing');
  await waitFor(page, () => /\d:\d\d\.\d \/ 1:36/.test(document.getElementById('help-status').textContent));
  await page.keyboard.press('F1');
  assert.equal(await page.isVisible('#help'), false);

  await page.keyboard.press('PageDown');  // the credits
  await waitFor(page, () => /scene: /.test(window.koopwind.notice));
  assert.equal(await page.isVisible('#notice'), true);
  // Where the person looks, but off the LCD and its bezel (and so off any screenshot).
  const noticeBox = await page.locator('#notice').boundingBox(), bezelBox = await page.locator('#bezel').boundingBox();
  assert.ok(noticeBox.y >= bezelBox.y + bezelBox.height, `the notice ${JSON.stringify(noticeBox)} lies on the bezel`);
  await page.keyboard.press('ArrowUp');
  await waitFor(page, () => /2x/.test(window.koopwind.notice));
  await page.keyboard.press('End');  // the closing picture: the show waits for its key
  await waitFor(page, () => window.koopwind.deviceSeconds > 96);
  await page.keyboard.press('Home');  // and back to the start, silently played again
  await waitFor(page, () => window.koopwind.deviceSeconds < 5 && /from the start/.test(window.koopwind.notice));
  assert.equal((await status(page)).state, 'playing');
  await page.keyboard.press('F10');
  await waitFor(page, () => window.koopwind.state === 'ended');
  const s = await status(page);
  assert.equal(s.endCode, -1);
  assert.match(s.message, /stopped \(F10\)/);
  assertClean(seen, server.url);
  await context.close();
});

// The seek bar is a slider over the whole show with the scenes as chapters: a
// click on each scene's mark goes to that scene's start, a drag to where it is
// let go, the keys move it as they move the show (its value spoken with the
// scene), and a tap on a phone seeks as a click does.
test('the seek bar seeks to each scene by mouse, by keyboard and by touch', async () => {
  const markX = async (page, at) => {
    const box = await page.locator('#seek').boundingBox();
    const max = await page.evaluate(() => +document.getElementById('seek').max);
    return { x: box.x + 9 + (box.width - 18) * at / max + 1, y: box.y + box.height / 2, box, max };
  };
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000');
  await waitFor(page, () => window.koopwind.chapters && window.koopwind.frames > 2);
  await page.keyboard.press('F5');
  await waitFor(page, () => window.koopwind.state === 'paused');
  const { chapters } = await status(page);
  assert.deepEqual(chapters.map((c) => c.name),
    ['title', 'credits', 'flash', 'fans', 'honeycomb', 'wave', 'maze', 'ones', 'photo', 'closing']);
  assert.equal(await page.locator('#marks span').count(), 9, 'a mark for each scene after the first');
  // From the end back, so that no press falls on the slider's thumb.
  for (const c of [...chapters].reverse()) {
    const { x, y } = await markX(page, c.at);
    await page.mouse.click(x, y);
    await waitFor(page, (name) => window.koopwind.scene === name && /^at /.test(window.koopwind.notice), c.name);
    const s = await status(page);
    assert.ok(Math.abs(s.shownSeconds - c.at) < 0.02, `${c.name}: at ${s.shownSeconds}, its start is ${c.at}`);
    assert.equal(s.state, 'paused', 'a seek from the bar keeps the pause');
  }
  // A drag: down at the title, let go at a minute.
  const from = await markX(page, 2), to = await markX(page, 60.5);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, from.y, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
  await waitFor(page, () => Math.abs(window.koopwind.shownSeconds - 60.5) < 0.3);
  // The keyboard: the slider takes the focus, the player's keys move it.
  await page.locator('#seek').focus();
  await page.keyboard.press('Home');
  await waitFor(page, () => window.koopwind.shownSeconds === 0);
  await page.keyboard.press('PageDown');
  await waitFor(page, () => window.koopwind.scene === 'credits');
  await page.keyboard.press('ArrowRight');
  await waitFor(page, () => window.koopwind.shownSeconds > 12);
  await waitFor(page, () => /^0:13\.0 of 1:36\.3, scene flash$/.test(document.getElementById('seek').getAttribute('aria-valuetext')));
  assert.match(await page.locator('#seek-tip').innerText(), /^flash\s+0:12\.0$/, 'the focused bar names its scene');
  await page.keyboard.press('End');
  await waitFor(page, () => window.koopwind.scene === 'closing');
  assertClean(seen, server.url);
  await context.close();

  const phone = await openPage(browser, server.url + '?clock=1000',
    { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
  await waitFor(phone.page, () => window.koopwind.chapters && window.koopwind.frames > 2);
  for (const c of chapters.filter((c) => ['wave', 'photo'].includes(c.name))) {
    const { x, y } = await markX(phone.page, c.at);
    await phone.page.touchscreen.tap(x, y);
    await waitFor(phone.page, (name) => window.koopwind.scene === name, c.name);
  }
  assertClean(phone.seen, server.url);
  await phone.context.close();
});

test('a key given in the address ends the show at its final wait by itself', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?speed=max&key=x');
  await waitFor(page, () => window.koopwind.state === 'ended');
  const s = await status(page);
  assert.equal(s.endCode, 120);
  assert.ok(s.deviceSeconds > 96);
  assertClean(seen, server.url);
  await context.close();
});

test('start and until in the address play a part of the show, as on the command line', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?start=ones&until=1:15&speed=4&clock=1000');
  await waitFor(page, () => window.koopwind.frames > 0);
  const first = await status(page);
  assert.ok(first.shownSeconds > 65 && first.shownSeconds < 75, 'the first frame at ' + first.shownSeconds + ' s');
  await waitFor(page, () => window.koopwind.state === 'ended');
  const s = await status(page);
  assert.equal(s.endCode, -1);
  assert.match(s.message, /^The show has ended at 1:15\.0, as until asked\. Press Enter/);
  await page.keyboard.press('Enter');  // plays the same part again
  await waitFor(page, () => window.koopwind.plays === 2 && window.koopwind.state === 'playing');
  assert.ok((await status(page)).shownSeconds > 65);
  assertClean(seen, server.url);
  await context.close();

  // An end before the start's scene is known only once the scenes are mapped.
  const early = await openPage(browser, server.url + '?start=honeycomb&until=20&clock=1000');
  await waitFor(early.page, () => window.koopwind.state === 'refused');
  assert.match(await early.page.textContent('#message'),
    /^koopwind: until 20 does not come after start honeycomb \(at 0:\d\d\.\d\)\. The page takes/);
  assertClean(early.seen, server.url);
  await early.context.close();
});

test('pause holds device time until it is lifted, by key and by button', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?speed=4&clock=1000');
  for (const how of ['button', 'key']) {
    await waitFor(page, () => window.koopwind.state === 'playing' && window.koopwind.deviceSeconds > 1);
    if (how === 'button') await page.click('#pause');
    else await page.keyboard.press('F5');
    await waitFor(page, () => window.koopwind.state === 'paused');
    assert.equal(await page.textContent('#pause'), 'Resume');
    assert.equal(await page.isVisible('#mark'), true);
    const held = await status(page);
    await page.waitForTimeout(800);
    const later = await status(page);
    assert.equal(later.deviceSeconds, held.deviceSeconds, how);
    assert.equal(later.frames, held.frames, how);
    if (how === 'button') await page.click('#pause');
    else await page.keyboard.press('F5');
    await waitFor(page, (t) => window.koopwind.deviceSeconds > t + 0.5, held.deviceSeconds);
    assert.equal((await status(page)).state, 'playing');
  }
  assertClean(seen, server.url);
  await context.close();
});

test('a bad option in the address shows its message instead of playing', async () => {
  const cases = [
    ['?speed=fast', "speed takes a number from 0.001 to 1000000, or max; got 'fast'"],
    ['?colors=green', "colors takes lcd or mono; got 'green'"],
    ['?key=qq', "key takes a single-byte character; got 'qq'"],
    ['?key=%C3%A9', "key takes a single-byte character; got 'é', which is 2 bytes"],
    ['?colors=mono%00', "colors takes lcd or mono; got 'mono\\x00'; did you mean 'mono'?"],
    ['?clock=-1', "clock takes a whole number from 0 to 1099511627776; got '-1'"],
    ['?display=window', "the page has no option 'display'"],
    ['?speed=2&speed=3', 'speed is given more than once'],
    ['?start=soon', 'start takes a device time in seconds (65, 65.5) or minutes and seconds (1:05), or a scene: ' +
      'title, credits, flash, fans, honeycomb, wave, maze, ones, photo, closing; got \'soon\''],
  ];
  for (const [query, message] of cases) {
    const { page, context, seen } = await openPage(browser, server.url + query);
    await waitFor(page, () => window.koopwind.state === 'refused');
    const text = await page.textContent('#message');
    assert.ok(text.startsWith('koopwind: ' + message + (message.endsWith('?') ? ' ' : '.')), query + ': ' + text);
    assert.match(text, /The page takes \?speed=/);
    assert.equal(await page.isVisible('#lcd'), false, query);
    assert.equal((await status(page)).frames, 0, query);
    assertClean(seen, server.url);
    await context.close();
  }
});

test('mono shows black on white; the screenshot is the display as a PNG', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?colors=mono&clock=1000&speed=4&record-scale=2',
    { pauseAt: [2.5] });
  await waitFor(page, () => window.koopwind.state === 'paused');
  const pixels = await canvasPixels(page);
  const kinds = new Set(pixels.map((p) => p.join()));
  assert.deepEqual([...kinds].sort(), [mono.ground.join(), mono.ink.join()].sort());

  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('F12')]);
  assert.match(download.suggestedFilename(), /^koopwind-\d{8}-\d{6}\.png$/);
  await waitFor(page, (name) => window.koopwind.notice.includes('saved ' + name), download.suggestedFilename());
  const png = readFileSync(await download.path());
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.readUInt32BE(16), 256);  // width: 128 at record-scale 2
  assert.equal(png.readUInt32BE(20), 128);
  assertClean(seen, server.url);
  await context.close();
});

test('the LCD keeps whole screen pixels per LCD pixel and fits the window', async () => {
  for (const [width, height] of [[900, 600], [333, 500], [1920, 1080]]) {
    const { page, context } = await openPage(browser, server.url + '?clock=1000', { viewport: { width, height } });
    await waitFor(page, () => window.koopwind.frames > 0);
    const box = await page.locator('#bezel').boundingBox();
    const lcdBox = await page.locator('#lcd').boundingBox();
    assert.ok(Number.isInteger(lcdBox.width / 128) && lcdBox.width / 128 >= 1, `${width}x${height}: ${lcdBox.width}`);
    assert.equal(lcdBox.height * 2, lcdBox.width);
    assert.ok(box.x >= 0 && box.x + box.width <= width && box.y >= 0 && box.y + box.height <= height,
      `${width}x${height}: the bezel ${JSON.stringify(box)} leaves the window`);
    await context.close();
  }
});

test('opened as a file, with no server, the page plays to the closing picture', async () => {
  const url = pathToFileURL(join(site, 'index.html')).href;
  const { page, context, seen } = await openPage(browser, url + '?speed=max&clock=1000');
  await waitFor(page, () => window.koopwind.keyWait);
  const s = await status(page);
  assert.equal(s.scene, 'closing', 'the page waits for its key elsewhere than at the closing picture');
  assert.ok(s.frames > 1);
  assertClean(seen, url.split('?')[0]);
  await context.close();
});

test('without scripts the page says what it needs and shows no button that would do nothing', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(server.url);
  const notice = page.locator('noscript');
  assert.ok(await notice.isVisible(), 'the page does not say what it needs');
  assert.equal(await notice.textContent(), 'The show needs JavaScript and WebAssembly.');
  const shown = await page.locator('button, input, canvas').evaluateAll((all) => all.filter((e) => e.checkVisibility()).map((e) => e.id || e.textContent));
  assert.deepEqual(shown, [], 'without scripts the page shows controls that do nothing');
  await context.close();
});

test('where the browser lacks a newer way to unpack the page, it plays the older way or says why not', async () => {
  const cases = [
    { lacks: 'Uint8Array.fromBase64 (a data: URL decodes the module)', remove: () => { delete Uint8Array.fromBase64; } },
    { lacks: 'WebAssembly.compileStreaming', remove: () => { delete WebAssembly.compileStreaming; } },
    { lacks: 'DecompressionStream', remove: () => { delete window.DecompressionStream; },
      says: /cannot unpack the page \(it has no DecompressionStream\)/ },
  ];
  for (const c of cases) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(c.remove);
    await page.goto(server.url + '?clock=1000');
    await waitFor(page, () => window.koopwind.state === 'failed' || window.koopwind.scene === 'title');
    const s = await status(page);
    if (c.says) assert.match(s.message, c.says, `without ${c.lacks}`);
    else assert.equal(s.state, 'playing', `without ${c.lacks} the page does not play; it says: ${s.message}`);
    await context.close();
  }
});
