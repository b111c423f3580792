// The page's side of the browser host (web/page_host.cpp calls these): draws the
// display into the canvas, gathers keys and the player bar's buttons (or taps)
// for the show's waits, and says how the show stands, to the eye and to screen
// readers. The canvas holds the LCD's 128 x 64 pixels as they are; CSS scales it
// by a whole number of screen pixels, crisp, to fit the page.
//
// window.koopwind tells scripts how the show stands (state, deviceSeconds,
// shownSeconds, keyWait, scene, scale, frames, firstFrameMs, plays, endCode,
// message, notice, bindings, and study: how the study of the show stands, see
// web/study.js); window.koopwindPauseAt, set before the page loads, is a list of
// device times in seconds at which the device pauses itself.
var koopwindPage = (function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const has = (table, key) => Object.prototype.hasOwnProperty.call(table, key);
  const canvas = $('lcd');
  const context = canvas.getContext('2d');
  const main = document.querySelector('main');
  const bar = $('bar');
  const bezelPixels = 4;  // LCD pixels of frame on each side, as in the window
  const thinnestBezel = 3;  // CSS pixels: what a narrow screen keeps of it

  const status = (window.koopwind = {
    state: 'loading',  // playing, paused, ended, refused or failed
    deviceSeconds: 0,    // device time: in a sleep, the sleep's end at once
    shownSeconds: 0,     // the device time that the display shows now
    keyWait: false,      // the show waits in its final key wait
    scene: '',           // the scene on view
    scale: 0,            // the screen's pixels a pixel of LCD
    frames: 0,
    firstFrameMs: null,  // from the start of the page's loading to the first frame drawn into the canvas
    plays: 0,            // times the show has started
    endCode: null,       // the key that ended the show; -1 when it was stopped
    message: '',
    notice: '',          // the player's last notice
    study: { open: false },
  });

  // What the page hands the core for the show's next wait, in order: events in
  // the core's own shape, { kind, value, at }, as every host's are.
  const events = [];
  let wakeUp = null;
  let timer = 0;
  let pauses = (Array.isArray(window.koopwindPauseAt) ? window.koopwindPauseAt.slice() : [])
    .filter((t) => typeof t === 'number' && t >= 0)
    .sort((a, b) => a - b);
  let fixedScale = 0;
  let shotScale = 0;        // 0: the scale shown on screen
  // The core's numbers for its events' kinds, the player's requests and the
  // reasons for an end, by name (web/page_host.cpp hands the names over).
  let kinds = {}, requests = {}, ends = {};
  let bindings = {};        // the player's keys (web/keys.js), as the host binds them
  let noticeTimer = 0;
  const noticeMs = 3000;  // as long as the window shows one
  let where = '';
  // The seek bar (#seek): the chapters as the host tells them, where a drag
  // seeks to, and whether the person holds it (the show does not move it then).
  const seek = $('seek');
  let chapters = [];  // { name, at, cycles }: at in seconds, in the show's order
  let cyclesPerSecond = 8e6;
  let seekAsked = null;  // the bar's seek_to event while the show has not yet taken it
  let seekHeld = false, seekMovedAt = 0;
  let shown = null;        // the show's last frame, as ImageData: what a screenshot takes
  let whenPaused = [];     // the study's wait for the pause it asked for
  // The study's panel beside the LCD, where the window is wide enough; under it otherwise.
  const sideBySide = matchMedia('(orientation: landscape) and (min-width: 760px)');

  // A wait shorter than the browser's shortest timer (nested timers fire after
  // 4 ms at the earliest) only gives the event loop a turn, so that high speeds
  // keep their pace; the pacing then waits again for what is left.
  const turn = new MessageChannel();
  turn.port1.onmessage = () => resolveWait();

  function resolveWait() {
    if (!wakeUp) return;
    const w = wakeUp;
    wakeUp = null;
    clearTimeout(timer);
    w();
  }

  function push(kind, value = 0, at = 0) {
    const e = { kind: kinds[kind], value, at };
    events.push(e);
    resolveWait();
    return e;
  }

  // After the show, the WebAssembly waits until it is asked for again (Enter or
  // Play again); what was gathered for the show before is dropped.
  let again = null, againAsked = false;
  function playAgain() {
    events.length = 0;
    if (!again) {
      againAsked = true;
      return;
    }
    const go = again;
    again = null;
    go();
  }

  function say(text) {
    status.message = text;
    $('message').textContent = text;
    // Over the LCD (a phone on its side) the bar lies under the message.
    bar.style.setProperty('--bar-top', text ? $('message').offsetHeight + 'px' : '0px');
  }

  const showRuns = () => status.state === 'playing' || status.state === 'paused' || status.state === 'loading';

  // The bar's buttons say what they do and, once the player's keys are bound, their key.
  function label(button, text) {
    button.querySelector('.label').textContent = text;
    if (button.dataset.key) button.title = text + ' (' + button.dataset.key + ')';
  }

  function setState(s) {
    status.state = s;
    document.body.dataset.state = s;
    const paused = s === 'paused', ended = s === 'ended';
    label($('pause'), paused ? 'Resume' : 'Pause');
    $('pause').querySelector('use').setAttribute('href', paused ? '#i-play' : '#i-pause');
    $('pause').hidden = ended;
    $('again').hidden = !ended;
    for (const b of bar.querySelectorAll('[data-request], #press, #study-button'))
      b.disabled = s !== 'playing' && s !== 'paused';
    seek.disabled = (s !== 'playing' && s !== 'paused') || !chapters.length;
    $('screenshot').disabled = !status.frames;
    // Ended or paused, the bar stays in sight, as a video's does; playing again,
    // it hides itself anew over the LCD.
    if (ended || paused || (s === 'playing' && !bar.hasAttribute('data-hidden'))) showBar(true);
  }

  // On a phone on its side the bar lies over the LCD: while the show plays it
  // hides itself 3 s after the last touch, as a video player's does.
  const barOverLcd = matchMedia('(pointer: coarse) and (orientation: landscape) and (max-height: 500px)');
  let barTimer = 0;
  function showBar(on) {
    bar.toggleAttribute('data-hidden', !on);
    clearTimeout(barTimer);
    if (on && barOverLcd.matches && status.state === 'playing')
      barTimer = setTimeout(() => showBar(false), 3000);
  }
  document.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch' && !bar.hasAttribute('data-hidden') && e.target !== canvas) showBar(true);
  });

  // The largest whole number of device pixels a pixel of LCD that fits the space
  // that the player's other lines leave (or the scale asked for), given back in
  // CSS pixels. A narrow screen thins the bezel rather than lose a step of scale.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === main;
    const inside = getComputedStyle(main);
    // The heights as laid out, fractions and all: rounded (clientHeight,
    // offsetHeight), they may leave the LCD a pixel that the notice then loses.
    const tall = (e) => e.getBoundingClientRect().height;
    let height = tall(main) - parseFloat(inside.paddingTop) - parseFloat(inside.paddingBottom);
    // (No destructuring in the loops: emscripten's minifier mangles it.)
    for (const e of [bar, $('notice'), $('message')])
      if (e.offsetParent && getComputedStyle(e).position !== 'absolute') height -= tall(e) + (e === bar ? 8 : 6);
    const across = main.clientWidth;
    let w = across * ratio, h = height * ratio;
    const thinnest = thinnestBezel * ratio;
    if (koopwindStudy.isOpen()) {
      if (sideBySide.matches) w -= ($('study').offsetWidth + 36) * ratio;
      else h = Math.min(h, 0.4 * main.clientHeight * ratio);
    }
    let k = Math.floor(Math.min((w - 2 * thinnest) / 128, (h - 2 * thinnest) / 64));
    if (fixedScale && !full) k = fixedScale * Math.round(ratio) || fixedScale;
    k = Math.max(1, k);
    const bezel = Math.max(Math.min(bezelPixels * k, Math.floor((w - 128 * k) / 2), Math.floor((h - 64 * k) / 2)),
      Math.min(thinnest, bezelPixels * k));
    status.scale = k;
    canvas.style.width = (128 * k) / ratio + 'px';
    canvas.style.height = (64 * k) / ratio + 'px';
    $('bezel').style.padding = bezel / ratio + 'px';
    // The PAUSED mark sits on the bezel where there is room for it.
    $('bezel').classList.toggle('wide', bezel / ratio >= 12);
    // (The width read before the sizes are set: read after, it would lay the page out again here.)
    $('seek-bar').style.width = Math.min(across - 24, Math.max(240, (128 * k + 2 * bezel) / ratio)) + 'px';
    document.body.classList.add('fitted');
    koopwindStudy.fitted();
  }

  function request(name) {
    if (showRuns() && has(requests, name)) push('request', requests[name]);
  }

  // The study of the show (web/study.js): the show paused while it is open, the
  // canvas lent to it, and on leaving, the show played on from the study's place.
  const lent = {
    status: status.study,
    notice: (text) => koopwindPage.notice(text),
    pause: () => new Promise((done) => {
      if (status.state === 'paused') return done();
      whenPaused.push(done);
      if (whenPaused.length === 1) request('pause');
    }),
    // The view is closed: with `playOn`, the show plays on, from the study's
    // place when it `studied` one (the host seeks there if it moved).
    closed(studied, playOn) {
      document.body.removeAttribute('data-study');
      const inside = $('study').contains(document.activeElement);
      $('study').hidden = true;
      if (shown) context.putImageData(shown, 0, 0);
      if (playOn) {
        if (studied) {
          // The study's place, where it moved: the show is sought there.
          const at = _study_left_at();
          if (at >= 0) push('seek_to', 0, at);
        }
        if (status.state === 'paused' || whenPaused.length) request('pause');
      }
      whenPaused.splice(0).forEach((done) => done());
      if (inside) $('study-button').focus();
      fit();
    },
  };

  function toggleStudy() {
    if (koopwindStudy.isOpen()) return koopwindStudy.leave();
    if (status.state !== 'playing' && status.state !== 'paused') return;
    const fromBar = bar.contains(document.activeElement);
    document.body.setAttribute('data-study', '');
    $('study').hidden = false;
    fit();
    if (fromBar) $('study-forward').focus();
    koopwindStudy.open(lent).catch((e) => koopwindPage.failed('the study: ' + e));
  }

  // While the help is up, the show's waits are woken four times a second (they
  // then wait again) so that its status line follows the shown time.
  let helpTimer = 0;
  function toggleHelp() {
    const help = $('help');
    if (help.open) return help.close();
    $('help-status').textContent = where;
    help.showModal();
    // Opened at its top, the focus on its heading (not on Close, at its end).
    $('help-title').focus();
    help.scrollTop = 0;
    helpTimer = setInterval(resolveWait, 250);
    resolveWait();
  }
  $('help').addEventListener('close', () => clearInterval(helpTimer));

  function quit() {
    if (showRuns()) push('end', ends.quit);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (main.requestFullscreen) main.requestFullscreen().catch(() => {});
  }

  function stamp() {
    const d = new Date(), two = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
      two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  // The display as the show last presented it (never the study's), at the scale
  // shown on screen (or record-scale), as a PNG download named as the window
  // names its screenshots.
  function screenshot() {
    if (!status.frames) return;
    const frame = document.createElement('canvas');
    frame.width = 128;
    frame.height = 64;
    frame.getContext('2d').putImageData(shown, 0, 0);
    const shot = document.createElement('canvas');
    const k = shotScale || status.scale;
    shot.width = 128 * k;
    shot.height = 64 * k;
    const c = shot.getContext('2d');
    c.imageSmoothingEnabled = false;
    c.drawImage(frame, 0, 0, shot.width, shot.height);
    shot.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = 'koopwind-' + stamp() + '.png';
      a.click();
      koopwindPage.notice('saved ' + a.download + ' (a download)');
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  }

  const actions = {
    help: toggleHelp,
    // While the study is open the show stays where it is.
    request: (a) => (koopwindStudy.isOpen() ? koopwindPage.notice('the study is open: F2 plays on from its place')
      : request(a.request)),
    quit: quit,
    fullscreen: toggleFullscreen,
    screenshot: screenshot,
    // The page writes no recording; the program does.
    record: () => koopwindPage.notice('the page records nothing: koopwind --record show.gif does'),
    study: toggleStudy,
  };

  // Keys reach the show wherever the focus is, but Tab (which moves it, see
  // web/keys.js), Enter and Space on a button (which press it) and Escape in the
  // help (which closes it).
  document.addEventListener('keydown', (e) => {
    const onButton = document.activeElement && document.activeElement.tagName === 'BUTTON';
    if ((e.key === 'Enter' || e.key === ' ') && onButton && !e.altKey) return;
    if (e.key === 'Escape' && $('help').open) return;
    if (koopwindStudy.key(e)) return e.preventDefault();
    if (status.state === 'ended' && e.key === 'Enter' && !e.altKey) {
      e.preventDefault();
      if (!e.repeat) playAgain();
      return;
    }
    const a = koopwindKeys.actionOf(e, bindings);
    if (a.what === 'none') return;
    if (a.what === 'character') {
      if (!showRuns()) return;
      e.preventDefault();
      push('key', a.code);
      return;
    }
    e.preventDefault();
    // Seeking and speed keys repeat while held, the toggles do not.
    if (!e.repeat || a.what === 'request' && a.request !== 'pause') actions[a.what](a);
  });
  for (const b of bar.querySelectorAll('[data-request]'))
    b.addEventListener('click', () => request(b.dataset.request));
  for (const b of bar.querySelectorAll('[data-do]'))
    b.addEventListener('click', () => actions[b.dataset.do]());
  // The key that the closing picture waits for, for those who have no keyboard.
  $('press').addEventListener('click', () => { if (showRuns()) push('key', 13); });
  $('again').addEventListener('click', playAgain);
  $('help-close').addEventListener('click', toggleHelp);
  // A tap on the LCD shows or hides the bar, as on a video; it gives the show
  // nothing. (The pointer's kind is taken as it goes down: not every browser's
  // click says it.)
  let pointer = '';
  canvas.addEventListener('pointerdown', (e) => { pointer = e.pointerType; });
  canvas.addEventListener('click', () => {
    if ((pointer === 'touch' || pointer === 'pen') && !koopwindStudy.isOpen()) showBar(bar.hasAttribute('data-hidden'));
    pointer = '';
  });
  // Where the page cannot go fullscreen (a phone's browser may keep that for
  // videos), it offers no button for it.
  $('fullscreen').hidden = !document.fullscreenEnabled;
  // The LCD is fitted once the show's settings are known, just before its first
  // frame (the one layout a script forces on the way to it), and again whenever
  // the sizes of the page's parts change.
  const resized = new ResizeObserver(fit);
  for (const e of [main, bar, $('notice'), $('message'), $('study')]) resized.observe(e);
  sideBySide.addEventListener('change', fit);
  window.addEventListener('error', (e) => koopwindPage.failed(e.message));
  document.addEventListener('fullscreenchange', fit);
  setState('loading');

  // Device time as the player writes it: 1:05.3.
  function clock(seconds) {
    const tenths = Math.round(seconds * 10), m = Math.floor(tenths / 600), rest = tenths - m * 600;
    return m + ':' + String(Math.floor(rest / 10)).padStart(2, '0') + '.' + (rest % 10);
  }
  function chapterAt(seconds) {
    let on = chapters[0];
    for (const c of chapters) if (c.at <= seconds + 1e-6) on = c;
    return on;
  }
  // Where the bar at `value` seeks: a scene's start when its mark is within 1 %
  // of the show's length, else that time.
  function seekTarget(value) {
    return chapters.find((c) => Math.abs(c.at - value) <= 0.01 * seek.max) || { at: value, cycles: Math.round(value * cyclesPerSecond) };
  }
  // The bar follows the show, but not while the person holds it nor for a
  // moment after it moved (the seek asked for may not have landed yet).
  let lastShown = 0, followTimer = 0;
  function followShow() {
    clearTimeout(followTimer);
    if (!chapters.length || seekHeld) return;
    const wait = seekMovedAt + 400 - performance.now();
    if (wait > 0) return (followTimer = setTimeout(followShow, wait));
    showSeek(Math.min(lastShown, +seek.max));
    if (document.activeElement === seek) tip(+seek.value);
  }
  function showSeek(seconds) {
    seek.value = seconds;
    seek.style.setProperty('--played', (100 * seconds / seek.max) + '%');
    const c = chapterAt(seconds);
    seek.setAttribute('aria-valuetext', clock(seconds) + ' of ' + clock(+seek.max) + (c ? ', scene ' + c.name : ''));
  }
  // The tip over the bar names the scene at `seconds` and where it begins.
  function tip(seconds) {
    const t = $('seek-tip');
    if (seconds === null || !chapters.length) return (t.hidden = true);
    const c = chapterAt(seconds), w = seek.offsetWidth - 18;
    t.textContent = c.name + '  ' + clock(c.at);
    t.style.left = 9 + w * seconds / seek.max + 'px';
    t.hidden = false;
  }
  const valueAt = (x) => {
    const r = seek.getBoundingClientRect();
    return Math.min(1, Math.max(0, (x - r.left - 9) / (r.width - 18))) * seek.max;
  };
  seek.addEventListener('input', () => {
    const to = seekTarget(+seek.value);
    showSeek(to.at);
    seekMovedAt = performance.now();
    if (!showRuns() || koopwindStudy.isOpen()) return;
    // A drag moves the seek asked for until the show takes it.
    if (seekAsked && events.includes(seekAsked)) {
      seekAsked.at = to.cycles;
      resolveWait();
    } else {
      seekAsked = push('seek_to', 0, to.cycles);
    }
  });
  // Held from a press on it to its release (the slider's change says so even
  // where the release falls outside it).
  seek.addEventListener('pointerdown', () => { seekHeld = true; });
  for (const e of ['pointerup', 'pointercancel', 'change', 'lostpointercapture'])
    (e === 'change' || e === 'lostpointercapture' ? seek : document).addEventListener(e, () => {
      seekHeld = false;
      followShow();
    });
  seek.addEventListener('pointermove', (e) => tip(seekTarget(valueAt(e.clientX)).at));
  seek.addEventListener('pointerleave', () => tip(document.activeElement === seek ? +seek.value : null));
  seek.addEventListener('focus', () => tip(+seek.value));
  seek.addEventListener('blur', () => tip(null));

  // A notice that does not fit its two lines loses the middle of its last
  // folder, never the file's name.
  function showNotice(text) {
    const e = $('notice');
    e.textContent = text;
    let folder = null;
    for (const m of text.matchAll(/\S*\//g)) folder = m;
    if (!folder) return;
    const before = text.slice(0, folder.index), dir = folder[0], after = text.slice(folder.index + dir.length);
    for (let keep = dir.length - 1; keep > 1 && e.scrollHeight > e.clientHeight; keep--)
      e.textContent = before + dir.slice(0, keep - (keep >> 1)) + '\u2026' + dir.slice(dir.length - (keep >> 1)) + after;
  }

  return {
    query: () => location.search,

    refuse(problem, usage) {
      setState('refused');
      // A problem that ends with a question ("did you mean 'speed'?") takes no full stop.
      say('koopwind: ' + problem + (problem.endsWith('?') ? ' ' : '. ') + usage);
    },

    // Before the first frame: the numbers of the host's events, what the
    // player's keys and buttons ask for, the scale and the colours.
    setUp(c, scale, recordScale, kindNames, requestNames, endNames, keyBindings) {
      const numbered = (names) => Object.fromEntries(names.split(' ').map((name, i) => [name, i]));
      kinds = numbered(kindNames);
      requests = numbered(requestNames);
      ends = numbered(endNames);
      bindings = koopwindKeys.parseBindings(keyBindings);
      status.bindings = bindings;
      fixedScale = scale;
      shotScale = recordScale;
      // The colours, set on the page before the browser first works out its
      // style (reading the style as it stands would have it worked out here).
      const css = (i) => 'rgb(' + c[i] + ',' + c[i + 1] + ',' + c[i + 2] + ')';
      ['--ground', '--ink', '--bezel'].forEach((name, i) => document.documentElement.style.setProperty(name, css(3 * i)));
      context.fillStyle = css(0);
      context.fillRect(0, 0, 128, 64);
      // Fitted here, not first by the observer of the sizes: its first report
      // comes after the browser's first paint, and the page would be shown once
      // with the LCD at the size of its style and then moved (a layout shift).
      fit();
    },

    // Once the first frame is on the screen: the keys in the help, a line each
    // ("keys\twhat they do"), and each button of the bar's key.
    describeKeys(help) {
      const list = $('help-keys');
      const term = (keys) => {
        const dt = document.createElement('dt');
        keys.split(' ').forEach((k, i) => {
          if (i) dt.append(' ');
          const kbd = document.createElement('kbd');
          kbd.textContent = k;
          dt.append(kbd);
        });
        return dt;
      };
      for (const line of help.split('\n').filter(Boolean)) {
        const [keys, what] = line.split('\t');
        const dt = /^[a-z ]+$/.test(keys) ? document.createElement('dt') : term(keys);
        if (!dt.firstChild) dt.textContent = keys;  // "other keys"
        const dd = document.createElement('dd');
        dd.textContent = what;
        list.append(dt, dd);
      }
      const tab = document.createElement('dd');
      tab.textContent = "the page's buttons, as everywhere: Tab never reaches the show (Ctrl+I gives it a Tab, code 9)";
      list.append(term('Tab Shift+Tab'), tab);
      const steps = document.createElement('dd');
      steps.textContent = 'in the study: a call forward, back; a pixel (Shift: 8 pixels); Escape plays on too';
      list.append(term('F7 Shift+F7 Left Right Up Down'), steps);
      const browserKey = {};
      for (const key of Object.keys(koopwindKeys.namedKeys)) browserKey[koopwindKeys.namedKeys[key]] = key;
      for (const b of bar.querySelectorAll('[data-request], [data-do]')) {
        const name = Object.keys(bindings).find((n) => b.dataset.request
          ? bindings[n].request === b.dataset.request : bindings[n].what === b.dataset.do);
        if (!name) continue;
        b.setAttribute('aria-keyshortcuts', browserKey[name]);
        b.dataset.key = browserKey[name].replace(/^Arrow/, '').replace('PageUp', 'PgUp').replace('PageDown', 'PgDn');
        label(b, b.querySelector('.label').textContent);
      }
    },

    started() {
      status.plays++;
      setState('playing');
      showBar(true);
      say('');
      if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
    },

    present(rgba) {
      shown = new ImageData(new Uint8ClampedArray(rgba), 128, 64);
      if (!koopwindStudy.isOpen()) context.putImageData(shown, 0, 0);
      if (!status.frames++) {
        status.firstFrameMs = performance.now();
        $('screenshot').disabled = false;
      }
    },

    note(seconds, shown, paused, keyWait, line, scene) {
      status.deviceSeconds = seconds;
      status.shownSeconds = shown;
      if (status.keyWait !== !!keyWait) document.body.toggleAttribute('data-key-wait', !!keyWait);
      status.keyWait = !!keyWait;
      if (line !== where) {
        where = line;
        $('where').textContent = line;
        if ($('help').open) $('help-status').textContent = line;
      }
      lastShown = shown;
      followShow();
      if (scene !== status.scene) {
        status.scene = scene;
        canvas.setAttribute('aria-label', "The show's display: scene " + scene);
      }
      if (status.state === 'playing' && paused) setState('paused');
      else if (status.state === 'paused' && !paused) setState('playing');
      if (paused) whenPaused.splice(0).forEach((done) => done());
    },

    notice(text) {
      status.notice = text;
      // Under the LCD, in lines that are always kept (so that the LCD never
      // moves), and never on the canvas: no screenshot shows it. It is the
      // page's live region: a screen reader says it as it comes.
      showNotice(text);
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => { $('notice').textContent = ''; }, noticeMs);
    },

    // The scenes as the host mapped them, "title 0;credits 64055832;...", and
    // the show's length, in device cycles: the bar's chapters.
    chapters(list, lengthCycles, perSecond) {
      cyclesPerSecond = perSecond;
      chapters = list.split(';').map((entry) => {
        const at = entry.lastIndexOf(' '), cycles = +entry.slice(at + 1);
        return { name: entry.slice(0, at), at: cycles / perSecond, cycles: cycles };
      });
      const length = lengthCycles / perSecond;
      seek.max = length;
      const marks = $('marks');
      marks.textContent = '';
      for (const c of chapters.slice(1)) {
        const m = document.createElement('span');
        m.style.left = (100 * c.at / length) + '%';
        m.title = c.name;
        marks.append(m);
      }
      status.chapters = chapters.map((c) => ({ name: c.name, at: c.at }));
      setState(status.state);
      showSeek(Math.min(status.shownSeconds, length));
    },

    nextPause: () => (pauses.length ? pauses[0] : -1),
    pauseReached: () => pauses.shift(),
    nextEvent: () => events.shift(),

    playAgain: () => new Promise((resolve) => {
      if (againAsked) {
        againAsked = false;
        return resolve();
      }
      again = resolve;
    }),

    ended(code, seconds, atUntil) {
      koopwindStudy.leave(false);
      status.endCode = code;
      status.deviceSeconds = seconds;
      status.keyWait = false;
      document.body.removeAttribute('data-key-wait');
      $('where').textContent = where = '';
      setState('ended');
      const shown = code >= 33 && code < 127 ? "'" + String.fromCharCode(code) + "', " : '';
      const why = atUntil ? 'The show has ended at ' + atUntil + ', as until asked. '
        : code < 0 ? 'The show was stopped (F10). '
        : 'The show has ended on a key (' + shown + 'code ' + code + '). ';
      say(why + 'Press Enter or Play again to play it again.');
      $('again').focus();
    },

    // Resolves once the browser has painted what was presented, or after a
    // tenth of a second where it paints nothing (a page out of view).
    painted() {
      return new Promise((resolve) => {
        const timer = setTimeout(resolve, 100);
        requestAnimationFrame(() => setTimeout(() => { clearTimeout(timer); resolve(); }, 0));
      });
    },

    wait(ms) {
      return new Promise((resolve) => {
        if (events.length) return resolve();
        wakeUp = resolve;
        if (ms >= 4) timer = setTimeout(resolveWait, ms);
        else if (ms >= 0) turn.port2.postMessage(0);
      });
    },

    failed(text) {
      setState('failed');
      say('koopwind: the show stopped: ' + text);
    },
  };
})();

