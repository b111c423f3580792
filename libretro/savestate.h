// The core's savestate: what the show needs to be played again to the same
// moment, in 96 bytes of a fixed layout (little-endian, whatever the machine):
//
//   0   4  "KWst"
//   4   1  the layout's version, 1
//   5   1  flags: 1 paused (by the core's pause), 2 the show ended on its key,
//           4 the first frame not yet played
//   6   1  the pace, -4 to 6 (2 to that power: 1/16x to 64x)
//   7   1  how many keys are kept, 0 to 64 (63 when the show ended: its key
//           came out of the buffer)
//   8   8  the calendar clock at power-on, in seconds, 0 to 2^40 (as --clock)
//   16  8  the shown time, in sixteenths of a device cycle: a step of the pace
//           (whole cycles from 1x up), at most the closing picture's key wait,
//           and that when the show ended
//   24  2  the RetroPad's buttons held, bit n for button id n (those the core takes)
//   26  1  the key that ended the show (flag 2)
//   27  1  0
//   28  64 the keys kept, the next one getch takes first; 0 past their count
//   92  4  0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "libretro/show_thread.h"

namespace libretro {

inline constexpr std::size_t savestate_size = 96;

struct savestate {
    show_state show;
    bool paused = false;
    std::uint16_t buttons = 0;
};

void write_savestate(const savestate& s, std::uint8_t* out);
// The state in `data`, or nothing when it is not one that this core writes
// (another layout, too short, a value out of its range, a byte that must be 0
// that is not). What needs the show to check (the shown time within it, the
// buttons the core takes) the core checks.
std::optional<savestate> read_savestate(const std::uint8_t* data, std::size_t size);

} // namespace libretro
