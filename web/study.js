// The study of the show in the page (F2, or the bar's Study button): the show
// paused, and beside its display a panel that says how the display came to be.
// The WebAssembly (web/page_study.cpp) traces the whole show when the view
// first opens and holds the place in it, after one call; this script shows the
// place: the display there on the canvas (in the screen's frame or the
// device's), the call and the line of the show's source it came from, the
// calls around it, display memory in hex with the bytes of the last call lit,
// and one pixel (under the pointer, moved with the arrow keys, or chosen by a
// click on its byte) with every call that wrote it, which a filter narrows to a
// step or a routine, each a button to the moment after it. Leaving the view
// plays on from the place.
//
// Nothing here runs before the view opens: the page (web/page.js) calls `open`
// with what it lends the view, and hands it the keys while it is open.
var koopwindStudy = (function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  // How study_move moves the place (web/page_study.cpp).
  const to = { call: 0, forward: 1, back: 2, routineEnd: 3, nextStep: 4 };
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const touch = matchMedia('(hover: none) and (pointer: coarse)');

  let state = 'closed';  // opening, open
  let page = null;       // what the page lends: { pause, closed, notice, status }
  let sources = null;    // the show's source files by name ("show/opening.cpp")
  let place = null;      // the last answer of study_open or study_move
  let device = false;    // the canvas in the device's frame (the screen's turned 180 degrees)
  const pixel = { x: 8, y: 2 };
  let held = false;      // the pixel stays where a click or a key put it
  let cells = null;      // display memory's table cells, by offset
  let shownBytes = null; // what they show
  let lit = [];
  let describing = 0;
  let filter = 'every write';  // the history's filter, by its name
  let bit = 7;                 // the chosen pixel's bit in its byte, for a click on a byte

  const answer = (p) => JSON.parse(UTF8ToString(p));
  const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, '0');
  const element = (tag, text, cls) => {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  };

  // The show's line `line` of `file`, without its indent.
  const sourceLine = (file, line) => ((sources[file] || '').split('\n')[line - 1] || '').trim();

  function showSource(where) {
    const pre = $('study-source');
    pre.textContent = '';
    if (!where) {
      $('study-source-name').textContent = 'No call of the show is under way.';
      return;
    }
    const file = where[0], line = where[1];
    $('study-source-name').textContent = 'From ' + file + ', line ' + line + ':';
    const lines = (sources[file] || '').split('\n');
    for (let n = Math.max(1, line - 3); n <= Math.min(lines.length, line + 3); n++) {
      const text = String(n).padStart(4) + '  ' + lines[n - 1] + '\n';
      pre.append(n === line ? element('mark', text) : text);
    }
  }

  function buildMemory() {
    const table = $('study-memory');
    // Labelled as the window labels them, in hex: columns 0 to F, rows 00 to
    // 3F, byte 40 * column + row.
    const head = table.createTHead().insertRow();
    head.append(element('th', '+'));
    for (let column = 0; column < 16; column++) {
      const th = element('th', hex(column, 1));
      th.scope = 'col';
      head.append(th);
    }
    head.firstChild.scope = 'col';
    const body = table.createTBody();
    cells = [];
    for (let y = 0; y < 64; y++) {
      const row = body.insertRow();
      const th = element('th', hex(y, 2));
      th.scope = 'row';
      row.append(th);
      for (let column = 0; column < 16; column++) {
        const offset = 64 * column + y, cell = row.insertCell();
        cell.addEventListener('click', () => chooseByte(offset));
        cells[offset] = cell;
      }
    }
    shownBytes = new Int16Array(1024).fill(-1);
  }

  function drawMemory() {
    const at = _study_memory(), memory = HEAPU8.subarray(at, at + 1024);
    for (let i = 0; i < 1024; i++)
      if (shownBytes[i] !== memory[i]) cells[i].textContent = hex(shownBytes[i] = memory[i], 2);
    for (const i of lit) cells[i].classList.remove('lit');
    lit = place.lit.filter((i) => i < 1024);
    for (const i of lit) cells[i].classList.add('lit');
    const n = place.lit.length;
    $('study-lit').textContent = n === 0 ? 'The last call wrote no byte.'
      : 'Lit: the ' + (n === 1 ? 'byte' : n + ' bytes') + ' that the last call wrote, ' +
        place.lit.slice(0, 8).map((i) => '1A20:' + hex(i, 4)).join(', ') + (n > 8 ? ' and ' + (n - 8) + ' more.' : '.');
  }

  // The display at the place, in the frame chosen.
  function drawDisplay() {
    const p = _study_picture();
    const rgba = new Uint8ClampedArray(HEAPU8.subarray(p, p + 128 * 64 * 4));
    if (device) new Uint32Array(rgba.buffer).reverse();  // 180 degrees: the last pixel first
    $('lcd').getContext('2d').putImageData(new ImageData(rgba, 128, 64), 0, 0);
  }

  // The chosen pixel marked over the canvas (never on it, so never in a picture).
  function markPixel() {
    const canvas = $('lcd'), mark = $('study-mark');
    const k = canvas.clientWidth / 128;
    const cx = device ? 127 - pixel.x : pixel.x, cy = device ? 63 - pixel.y : pixel.y;
    mark.style.left = canvas.offsetLeft + cx * k + 'px';
    mark.style.top = canvas.offsetTop + cy * k + 'px';
    mark.style.width = mark.style.height = k + 'px';
    for (const c of document.querySelectorAll('#study-memory .at')) c.classList.remove('at');
    if (page.status.offset !== undefined) cells[page.status.offset].classList.add('at');
  }

  // A click on a byte of display memory: the pixel of that byte in the bit
  // column of the pixel chosen before.
  function chooseByte(offset) {
    if (state !== 'open') return;
    const xy = answer(_study_pixel_of_byte(offset, bit));
    if (!xy) return;
    pixel.x = xy[0];
    pixel.y = xy[1];
    held = true;
    describe();
  }

  function describe() {
    describing = 0;
    const first = answer(_study_pixel(pixel.x, pixel.y, 0));
    const chosen = Math.max(0, first.filters.indexOf(filter));
    const d = chosen ? answer(_study_pixel(pixel.x, pixel.y, chosen)) : first;
    $('study-pixel').textContent = d.words + '.';
    const select = $('study-filter');
    select.textContent = '';
    for (const f of d.filters) select.append(element('option', f));
    select.selectedIndex = chosen;
    const list = $('study-history');
    list.textContent = '';
    for (const h of d.history) {
      const item = element('li');
      const go = element('button', h.what, 'history-call');
      go.type = 'button';
      go.title = 'To the moment just after this call';
      go.addEventListener('click', () => move(to.call, h.position));
      item.append(go);
      const road = element('ol', undefined, 'road');
      road.setAttribute('aria-label', 'Its road');
      for (const part of h.road) road.append(element('li', part));
      item.append(road);
      if (h.show) item.append(element('code', h.show[0] + ':' + h.show[1] + '  ' + sourceLine(h.show[0], h.show[1])));
      list.append(item);
    }
    $('study-history-none').hidden = first.history.length > 0;
    bit = d.bit;
    Object.assign(page.status, { pixel: [pixel.x, pixel.y], pixelWords: d.words, history: d.history,
      filters: d.filters, filter: d.filters[chosen], offset: d.offset, bit: d.bit });
    markPixel();
  }

  // Describes the pixel once the browser next draws: a pointer moves faster.
  function describeSoon() {
    if (!describing) describing = requestAnimationFrame(describe);
  }

  function showCalls() {
    const list = $('study-calls');
    const hadFocus = list.contains(document.activeElement);
    list.textContent = '';
    for (const call of place.around) {
      const position = call[0];
      const item = element('li');
      const b = element('button', call[1]);
      b.type = 'button';
      if (position === place.position) b.setAttribute('aria-current', 'true');
      b.addEventListener('click', () => move(to.call, position));
      item.append(b);
      list.append(item);
    }
    const current = list.querySelector('[aria-current]');
    if (hadFocus && current) current.focus();
  }

  function showPlace() {
    const p = place;
    const count = (n) => n.toLocaleString('en');
    $('study-place').textContent = p.position < 0 ? 'At power-on, before the show\'s first call (' + count(p.calls) +
      ' calls in all).' : p.time + ', step ' + p.step + ' (' + p.stepWhat + '): ' + p.words + '.';
    showSource(p.show);
    showCalls();
    drawDisplay();
    drawMemory();
    describe();
    Object.assign(page.status, { position: p.position, calls: p.calls, time: p.time, cycles: p.cycles, call: p.call || '' });
    $('study-back').disabled = p.position < 0;
    $('study-forward').disabled = $('study-routine').disabled = $('study-step').disabled = p.position + 1 >= p.calls;
  }

  function move(how, position) {
    if (state !== 'open') return;
    place = answer(_study_move(how, position || 0));
    showPlace();
  }

  // A pixel chosen by the pointer over the canvas, in the frame shown.
  function pointed(e) {
    const canvas = $('lcd'), k = canvas.clientWidth / 128;
    const cx = Math.min(127, Math.max(0, Math.floor(e.offsetX / k)));
    const cy = Math.min(63, Math.max(0, Math.floor(e.offsetY / k)));
    pixel.x = device ? 127 - cx : cx;
    pixel.y = device ? 63 - cy : cy;
  }

  function wire() {
    const canvas = $('lcd');
    canvas.addEventListener('pointermove', (e) => {
      if (state !== 'open' || held || e.pointerType !== 'mouse') return;
      pointed(e);
      describeSoon();
    });
    canvas.addEventListener('click', (e) => {
      if (state !== 'open') return;
      const was = [pixel.x, pixel.y];
      pointed(e);
      held = !held || was[0] !== pixel.x || was[1] !== pixel.y;
      describe();
    });
    $('study-back').addEventListener('click', () => move(to.back));
    $('study-forward').addEventListener('click', () => move(to.forward));
    $('study-routine').addEventListener('click', () => move(to.routineEnd));
    $('study-step').addEventListener('click', () => move(to.nextStep));
    $('study-frame').addEventListener('click', () => {
      device = !device;
      $('study-frame').setAttribute('aria-pressed', String(device));
      page.status.frame = device ? 'device' : 'screen';
      drawDisplay();
      markPixel();
    });
    $('study-leave').addEventListener('click', () => leave());
    // The history's filter is made here, as the view first opens: with a
    // <select> in it, the page has the browser go over its form controls once
    // it is read (for filling them in), laying the page out before the first
    // frame is painted.
    const filterBox = element('select');
    filterBox.id = 'study-filter';
    $('study-filter-line').append(filterBox);
    filterBox.addEventListener('change', (e) => {
      filter = e.target.value;
      describe();
    });
  }

  async function open(lent) {
    if (state !== 'closed') return;
    state = 'opening';
    page = lent;
    if (!cells) {
      buildMemory();
      wire();
    }
    $('study-place').textContent = 'Tracing the show\u2026';
    $('study-hint').textContent = touch.matches ? 'Tap one on the display.'
      : 'Point at one on the display (a click holds it) or move it with the arrow keys (Shift: 8 at a time).';
    page.status.open = true;
    if (!sources) sources = JSON.parse(new TextDecoder().decode(await koopwindUnpack('koopwind-sources')));
    if (state === 'opening') await page.pause();
    if (state !== 'opening') return;  // left again, or the show ended, meanwhile
    // The panel shows what it is doing before the trace takes the page for a moment.
    await new Promise((done) => setTimeout(done, 0));
    const t0 = performance.now();
    place = answer(_study_open());
    page.status.traceMs = performance.now() - t0;
    state = 'open';
    showPlace();
    page.notice(touch.matches ? 'the study: tap a pixel; Play on plays on from here'
      : 'the study: F7 a call, Shift+F7 back, the arrows a pixel, F2 plays on from here');
  }

  // Leaves the view, and the show plays on from the place; `playOn` is false
  // when the show has ended.
  function leave(playOn = true) {
    if (state === 'closed') return;
    const was = state;
    state = 'closed';
    page.status.open = false;
    if (describing) cancelAnimationFrame(describing);
    describing = 0;
    page.closed(was === 'open', playOn);
  }

  // The view's keys while it is open; false for a key that it leaves to the page.
  function key(e) {
    if (state !== 'open' || e.altKey || e.ctrlKey || e.metaKey) return false;
    if (e.key === 'F7') {
      move(e.shiftKey ? to.back : to.forward);
      return true;
    }
    if (e.key === 'Escape') {
      if (!e.repeat) leave();
      return true;
    }
    if (!Object.prototype.hasOwnProperty.call(arrows, e.key)) return false;
    // In the device's frame the canvas is turned: a step to the right is one to
    // the left on the screen.
    const n = (e.shiftKey ? 8 : 1) * (device ? -1 : 1);
    pixel.x = Math.min(127, Math.max(0, pixel.x + n * arrows[e.key][0]));
    pixel.y = Math.min(63, Math.max(0, pixel.y + n * arrows[e.key][1]));
    held = true;
    describe();
    return true;
  }

  return {
    open: open,
    leave: leave,
    key: key,
    isOpen: () => state !== 'closed',
    fitted: () => { if (state === 'open') markPixel(); },
  };
})();
