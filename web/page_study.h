// The study of the show in the page (F2), on the WebAssembly's side: a trace of
// the whole show (player::study) made when the view first opens, and the place
// in it, which the page's script (web/study.js) moves and reads through the
// functions that web/page_study.cpp exports. The host (web/page_host.cpp) tells
// it where the show stands at each wait and asks it, as the view is left, where
// to play on from.
#pragma once

#include <cstdint>
#include <optional>

#include "device/lcd_image.h"

namespace web {

// A page of display memory as the canvas takes it: 128 x 64 RGBA in the LCD's
// colours.
void rgba_of(const std::uint8_t* page, const dev::lcd_palette& colours, std::uint8_t* rgba);

// Called as the show starts: its calendar clock (a study traced for another
// clock is dropped) and the LCD's colours.
void study_show_starts(std::int64_t calendar, const dev::lcd_palette& colours);
// Called at each of the show's waits: the shown time, where the view opens,
// and device time, up to which the display on view was drawn.
void study_show_waits(std::uint64_t shown, std::uint64_t drawn_to);
// Called as the view is left: the device time of its place, when the place
// moved since the view opened; none when the show plays on where it stood.
std::optional<std::uint64_t> study_left();

} // namespace web
