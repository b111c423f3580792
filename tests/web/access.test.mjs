// The page for everyone, in Debian's Chromium: the LCD as large as the screen
// allows, from a phone to a large desktop; by touch on a phone (portrait and
// landscape), by keyboard alone, read by a screen reader's rules (axe-core, as
// pinned in package-lock.json), and with nothing moving when a notice or the end
// message comes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import {
  assertClean, canvasPixels, difference, lcd, nativeDisplays, openPage, serveAndLaunch, status, waitFor,
} from './browser.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const phones = [
  ['portrait', { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 }],
  ['landscape', { viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 }],
];

let server, browser;
serveAndLaunch((s, b) => { server = s; browser = b; });

// axe-core's verdict on the page as it stands: no violation; what it could not
// decide (its "incomplete") is named, so that a new one is looked at.
async function assertAccessible(page, state, t) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations', 'incomplete'] }));
  const said = (rules) => rules.map((r) => r.id + ' at ' + r.nodes.map((n) => n.target.join(' ')).join(', ')).join('; ');
  assert.deepEqual(result.violations.map((r) => r.id), [], state + ': ' + said(result.violations));
  assert.deepEqual(result.incomplete.map((r) => r.id), [], state + ', undecided: ' + said(result.incomplete));
  assert.ok(result.passes.length > 15, `${state}: axe ran only ${result.passes.length} rules`);
  t.diagnostic(`${state}: ${result.passes.length} rules passed`);
}

test('axe-core finds nothing wrong playing, paused, with the help open, ended, refused and on a phone', async (t) => {
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000');
  await waitFor(page, () => window.koopwind.frames > 10);
  await assertAccessible(page, 'playing', t);
  await page.keyboard.press('F5');
  await waitFor(page, () => window.koopwind.state === 'paused' && /paused at/.test(window.koopwind.notice));
  await assertAccessible(page, 'paused', t);
  await page.keyboard.press('F1');
  await assertAccessible(page, 'help open', t);
  await page.keyboard.press('Escape');  // closes the help, and is not the show's
  assert.equal(await page.isVisible('#help'), false);
  await page.keyboard.press('F10');
  await waitFor(page, () => window.koopwind.state === 'ended');
  await assertAccessible(page, 'ended', t);
  assertClean(seen, server.url);
  await context.close();

  const bad = await openPage(browser, server.url + '?speed=fast');
  await waitFor(bad.page, () => window.koopwind.state === 'refused');
  await assertAccessible(bad.page, 'bad option', t);
  await bad.context.close();

  for (const [name, device] of phones) {
    const p = await openPage(browser, server.url + '?clock=1000', device);
    await waitFor(p.page, () => window.koopwind.frames > 10);
    await assertAccessible(p.page, 'phone ' + name, t);
    await p.context.close();
  }
});

// What of the player's parts in the page's flow (the bezel, the bar, the
// notice's two lines, the message's) lies off the player's area and the screen,
// or has lost some of its height to the LCD (against its height beside a small
// LCD), as the page stands; with `scale`, as it would stand with the LCD at that
// scale (device pixels a pixel of LCD) on the thinnest bezel the page keeps, 3
// CSS pixels. Says which part and where; '' when all are whole and on the screen.
function offScreen(page, scale) {
  return page.evaluate((k) => {
    const ratio = window.devicePixelRatio || 1, lcd = document.getElementById('lcd'), bezel = document.getElementById('bezel');
    const parts = ['bezel', 'bar', 'notice', 'message'].map((id) => document.getElementById(id))
      .filter((e) => e.offsetParent && getComputedStyle(e).position !== 'absolute');
    const layOut = (scale, padding) => {
      lcd.style.width = (128 * scale) / ratio + 'px';
      lcd.style.height = (64 * scale) / ratio + 'px';
      bezel.style.padding = padding;
    };
    const own = [lcd.style.width, lcd.style.height, bezel.style.padding];
    layOut(ratio, '3px');
    const heights = parts.map((e) => e.getBoundingClientRect().height);
    if (k) {
      layOut(k, '3px');
    } else {
      [lcd.style.width, lcd.style.height, bezel.style.padding] = own;
    }
    const main = document.querySelector('main'), inside = getComputedStyle(main), box = main.getBoundingClientRect();
    const area = { left: Math.max(0, box.left), right: Math.min(innerWidth, box.right),
      top: Math.max(0, box.top + parseFloat(inside.paddingTop)),
      bottom: Math.min(innerHeight, box.bottom - parseFloat(inside.paddingBottom)) };
    const off = [];
    parts.forEach((e, i) => {
      const r = e.getBoundingClientRect(), at = `#${e.id} at ${r.left.toFixed(1)}..${r.right.toFixed(1)} x ${r.top.toFixed(1)}..${r.bottom.toFixed(1)}`;
      if (r.left < area.left - 0.5 || r.right > area.right + 0.5 || r.top < area.top - 0.5 || r.bottom > area.bottom + 0.5)
        off.push(at + ` outside the player's area ${JSON.stringify(area)}`);
      else if (r.height < heights[i] - 0.5)
        off.push(at + ` squeezed from ${heights[i].toFixed(1)} pixels high`);
    });
    return off.join(', ');
  }, scale);
}

