// The core's options, one table told to the frontend as the newer core options
// (with an explanation of each) where it takes them, else as plain variables:
// the calendar clock that seeds the line fans, the LCD's colours and the speed.
#pragma once

#include <cstdint>
#include <optional>

#include <libretro.h>

#include "device/lcd_image.h"

namespace libretro {

struct core_settings {
    std::optional<std::int64_t> clock;  // the calendar clock at power-on; none: the host's clock then
    dev::colour_scheme colours = dev::colour_scheme::lcd;
    int pace = 0;                       // 2 to this power: the speed
};

// Tells the frontend the options (in retro_set_environment).
void declare_options(retro_environment_t environment);
// The options as the frontend holds them now; an option it does not know, or a
// value not of the table, stands at its default.
core_settings read_options(retro_environment_t environment);

} // namespace libretro
