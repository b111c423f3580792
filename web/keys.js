// What a key pressed in the page means: a character code for the show, one of
// the player's keys, or nothing. A pure function of the key event's fields (key,
// ctrlKey, altKey, metaKey) and of the player's bindings, so that the table can
// be tested without a browser.
//
// The bindings are the program's own (player::event_for in player/keys.h, the
// table of the window and the terminal too): the page's WebAssembly hands them
// over at start as "f1 help;f5 request pause;..." (see `parseBindings`). Here
// the browser's keys only get the names that table uses. A key that has no
// character code never reaches the show, bound or not, as in the window.
var koopwindKeys = (function () {
  'use strict';
  // The browser's names of the keys without a character code, as the player
  // names them (dev::named_key).
  const namedKeys = {
    F1: 'f1', F2: 'f2', F3: 'f3', F4: 'f4', F5: 'f5', F6: 'f6', F7: 'f7', F8: 'f8',
    F9: 'f9', F10: 'f10', F11: 'f11', F12: 'f12',
    ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down',
    Home: 'home', End: 'end', PageUp: 'page_up', PageDown: 'page_down', Insert: 'insert',
  };
  // Keys that have a character code but no printable character, as in the window.
  // Tab is not one of them: in the page it moves the focus between the buttons,
  // and Ctrl+I gives the show its code (9).
  const controlKeys = { Enter: 13, Escape: 27, Backspace: 8, Delete: 127 };
  const has = (table, key) => Object.prototype.hasOwnProperty.call(table, key);

  // "f1 help;f5 request pause" -> { f1: { what: 'help' }, f5: { what: 'request', request: 'pause' } }
  function parseBindings(text) {
    const table = {};
    for (const entry of text.split(';').filter(Boolean)) {
      const [key, what, request] = entry.split(' ');
      table[key] = request ? { what, request } : { what };
    }
    return table;
  }

  function actionOf(e, bindings) {
    if (has(namedKeys, e.key)) {
      const name = namedKeys[e.key];
      if (e.shiftKey && bindings && has(bindings, 'shift+' + name)) return bindings['shift+' + name];
      return bindings && has(bindings, name) ? bindings[name] : { what: 'none' };
    }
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

  return { actionOf: actionOf, parseBindings: parseBindings, namedKeys: namedKeys };
})();
if (typeof module !== 'undefined' && typeof window === 'undefined')
  module.exports = koopwindKeys;
