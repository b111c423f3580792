/*
 * Turns one SDL key-down into at most one action and keeps no state between calls. The player's
 * keys are looked up first, so Alt or Control held with them changes nothing and Shift only
 * travels along as a flag. What is left is matched against the keys with fixed codes, then against
 * Control with a letter; anything else comes back as no action.
 */
#include "host/window/window_keys.h"

namespace koopwind {

// A result of none tells the caller that the key is not the player's and that its own tables come
// next.
static named_key player_key(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_F1: return named_key::f1;
    case SDLK_F2: return named_key::f2;
    case SDLK_F3: return named_key::f3;
    case SDLK_F4: return named_key::f4;
    case SDLK_F5: return named_key::f5;
    case SDLK_F6: return named_key::f6;
    case SDLK_F7: return named_key::f7;
    case SDLK_F8: return named_key::f8;
    case SDLK_F9: return named_key::f9;
    case SDLK_F10: return named_key::f10;
    case SDLK_F11: return named_key::f11;
    case SDLK_F12: return named_key::f12;
    case SDLK_LEFT: return named_key::left;
    case SDLK_RIGHT: return named_key::right;
    case SDLK_UP: return named_key::up;
    case SDLK_DOWN: return named_key::down;
    case SDLK_HOME: return named_key::home;
    case SDLK_END: return named_key::end;
    case SDLK_PAGEUP: return named_key::page_up;
    case SDLK_PAGEDOWN: return named_key::page_down;
    case SDLK_INSERT: return named_key::insert;
    default: return named_key::none;
    }
}

window_key_action window_key_down(SDL_Keycode sym, std::uint16_t mod)
{
    const bool alt = mod & KMOD_ALT, ctrl = mod & KMOD_CTRL;
    const auto character = [](std::uint8_t c) { return window_key_action{window_key::character, c, named_key::none}; };
    if (const named_key k = player_key(sym); k != named_key::none)
        return {window_key::player, 0, k, bool(mod & KMOD_SHIFT)};
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return alt ? window_key_action{window_key::fullscreen, 0, named_key::none} : character(13);
    case SDLK_ESCAPE: return character(27);
    case SDLK_BACKSPACE: return character(8);
    case SDLK_TAB: return character(9);
    case SDLK_DELETE: return character(127);
    default: break;
    }
    // Control and a letter give the control codes 1 to 26, as a terminal does;
    // there is no text input for them.
    if (ctrl && sym >= SDLK_a && sym <= SDLK_z)
        return character(std::uint8_t(sym - SDLK_a + 1));
    // A plain letter ends here with window_key::none, while Control with C has already left above
    // as 'c' - 'a' + 1 = 3.
    return {};
}

} // namespace koopwind
