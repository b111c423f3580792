// The window's seek bar: the whole show as a line on the bezel under the LCD,
// with a mark where each scene begins, the part played lit, and under it the
// time (or a notice, in its place) and the scene under the pointer. Shown when
// the mouse moves or a key is pressed, hidden after 2 s of stillness; a press or
// a drag on it seeks (player/seek_bar.h). Drawn into the window's surface only,
// never into display memory.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "device/reports.h"

namespace koopwind {

struct window_bar {
    SDL_Rect area{};   // where a press seeks: the bezel under the LCD, its whole width
    SDL_Rect track{};  // the line of the whole show
    int text_scale = 0;  // of the line under the track; 0: no room for it
    int text_y = 0;
};

// The bar for an LCD at (lcd_left, lcd_top), `scale` screen pixels an LCD
// pixel, over a bezel `bezel` LCD pixels wide.
window_bar lay_out_bar(int lcd_left, int lcd_top, int scale, int bezel);

// Draws the bar (the bezel under the LCD first) at the shown time `at`: `text`
// on the left of the line under it, and, while the pointer is over the bar at
// `hover_x` (-1: not), the scene there and its start on the right.
void draw_bar(SDL_Surface* surface, const window_bar& bar, const dev::player_view& v, std::uint64_t at,
              int hover_x, const std::string& text, std::uint32_t bezel_colour);

// Where a press at window x `x` on the bar seeks to: the scene whose mark is
// within a few pixels, else the time there.
std::uint64_t bar_seek(const window_bar& bar, const dev::player_view& v, int x);

} // namespace koopwind
