// Text in the window, in the console's own 5 x 7 font scaled up: the help, the
// notices, the bezel's line and the study view's panel. It is drawn into the
// window's surface only, never into display memory, so that no screenshot or
// recording (made from display memory) holds any of it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace koopwind {

// A character's cell at scale 1: five columns of ink and one of space, seven
// rows to the base line, one for descenders and one of space.
inline constexpr int text_cell_w = 6, text_cell_h = 9;

// Draws `text` with its top left at (x, y), `scale` screen pixels a font pixel,
// in `ink` (mapped for the surface); clipped to the surface. Characters outside
// printable ASCII are left out.
void draw_text(SDL_Surface* surface, int x, int y, const std::string& text, int scale, std::uint32_t ink);

} // namespace koopwind
