// The study of the show in the window (F2): the show paused, the LCD showing
// display memory at the study's place, and around it the study's panel. Under
// the LCD: the stepping keys, where the study stands (the call there, its step,
// the line of the show it was called from) and the pixel under the mouse in
// both frames and in display memory, with every call that changed it, the last
// first, each with its road from main down to the bit. Beside it, as tall as
// the window: display memory as the device lays it out, 16 columns of 64 bytes
// in hex, the bytes of the call at the place lit, and under it the calls around
// the place. Everything is in the study's words (player/study.h) and drawn into
// the window's surface only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/keys.h"
#include "player/study.h"

namespace koopwind {

// The bezel around the LCD, in LCD pixels on each side, and the frame it makes.
inline constexpr int bezel_pixels = 4;
inline constexpr int frame_w = 128 + 2 * bezel_pixels, frame_h = 64 + 2 * bezel_pixels;

// The sizes of the view's text: the panel's, and display memory's (64 rows of
// it, smaller where a screen has no room for more).
struct study_scales {
    int text = 2, memory = 1;
};
// The scales for a window that showed the LCD at `lcd_scale` (screen pixels an
// LCD pixel) as the view opened: larger on a larger screen, display memory as
// large as the text where a screen `screen_h` pixels high has room for it.
study_scales study_scales_for(int lcd_scale, int screen_h);

// Where the view's parts lie in the window, in screen pixels.
struct study_layout {
    int scale = 1;  // the LCD's
    study_scales text;
    SDL_Rect frame{};   // the bezel with the LCD in it, at the window's top left
    SDL_Rect below{};   // under the frame: the keys, the place, the pixel
    SDL_Rect memory{};  // the right-hand column: display memory, the calls around the place
};

// The view in a window of w x h: the LCD at the largest whole scale that leaves
// room for display memory beside it and a few lines under it, at least 1 (a
// smaller window shows what fits).
study_layout lay_out_study(int w, int h, study_scales s);

// The window that shows the LCD at `lcd_scale` beside the whole panel.
SDL_Point study_window_size(int lcd_scale, study_scales s);

// The lines of a text for a column of `columns` characters: broken at a road's
// " > " where one lies in the line's latter half, else at a space, else where the
// column ends; the lines after the first are indented two more than it.
std::vector<std::string> wrap_text(const std::string& text, int columns);

class study_panel {
public:
    // Traces the whole show for the calendar clock (a few tens of milliseconds).
    explicit study_panel(std::int64_t calendar);

    const player::study& study() const { return study_; }
    // Goes to device time `cycles` (the time on view as the view opened).
    void open_at(std::uint64_t cycles) { study_.open_at(cycles); }

    // The view's keys: F7 one call forward, Shift+F7 one back, F8 to the end of
    // the routine the next call is in, Shift+F8 to the end of the step; the
    // arrows move the chosen pixel by one, with Shift by eight. Returns whether
    // `k` is one of them.
    bool key(player::named_key k, bool shift);

    // The pixel described, in the screen frame; none until one is chosen.
    void choose(int x, int y);
    bool has_pixel() const { return x_ >= 0; }
    int pixel_x() const { return x_; }
    int pixel_y() const { return y_; }

    // Draws the panel, the lines under the frame and the chosen pixel's marks on
    // the bezel into `surface` (the LCD itself is the window's to draw).
    void draw(SDL_Surface* surface, const study_layout& l);

    // The lines of text drawn last, from the top under the frame, then the
    // panel's, then display memory's rows: what a person reads, for the tests.
    const std::vector<std::string>& drawn() const { return drawn_; }

private:
    void mark_pixel(SDL_Surface* surface, const study_layout& l, std::uint32_t colour) const;
    void draw_below(SDL_Surface* surface, const study_layout& l);
    void draw_memory(SDL_Surface* surface, const study_layout& l);

    player::study study_;
    int x_ = -1, y_ = -1;
    std::vector<std::string> drawn_;
};

} // namespace koopwind