Object.assign(Module, {
  // The show's main() returns as soon as its first wait hands the browser back
  // its event loop, and the runtime then quits as if the program had ended, by
  // throwing an ExitStatus to its own caller, which catches it: a millisecond
  // before the first frame can be painted, for nothing (the show goes on in its
  // waits). Any other error is thrown on, as emscripten's own quit does.
  quit: (code, error) => {
    if (!(error instanceof ExitStatus)) throw error;
  },
  print: () => {},
  printErr: (text) => console.error(text),
  onAbort: (what) => koopwindPage.failed(String(what)),
  // The module, unpacked as the page was read (web/start.js, which says why
  // when it could not be), is compiled here and instantiated at once, and the
  // show starts in this same task: its first frame is presented while the
  // browser is still reading the page, and the browser's first paint of the
  // page is the first frame's. (The browser compiles each of its functions as
  // it is first called. Compiled on the browser's own threads, the module would
  // come back in a task of its own after the page is read, and the browser may
  // paint the page before that task, without its first frame.)
  instantiateWasm: (imports, receive) => {
    const start = (bytes) => {
      let module, instance;
      try {
        module = new WebAssembly.Module(bytes);
        instance = new WebAssembly.Instance(module, imports);
      } catch (e) {
        throw new Error('the WebAssembly did not start: ' + e);
      }
      receive(instance, module);
    };
    const failed = (e) => koopwindPage.failed(e.message);
    try {
      // A browser that inflates in turns of its own has the bytes later.
      const bytes = koopwindWasm.bytes;
      koopwindWasm.bytes = null;
      if (bytes) start(bytes);
      else koopwindWasm.ready.then(start).catch(failed);
    } catch (e) {
      failed(e);
    }
    return {};
  },
});
