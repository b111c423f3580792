// The page's key table (web/keys.js) without a browser: which keys reach the
// show, as which character codes, and which are the page's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const keys = createRequire(import.meta.url)('../../web/keys.js');

const press = (key, mods = {}) => keys.actionOf({ key, ctrlKey: false, altKey: false, metaKey: false, ...mods });

test('keys that type a character reach the show as its code, as in the window', () => {
  const cases = [
    ['q', {}, 113], ['Q', { shiftKey: true }, 81], [' ', {}, 32], ['~', {}, 126], ['7', {}, 55],
    ['Enter', {}, 13], ['Escape', {}, 27], ['Backspace', {}, 8], ['Tab', {}, 9], ['Delete', {}, 127],
    ['a', { ctrlKey: true }, 1], ['z', { ctrlKey: true }, 26], ['C', { ctrlKey: true, shiftKey: true }, 3],
  ];
  for (const [key, mods, code] of cases)
    assert.deepEqual(press(key, mods), { what: 'character', code }, JSON.stringify([key, mods]));
});

test("the player's and the page's own keys are never the show's", () => {
  const cases = [
    ['F1', {}, 'help'], ['F10', {}, 'quit'], ['F11', {}, 'fullscreen'], ['F12', {}, 'screenshot'],
    ['Enter', { altKey: true }, 'fullscreen'],
    ['F5', {}, 'request:pause'], ['F5', { ctrlKey: true }, 'request:pause'], ['F6', {}, 'request:step'],
    ['ArrowLeft', {}, 'request:back'], ['ArrowRight', {}, 'request:forward'],
    ['PageUp', {}, 'request:previous_scene'], ['PageDown', {}, 'request:next_scene'],
    ['Home', {}, 'request:restart'], ['End', {}, 'request:closing'],
    ['ArrowDown', {}, 'request:slower'], ['ArrowUp', {}, 'request:faster'],
    ['Shift', {}, 'none'], ['F2', {}, 'none'], ['F9', {}, 'none'], ['é', {}, 'none'],
    ['Dead', {}, 'none'], ['1', { ctrlKey: true }, 'none'], ['x', { altKey: true }, 'none'],
    ['c', { metaKey: true }, 'none'],
  ];
  for (const [key, mods, what] of cases) {
    const a = press(key, mods);
    assert.equal(a.what + (a.request ? ':' + a.request : ''), what, JSON.stringify([key, mods]));
  }
});
