// What the command line chooses for the terminal presenter.
#pragma once

#include "device/lcd_image.h"
#include "player/options.h"  // terminal_graphics
#include "host/common/core_names.h"

namespace koopwind {

struct terminal_options {
    terminal_graphics graphics = terminal_graphics::automatic;
    colour_scheme colours = colour_scheme::lcd;  // of the pixels (the text cells keep TERM's colours)
};

} // namespace koopwind
