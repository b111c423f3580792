// The window presenter's options and what the tests read back from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/lcd_image.h"
#include "host/common/presenter.h"

struct SDL_Window;

namespace koopwind {

struct window_options {
    int scale = 0;  // LCD pixels to screen pixels; 0 picks one that fits the screen
    dev::colour_scheme colours = dev::colour_scheme::lcd;
    int response_ms = 0;  // the LCD's slow response: 0 for none
    // The calendar clock the show plays with, for the study of it (F2) to draw
    // what the show draws.
    std::int64_t calendar = 0;
    // Called, never to return, when the connection to the display server broke
    // or the window was destroyed by another program: says `why` (unless a
    // signal is ending the process, or `why` is empty), keeps what can be kept
    // and ends the process (by default it just ends, with exit_display_lost).
    void (*lost)(const std::string& why) = nullptr;
};

// The window presenter (SDL2): fails with host_error when no window can be had,
// or when the program was built without SDL2.
std::unique_ptr<presenter> make_window_presenter(const window_options& opts);

// The LCD area of the window as RGB triples, read back from its surface, with its
// size in pixels. For the tests; empty when `p` is no window presenter.
std::vector<std::uint8_t> window_read_back(presenter& p, int& width, int& height);

// The lines of text that the study's panel shows (F2), for the tests; empty
// while it is closed or when `p` is no window presenter.
std::vector<std::string> window_study_text(presenter& p);

// The window presenter's SDL window, for the tests to do to it what the person or
// another program can; null when `p` is no window presenter.
SDL_Window* window_handle(presenter& p);

} // namespace koopwind
