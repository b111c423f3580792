// What the command line chooses for the terminal presenter.
#pragma once

#include "device/lcd_image.h"
#include "player/options.h"  // terminal_graphics

namespace koopwind {

struct terminal_options {
    player::terminal_graphics graphics = player::terminal_graphics::automatic;
    dev::colour_scheme colours = dev::colour_scheme::lcd;  // of the pixels (the text cells keep TERM's colours)
};

} // namespace koopwind
