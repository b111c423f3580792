// Built in place of the window presenter when SDL2 was not found: --display auto
// then falls back to the terminal, and --display window says why it cannot be had.
#include "host/window/present_window.h"
#include "host/common/errors.h"

namespace koopwind {

std::unique_ptr<presenter> make_window_presenter(const window_options&)
{
    throw host_error("this koopwind was built without SDL2, so it has no window; "
                       "choose --display terminal or --display none");
}

std::vector<std::uint8_t> window_read_back(presenter&, int& width, int& height)
{
    width = height = 0;
    return {};
}

std::vector<std::string> window_study_text(presenter&) { return {}; }

SDL_Window* window_handle(presenter&) { return nullptr; }

} // namespace koopwind