// At each size, from a phone upright and on its side to a large desktop, the
// LCD takes the largest whole number of screen pixels a pixel of LCD that keeps
// the bezel, the bar and the notice's lines on the screen: at that scale they
// all are, at one more they would not be, even on the thinnest bezel.
test('the LCD takes the largest whole scale that keeps the bezel and the notice on the screen, on phones and desktops', async (t) => {
  const sizes = [...phones, ...[[1000, 700], [1280, 800], [1920, 1080]].map(([width, height]) =>
    [`${width} x ${height}`, { viewport: { width, height }, deviceScaleFactor: 1 }])];
  for (const [name, device] of sizes) {
    const { page, context, seen } = await openPage(browser, server.url + '?clock=1000', device);
    // Laid out for good once the first frame is shown and the scenes are on the seek bar.
    await waitFor(page, () => window.koopwind.frames > 0 && !document.getElementById('seek').disabled);
    const { width, height } = device.viewport, ratio = device.deviceScaleFactor;
    const k = (await status(page)).scale;  // screen pixels a pixel of LCD
    t.diagnostic(`${name}: scale ${k}`);
    const lcdBox = await page.locator('#lcd').boundingBox(), bezelBox = await page.locator('#bezel').boundingBox();
    assert.ok(Math.abs(lcdBox.width * ratio - 128 * k) < 0.5 && Math.abs(lcdBox.height * ratio - 64 * k) < 0.5,
      `${name}: the LCD is ${lcdBox.width} x ${lcdBox.height} at scale ${k}`);
    assert.ok(bezelBox.width - lcdBox.width >= 2 * 3 - 0.5 && bezelBox.height - lcdBox.height >= 2 * 3 - 0.5,
      `${name}: the bezel ${JSON.stringify(bezelBox)} is thinner than 3 pixels around the LCD`);
    assert.ok(await page.evaluate((w) => document.documentElement.scrollWidth <= w, width), name + ': the page is wider');
    // Every button a finger's size, and the bar's buttons on the screen.
    for (const b of await page.locator('#bar button:visible').all()) {
      const box = await b.boundingBox(), what = await b.textContent();
      assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${what} is ${box.width} x ${box.height}`);
      assert.ok(box.x >= 0 && box.x + box.width <= width && box.y + box.height <= height, `${name}: ${what} off the screen`);
    }
    assert.equal(await offScreen(page, 0), '', `${name}: at scale ${k}`);
    assert.notEqual(await offScreen(page, k + 1), '',
      `${name}: the LCD at scale ${k} could be a step larger: at ${k + 1} the bezel, the bar and the notice fit too`);
    if (name === 'portrait') assert.equal(lcdBox.width, 384, 'three CSS pixels a pixel of LCD on a 390-pixel-wide phone');
    assertClean(seen, server.url);
    await context.close();
  }
});

test("on a phone a tap on the LCD shows or hides the bar and gives the show nothing; each button does its key's work", async () => {
  const paused = { pauseAt: [42.5] }, query = server.url + '?clock=1000&speed=8';
  const [native] = nativeDisplays([42.5]);
  for (const [name, device] of phones) {
    // The same show on a desktop, driven by the keys, beside the phone's.
    const keys = await openPage(browser, query, paused);
    const { page, context, seen } = await openPage(browser, query, { ...device, ...paused });
    for (const p of [page, keys.page]) {
      await waitFor(p, () => window.koopwind.state === 'paused');
      const pixels = await canvasPixels(p);
      assert.ok(Math.abs((await status(p)).deviceSeconds - native.seconds) < 1e-6);
      assert.ok(pixels.every((c, j) => c.join() === (native.bits[j] ? lcd.ink : lcd.ground).join()),
        `${name}: paused, not the native display:\n${difference(pixels, native.bits, lcd)}`);
    }
    const barShown = () => page.evaluate(() => getComputedStyle(document.getElementById('bar')).visibility === 'visible');
    assert.equal(await barShown(), true, name);
    await page.tap('#lcd');
    assert.equal(await barShown(), false, name + ': a tap hides the bar');
    await page.tap('#lcd');
    assert.equal(await barShown(), true, name + ': a tap shows it');

    // Each button and its key, paused: the same device time, the same display.
    // (From the start on: where a pause falls inside a sleep depends on the
    // real time, and so a seek from there.)
    const steps = [['restart', 'Home'], ['forward', 'ArrowRight'], ['next_scene', 'PageDown'], ['forward', 'ArrowRight'],
      ['back', 'ArrowLeft'], ['next_scene', 'PageDown'], ['next_scene', 'PageDown'], ['previous_scene', 'PageUp'],
      ['faster', 'ArrowUp'], ['slower', 'ArrowDown'], ['slower', 'ArrowDown']];
    for (const [request, key] of steps) {
      const before = (await status(page)).notice;
      await page.tap(`[data-request=${request}]`);
      await keys.page.keyboard.press(key);
      for (const p of [page, keys.page]) await waitFor(p, (n) => window.koopwind.notice !== n, before);
      await page.waitForTimeout(100);
      const tapped = await status(page), pressed = await status(keys.page);
      assert.equal(tapped.state, 'paused', `${name}: ${request} keeps the pause`);
      assert.equal(tapped.notice, pressed.notice, `${name}: ${request}`);
      assert.equal(tapped.deviceSeconds, pressed.deviceSeconds, `${name}: ${request}`);
      assert.deepEqual(await canvasPixels(page), await canvasPixels(keys.page), `${name}: ${request} shows another display`);
    }
    assert.equal((await status(page)).notice, 'speed 4x');
    await keys.context.close();

    // Play and pause.
    await page.tap('#pause');
    await waitFor(page, () => window.koopwind.state === 'playing');
    assert.equal(await page.textContent('#pause'), 'Pause');
    const playing = await status(page);
    await waitFor(page, (t) => window.koopwind.deviceSeconds > t + 1, playing.deviceSeconds);
    await page.tap('#pause');
    await waitFor(page, () => window.koopwind.state === 'paused');
    assert.equal(await page.textContent('#pause'), 'Resume');

    // The screenshot, at the scale shown on screen and in the LCD's colours.
    const [download] = await Promise.all([page.waitForEvent('download'), page.tap('#screenshot')]);
    const png = readFileSync(await download.path());
    const k = (await status(page)).scale;
    assert.equal(png.readUInt32BE(16), 128 * k, name + ': the screenshot at the scale shown');
    const colours = await page.evaluate(async (data) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + data;
      await image.decode();
      const c = document.createElement('canvas');
      c.width = image.width;
      c.height = image.height;
      const g = c.getContext('2d', { willReadFrequently: true });
      g.drawImage(image, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data, kinds = new Set();
      for (let i = 0; i < d.length; i += 4) kinds.add(d[i] + ',' + d[i + 1] + ',' + d[i + 2]);
      return [...kinds].sort();
    }, png.toString('base64'));
    assert.deepEqual(colours, [lcd.ground.join(), lcd.ink.join()].sort(), name);

    // Fullscreen, the keys' help, and back.
    await page.tap('#fullscreen');
    await waitFor(page, () => document.fullscreenElement === document.querySelector('main'));
    await page.tap('#keys-button');
    assert.equal(await page.isVisible('#help'), true);
    await page.tap('#help-close');
    assert.equal(await page.isVisible('#help'), false);
    await page.tap('#fullscreen');
    await waitFor(page, () => !document.fullscreenElement);

    // Scene by scene to the closing picture, which waits for its key: a tap on
    // the LCD is none, the "Press a key" button is Enter.
    await page.tap('#pause');
    await waitFor(page, () => window.koopwind.state === 'playing');
    while ((await status(page)).scene !== 'closing') {
      const was = (await status(page)).scene;
      await page.tap('[data-request=next_scene]');
      await waitFor(page, (was) => window.koopwind.scene !== was, was);
    }
    await waitFor(page, () => window.koopwind.keyWait);
    await page.tap('#lcd');
    await page.waitForTimeout(200);
    assert.equal((await status(page)).state, 'playing', name + ': a tap on the LCD ended the show');
    await page.tap('#lcd');
    await page.tap('#press');
    await waitFor(page, () => window.koopwind.state === 'ended');
    assert.equal((await status(page)).endCode, 13, name);
    assert.equal(await barShown(), true, name + ': the bar comes back at the end');
    await page.tap('#again');
    await waitFor(page, () => window.koopwind.plays === 2 && window.koopwind.state === 'playing');
    assertClean(seen, server.url);
    await context.close();
  }
});

// The controls that Tab reaches, in the page's order.
const focusOrder = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#lcd, #seek, #bar button')].filter((e) => !e.disabled && e.checkVisibility())
    .map((e) => e.id || e.dataset.request || e.dataset.do || e.textContent));
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return e && e !== document.body ? e.id || e.dataset.request || e.dataset.do || e.textContent : null;
});

test('by keyboard alone: Tab visits every control in order with a ring, never the show; the keys work on the LCD', async () => {
  const { page, context, seen } = await openPage(browser, server.url + '?clock=1000&speed=max');
  await waitFor(page, () => window.koopwind.keyWait);  // the closing picture waits for a key: Tab is none
  const order = await focusOrder(page);
  assert.deepEqual(order, ['lcd', 'seek', 'restart', 'previous_scene', 'back', 'pause', 'forward', 'next_scene',
    'slower', 'faster', 'screenshot', 'fullscreen', 'study-button', 'keys-button', 'press']);
  const visited = [];
  for (let i = 0; i < order.length; i++) {
    await page.keyboard.press('Tab');
    visited.push(await focused(page));
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;
    });
    assert.ok(ring, visited.at(-1) + ' shows no focus ring');
  }
  assert.deepEqual(visited, order);
  const back = [];
  for (let i = 1; i < order.length; i++) {
    await page.keyboard.press('Shift+Tab');
    back.push(await focused(page));
  }
  assert.deepEqual(back, order.slice(0, -1).reverse());
  let s = await status(page);
  assert.equal(s.state, 'playing', 'a Tab reached the show');
  assert.equal(s.keyWait, true);

  // Every button names its key, as bound.
  const shortcuts = await page.evaluate(() =>
    Object.fromEntries([...document.querySelectorAll('#bar button')].map((b) =>
      [b.id || b.dataset.request || b.dataset.do, b.getAttribute('aria-keyshortcuts')])));
  assert.deepEqual(shortcuts, {
    restart: 'Home', previous_scene: 'PageUp', back: 'ArrowLeft', pause: 'F5', again: 'Enter', forward: 'ArrowRight',
    next_scene: 'PageDown', slower: 'ArrowDown', faster: 'ArrowUp', screenshot: 'F12', fullscreen: 'F11',
    'study-button': 'F2', 'keys-button': 'F1', press: 'Enter',
  });

  // Enter and Space on a button press it, and are not the show's.
  await page.focus('#pause');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.koopwind.state === 'paused');
  await page.keyboard.press('Space');
  await waitFor(page, () => window.koopwind.state === 'playing');
  assert.equal((await status(page)).keyWait, true);

  // The LCD focused: the player's keys and the show's, as ever.
  await page.focus('#lcd');
  await page.keyboard.press('ArrowDown');  // from as fast as possible to 1x
  await waitFor(page, () => window.koopwind.notice === 'speed 1x');
  await page.keyboard.press('Home');
  await waitFor(page, () => window.koopwind.deviceSeconds < 5 && !window.koopwind.keyWait);
  await page.keyboard.press('F5');
  await waitFor(page, () => window.koopwind.state === 'paused');
  s = await status(page);
  await page.keyboard.press('ArrowRight');
  await waitFor(page, (t) => Math.abs(window.koopwind.shownSeconds - t - 5) < 0.05, s.shownSeconds);
  await page.keyboard.press('ArrowLeft');
  await waitFor(page, (t) => Math.abs(window.koopwind.shownSeconds - t) < 0.05, s.shownSeconds);
  await page.keyboard.press('F5');
  await page.keyboard.press('End');
  await waitFor(page, () => window.koopwind.keyWait);
  assert.equal(await focused(page), 'lcd');
  await page.keyboard.press('Control+KeyI');  // the show's Tab
  await waitFor(page, () => window.koopwind.state === 'ended');
  assert.equal((await status(page)).endCode, 9);
  assert.equal(await focused(page), 'again', 'the end gives Play again the focus');
  assertClean(seen, server.url);
  await context.close();
});

test('the LCD stays where it is from the first paint, and when a notice and the end message come; a long notice keeps its size and file name', async () => {
  for (const [name, device] of [['desktop', {}], ...phones]) {
    const { page, context, seen } = await openPage(browser, server.url + '?clock=1000', device);
    await waitFor(page, () => window.koopwind.frames > 0);
    await page.waitForTimeout(200);
    // The browser's record of what moved since the page was first painted.
    const moved = await page.evaluate(() => new Promise((done) => {
      new PerformanceObserver((list) => done(list.getEntries().flatMap((e) => e.sources.map((s) => s.node?.id || s.node?.nodeName))))
        .observe({ type: 'layout-shift', buffered: true });
      setTimeout(() => done([]), 500);
    }));
    for (const part of ['bezel', 'screen', 'lcd', 'bar', 'seek-bar'])
      assert.ok(!moved.includes(part), `${name}: the page was painted with the LCD at another size, then moved: ${moved}`);
    const where = () => page.locator('#lcd').boundingBox();
    const first = await where();
    await page.keyboard.press('ArrowUp');
    await waitFor(page, () => window.koopwind.notice === 'speed 2x');
    assert.deepEqual(await where(), first, name + ': a notice moved the LCD');

    const file = 'koopwind-20260101-120000.png';
    await page.evaluate((file) => window.koopwindPage.notice('screenshot saved in /home/someone/with/a/rather/long/' +
      'folder/that/goes/on/and/on/for/longer/than/any/one/line/of/a/phone/let/alone/two/of/them/' + file), file);
    const notice = await page.evaluate(() => {
      const e = document.getElementById('notice');
      return { text: e.textContent, size: parseFloat(getComputedStyle(e).fontSize), fits: e.scrollHeight <= e.clientHeight };
    });
    assert.ok(notice.size >= 14, `${name}: the notice shrinks to ${notice.size} px`);
    assert.ok(notice.fits, `${name}: the notice is cut: ${notice.text}`);
    assert.ok(notice.text.startsWith('screenshot saved in /home/') && notice.text.endsWith('/' + file), name + ': ' + notice.text);
    assert.deepEqual(await where(), first, name + ': a long notice moved the LCD');

    await page.keyboard.press('F10');
    await waitFor(page, () => window.koopwind.state === 'ended');
    assert.deepEqual(await where(), first, name + ': the end message moved the LCD');
    assertClean(seen, server.url);
    await context.close();
  }
});
