// The terminal presenter (host/terminal/present_terminal.cpp) and what the
// command line chooses for it.
#pragma once

#include <memory>

#include "device/lcd_image.h"
#include "host/common/presenter.h"
#include "player/options.h"  // terminal_graphics

namespace koopwind {

struct terminal_options {
    player::terminal_graphics graphics = player::terminal_graphics::automatic;
    dev::colour_scheme colours = dev::colour_scheme::lcd;  // of the pixels (the text cells keep TERM's colours)
};

// Takes the terminal on standard input and output; fails with host_error when
// there is none.
std::unique_ptr<presenter> make_terminal_presenter(const terminal_options& opts);

} // namespace koopwind
