// Text in the window, in the console's own 5 x 7 font scaled up: the help, the
// notices, the bezel's line and the study view's panel. It is drawn into the
// window's surface only, never into display memory, so that no screenshot or
// recording (made from display memory) holds any of it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace koopwind {

// A character's cell at scale 1: five columns of ink and one of space, seven
// rows to the base line, one for descenders and one of space.
inline constexpr int text_cell_w = 6, text_cell_h = 9;

// Draws `text` with its top left at (x, y), `scale` screen pixels a font pixel,
// in `ink` (mapped for the surface); clipped to the surface. Characters outside
// printable ASCII are left out.
void draw_text(SDL_Surface* surface, int x, int y, const std::string& text, int scale, std::uint32_t ink);

// A line of a panel: keys and what they do, or (keys empty) a line of its own.
struct panel_line {
    std::string keys, what;
};

// A panel of lines on a solid ground with a light edge, centred in `room`: the
// keys in a column of their own and what they do beside them, wrapped at
// words, at the largest scale up to `max_scale` at which it fits (never below
// 1). Returns the scale drawn at.
int draw_panel(SDL_Surface* surface, const SDL_Rect& room, const std::vector<panel_line>& lines, int max_scale);

// `text` cut at spaces into lines of at most `width` characters (a word longer
// than that is cut).
std::vector<std::string> wrap_words(const std::string& text, int width);

} // namespace koopwind
