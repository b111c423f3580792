// What a key pressed in the page means: a character code for the show, one of the
// page's or the player's own keys, or nothing. A pure function of the key event's
// fields (key, ctrlKey, altKey, metaKey), so that the table can be tested without
// a browser. A key named in `pageKeys` is never the show's.
var koopwindKeys = (function () {
  'use strict';
  // The player's keys (the program's, device/player.h) and the page's own.
  const pageKeys = {
    F1: { what: 'help' },
    F5: { what: 'request', request: 'pause' },
    F6: { what: 'request', request: 'step' },
    ArrowLeft: { what: 'request', request: 'back' },
    ArrowRight: { what: 'request', request: 'forward' },
    PageUp: { what: 'request', request: 'previous_scene' },
    PageDown: { what: 'request', request: 'next_scene' },
    Home: { what: 'request', request: 'restart' },
    End: { what: 'request', request: 'closing' },
    ArrowDown: { what: 'request', request: 'slower' },
    ArrowUp: { what: 'request', request: 'faster' },
    F10: { what: 'quit' },
    F11: { what: 'fullscreen' },
    F12: { what: 'screenshot' },
  };
  // Keys that have a character code but no printable character, as in the window.
  const controlKeys = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9, Delete: 127 };
  const has = (table, key) => Object.prototype.hasOwnProperty.call(table, key);

  function actionOf(e) {
    if (has(pageKeys, e.key))
      return pageKeys[e.key];
    if (e.key === 'Enter' && e.altKey)
      return { what: 'fullscreen' };
    if (e.metaKey)
      return { what: 'none' };  // the system's own shortcuts
    if (has(controlKeys, e.key))
      return { what: 'character', code: controlKeys[e.key] };
    // Control and a letter give the control codes 1 to 26, as a terminal does.
    if (e.ctrlKey && /^[a-zA-Z]$/.test(e.key))
      return { what: 'character', code: e.key.toLowerCase().charCodeAt(0) - 96 };
    if (e.ctrlKey || e.altKey)
      return { what: 'none' };
    // A key that types one character: its code, when it is ASCII (the device's
    // keyboard has no others).
    if (e.key.length === 1 && e.key.charCodeAt(0) >= 32 && e.key.charCodeAt(0) < 127)
      return { what: 'character', code: e.key.charCodeAt(0) };
    return { what: 'none' };
  }

  return { actionOf: actionOf, pageKeys: pageKeys };
})();
if (typeof module !== 'undefined' && typeof window === 'undefined')
  module.exports = koopwindKeys;
