// What a key pressed in the window means: a character code for the show, one of
// the player's keys (player/keys.h), fullscreen, or nothing. A pure function of
// SDL's key event, so that the table of keys can be tested without a window.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>

#include "player/keys.h"

namespace koopwind {

using player::named_key;

enum class window_key { none, character, player, fullscreen };

struct window_key_action {
    window_key what = window_key::none;
    std::uint8_t code = 0;             // for window_key::character
    named_key key = named_key::none;   // for window_key::player
    bool shift = false;                // for window_key::player: Shift held (Shift+F7 in the study)
};

// A key-down event. Printable characters arrive as text input instead (see
// `window_text_reaches_show`); this gives the keys that have no text: Enter, Esc,
// Backspace, Tab, Delete, Control with a letter (1 to 26, as a terminal gives),
// the player's keys (function keys, arrows, Home, End, Page Up and Down, with or
// without modifiers, Shift said) and Alt+Enter for fullscreen.
window_key_action window_key_down(SDL_Keycode sym, std::uint16_t mod);

// Which bytes of a text-input event reach the show: the ASCII ones, one key each.
inline bool window_text_reaches_show(unsigned char c) { return c < 128; }

} // namespace koopwind
