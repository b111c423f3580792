// The seek bar: the whole show as one line from power-on to the closing
// picture's key wait, with its scenes as chapters. Every host draws it in its own
// way (the window on its bezel, the terminal in a row of cells, the page as a
// slider) over the same places: a place on a bar of `width` units stands for a
// device time, and a press on a scene's mark goes to that scene's start. A seek
// from the bar is the host's seek_to event, the same replay as the keys.
#pragma once

#include <cstdint>

#include "device/reports.h"

namespace player {

// The place on a bar `width` units long where device time `cycles` lies, from 0
// to `width`: the show's length is the whole bar.
double bar_place(const dev::player_view& v, std::uint64_t cycles, double width);

// The scene whose mark lies within `snap` units of `place`, or -1.
int mark_near(const dev::player_view& v, double place, double width, double snap);

// The device time that a press (or a drag) at `place` seeks to: the start of the
// scene whose mark is within `snap` units of it, else the time at that place.
std::uint64_t bar_target(const dev::player_view& v, double place, double width, double snap);

} // namespace player
