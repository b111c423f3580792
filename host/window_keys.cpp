#include "host/window_keys.h"

namespace dev {

window_key_action window_key_down(SDL_Keycode sym, std::uint16_t mod)
{
    const bool alt = mod & KMOD_ALT, ctrl = mod & KMOD_CTRL;
    const auto character = [](std::uint8_t c) { return window_key_action{window_key::character, c}; };
    switch (sym) {
    case SDLK_F11: return {window_key::fullscreen, 0};
    case SDLK_F12: return {window_key::screenshot, 0};
    case SDLK_F9: return {window_key::record, 0};
    case SDLK_F5: return {window_key::pause, 0};
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return alt ? window_key_action{window_key::fullscreen, 0} : character(13);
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
    return {};
}

} // namespace dev
