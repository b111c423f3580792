// The page's key table (web/keys.js) without a browser: which keys reach the
// show, as which character codes, and which are the page's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const keys = createRequire(import.meta.url)('../../web/keys.js');

// The bindings as the page's WebAssembly hands them over (the page's tests in
// Chromium check the real ones); here they only show how the browser's keys are
// named and that a key without a character code is never the show's.
const bindings = keys.parseBindings(
  'f1 help;f5 request pause;f6 request step;shift+f6 request step_back;left request back;right request forward;' +
  'page_up request previous_scene;page_down request next_scene;home request restart;end request closing;' +
  'down request slower;up request faster;f9 record;f10 quit;f11 fullscreen;f12 screenshot');

const press = (key, mods = {}) =>
  keys.actionOf({ key, ctrlKey: false, altKey: false, metaKey: false, ...mods }, bindings);

test('keys that type a character reach the show as its code, as in the window', () => {
  const cases = [
    ['q', {}, 113], ['Q', { shiftKey: true }, 81], [' ', {}, 32], ['~', {}, 126], ['7', {}, 55],
    ['Enter', {}, 13], ['Escape', {}, 27], ['Backspace', {}, 8], ['Delete', {}, 127],
    ['a', { ctrlKey: true }, 1], ['z', { ctrlKey: true }, 26], ['C', { ctrlKey: true, shiftKey: true }, 3],
    ['i', { ctrlKey: true }, 9],  // the show's Tab: Tab itself moves the page's focus
  ];
  for (const [key, mods, code] of cases)
    assert.deepEqual(press(key, mods), { what: 'character', code }, JSON.stringify([key, mods]));
});

test("the player's keys are named as the program names them, and are never the show's", () => {
  const cases = [
    ['F1', {}, 'help'], ['F10', {}, 'quit'], ['F11', {}, 'fullscreen'], ['F12', {}, 'screenshot'],
    ['F9', {}, 'record'], ['Enter', { altKey: true }, 'fullscreen'],
    ['F5', {}, 'request:pause'], ['F5', { ctrlKey: true }, 'request:pause'], ['F6', {}, 'request:step'],
    ['F6', { shiftKey: true }, 'request:step_back'], ['F6', { ctrlKey: true }, 'request:step'],
    ['ArrowLeft', {}, 'request:back'], ['ArrowRight', {}, 'request:forward'],
    ['PageUp', {}, 'request:previous_scene'], ['PageDown', {}, 'request:next_scene'],
    ['Home', {}, 'request:restart'], ['End', { shiftKey: true }, 'request:closing'],
    ['ArrowDown', {}, 'request:slower'], ['ArrowUp', {}, 'request:faster'],
    // Unbound keys without a character code: nothing, not the show's.
    ['F2', {}, 'none'], ['F7', {}, 'none'], ['Insert', {}, 'none'],
    ['Shift', {}, 'none'], ['é', {}, 'none'], ['Dead', {}, 'none'], ['1', { ctrlKey: true }, 'none'],
    ['x', { altKey: true }, 'none'], ['c', { metaKey: true }, 'none'],
    // Tab moves the focus between the page's buttons, never the show's.
    ['Tab', {}, 'none'], ['Tab', { shiftKey: true }, 'none'],
  ];
  for (const [key, mods, what] of cases) {
    const a = press(key, mods);
    assert.equal(a.what + (a.request ? ':' + a.request : ''), what, JSON.stringify([key, mods]));
  }
  // Before the WebAssembly has bound them, the player's keys do nothing at all.
  assert.deepEqual(keys.actionOf({ key: 'F5', ctrlKey: false, altKey: false, metaKey: false }), { what: 'none' });
});
