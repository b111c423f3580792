// The page's side of the browser host (web/page_host.cpp calls these): draws the
// display into the canvas, gathers keys and buttons for the show's waits, and
// says how the show stands. The canvas holds the LCD's 128 x 64 pixels as they
// are; CSS scales it by a whole number of screen pixels, crisp, to fit the page.
//
// window.koopwind tells scripts how the show stands (state, deviceSeconds, shownSeconds,
// keyWait, frames, firstFrameMs, plays, endCode, message, notice, bindings);
// window.koopwindPauseAt, set
// before the page loads, is a list of device times in seconds at which the device
// pauses itself.
var koopwindPage = (function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const has = (table, key) => Object.prototype.hasOwnProperty.call(table, key);
  const canvas = $('lcd');
  const context = canvas.getContext('2d');
  const bezelPixels = 4;  // LCD pixels of frame on each side, as in the window

  const status = (window.koopwind = {
    state: 'loading',  // playing, paused, ended, refused or failed
    deviceSeconds: 0,    // device time: in a sleep, the sleep's end at once
    shownSeconds: 0,     // the device time that the display shows now
    keyWait: false,      // the show waits in its final key wait
    frames: 0,
    firstFrameMs: null,  // from the start of the page's loading to the first frame
    plays: 0,            // times the show has started
    endCode: null,       // the key that ended the show; -1 when it was stopped
    message: '',
    notice: '',          // the player's last notice
  });

  const events = [];  // keys and requests, in order, for the show's next wait
  let wakeUp = null;
  let timer = 0;
  let pauses = (Array.isArray(window.koopwindPauseAt) ? window.koopwindPauseAt.slice() : [])
    .filter((t) => typeof t === 'number' && t >= 0)
    .sort((a, b) => a - b);
  let fixedScale = 0;
  let shotScale = 1;
  const requestCodes = {};  // the player's requests by name, as the host numbers them
  let bindings = {};        // the player's keys (web/keys.js), as the host binds them
  let noticeTimer = 0;
  const noticeMs = 3000;  // as long as the window shows one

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

  function push(e) {
    events.push(e);
    resolveWait();
  }

  function say(text) {
    status.message = text;
    $('message').textContent = text;
  }

  function setState(s) {
    status.state = s;
    document.body.dataset.state = s;
    $('pause').textContent = s === 'paused' ? 'Resume' : 'Pause';
    $('pause').disabled = s !== 'playing' && s !== 'paused';
    $('again').hidden = s !== 'ended';
  }

  // The largest whole number of device pixels a pixel of LCD that fits the space
  // (or the scale asked for), given back in CSS pixels.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === $('device');
    // The notice's line under the bezel stays in fullscreen too.
    const spare = (full ? 0 : $('below').offsetHeight + 32) + $('notice').offsetHeight + 6;
    const w = window.innerWidth * ratio, h = (window.innerHeight - spare) * ratio;
    let k = Math.floor(Math.min(w / (128 + 2 * bezelPixels), h / (64 + 2 * bezelPixels)));
    if (fixedScale && !full) k = fixedScale * Math.round(ratio) || fixedScale;
    k = Math.max(1, k);
    canvas.style.width = (128 * k) / ratio + 'px';
    canvas.style.height = (64 * k) / ratio + 'px';
    $('bezel').style.padding = (bezelPixels * k) / ratio + 'px';
  }

  const showRuns = () => status.state === 'playing' || status.state === 'paused' || status.state === 'loading';

  function request(name) {
    if (showRuns() && has(requestCodes, name)) push(requestCodes[name]);
  }

  function togglePause() {
    request('pause');
  }

  // While the help is up, the show's waits are woken four times a second (they
  // then wait again) so that its status line follows the shown time.
  let helpTimer = 0;
  function toggleHelp() {
    $('help').hidden = !$('help').hidden;
    clearInterval(helpTimer);
    if (!$('help').hidden) {
      helpTimer = setInterval(resolveWait, 250);
      resolveWait();
    }
  }

  function quit() {
    if (showRuns()) push(258);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if ($('device').requestFullscreen) $('device').requestFullscreen().catch(() => {});
  }

  function stamp() {
    const d = new Date(), two = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
      two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  // The display as it stands, at the screenshot scale, as a PNG download named
  // as the window names its screenshots.
  function screenshot() {
    if (!status.frames) return;
    const shot = document.createElement('canvas');
    shot.width = 128 * shotScale;
    shot.height = 64 * shotScale;
    const c = shot.getContext('2d');
    c.imageSmoothingEnabled = false;
    c.drawImage(canvas, 0, 0, shot.width, shot.height);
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
    request: (a) => request(a.request),
    quit: quit,
    fullscreen: toggleFullscreen,
    screenshot: screenshot,
    // The page writes no recording; the program does.
    record: () => koopwindPage.notice('the page records nothing: koopwind --record show.gif does'),
  };

  document.addEventListener('keydown', (e) => {
    if (status.state === 'ended' && e.key === 'Enter' && !e.altKey) {
      e.preventDefault();
      if (!e.repeat) push(257);
      return;
    }
    const a = koopwindKeys.actionOf(e, bindings);
    if (a.what === 'none') return;
    if (a.what === 'character') {
      if (!showRuns()) return;
      e.preventDefault();
      push(a.code);
      return;
    }
    e.preventDefault();
    // Seeking and speed keys repeat while held, the toggles do not.
    if (!e.repeat || a.what === 'request' && a.request !== 'pause') actions[a.what](a);
  });
  $('pause').addEventListener('click', togglePause);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('screenshot').addEventListener('click', screenshot);
  $('again').addEventListener('click', () => push(257));
  $('keys-button').addEventListener('click', toggleHelp);
  $('help-close').addEventListener('click', toggleHelp);
  window.addEventListener('resize', fit);
  window.addEventListener('error', (e) => koopwindPage.failed(e.message));
  document.addEventListener('fullscreenchange', fit);
  setState('loading');
  fit();

  return {
    query: () => location.search,

    refuse(problem, usage) {
      setState('refused');
      say('koopwind: ' + problem + '. ' + usage);
    },

    setUp(c, scale, recordScale, requests, keyBindings, help) {
      requests.split(' ').forEach((name, i) => { requestCodes[name] = 300 + i; });
      bindings = koopwindKeys.parseBindings(keyBindings);
      status.bindings = bindings;
      const list = $('help-keys');
      for (const line of help.split('\n').filter(Boolean)) {
        const [keys, what] = line.split('\t');
        const dt = document.createElement('dt'), dd = document.createElement('dd');
        if (/^[a-z ]+$/.test(keys)) {
          dt.textContent = keys;  // "other keys"
        } else {
          keys.split(' ').forEach((k, i) => {
            if (i) dt.append(' ');
            const kbd = document.createElement('kbd');
            kbd.textContent = k;
            dt.append(kbd);
          });
        }
        dd.textContent = what;
        list.append(dt, dd);
      }
      fixedScale = scale;
      shotScale = recordScale;
      const css = (i) => 'rgb(' + c[i] + ',' + c[i + 1] + ',' + c[i + 2] + ')';
      document.documentElement.style.setProperty('--ground', css(0));
      document.documentElement.style.setProperty('--ink', css(3));
      document.documentElement.style.setProperty('--bezel', css(6));
      context.fillStyle = css(0);
      context.fillRect(0, 0, 128, 64);
      fit();
    },

    started() {
      status.plays++;
      setState('playing');
      say('');
      if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
    },

    present(rgba) {
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba), 128, 64), 0, 0);
      if (!status.frames++) status.firstFrameMs = performance.now();
    },

    note(seconds, shown, paused, keyWait, line) {
      status.deviceSeconds = seconds;
      status.shownSeconds = shown;
      status.keyWait = !!keyWait;
      if (!$('help').hidden) $('help-status').textContent = line;
      if (status.state === 'playing' && paused) setState('paused');
      else if (status.state === 'paused' && !paused) setState('playing');
    },

    notice(text) {
      status.notice = text;
      $('notice').textContent = text;
      // Under the LCD, on a line of its own that is always kept (so that the LCD
      // never moves), and never on the canvas: no screenshot shows it.
      $('notice').classList.add('shown');
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => $('notice').classList.remove('shown'), noticeMs);
    },

    nextPause: () => (pauses.length ? pauses[0] : -1),
    pauseReached: () => pauses.shift(),
    nextEvent: () => (events.length ? events.shift() : -1),

    ended(code, seconds, atUntil) {
      status.endCode = code;
      status.deviceSeconds = seconds;
      setState('ended');
      const shown = code >= 33 && code < 127 ? "'" + String.fromCharCode(code) + "', " : '';
      const why = atUntil ? 'The show has ended at ' + atUntil + ', as until asked. '
        : code < 0 ? 'The show was stopped (F10). '
        : 'The show has ended on a key (' + shown + 'code ' + code + '). ';
      say(why + 'Press Enter or Play again to play it again.');
      $('again').focus();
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

// The WebAssembly comes inside the page (web/bundle.mjs), gzip-compressed and
// base64-encoded, and is inflated by the browser itself.
function koopwindInflate(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer();
}

Object.assign(Module, {
  print: () => {},
  printErr: (text) => console.error(text),
  onAbort: (what) => koopwindPage.failed(String(what)),
  instantiateWasm: (imports, receive) => {
    if (typeof DecompressionStream === 'undefined') {
      koopwindPage.failed('this browser cannot unpack the page (it has no DecompressionStream); a newer one can');
      return {};
    }
    koopwindInflate(koopwindWasm)
      .then((code) => WebAssembly.instantiate(code, imports))
      .then((made) => receive(made.instance, made.module))
      .catch((e) => koopwindPage.failed('the WebAssembly did not start: ' + e));
    return {};
  },
});
