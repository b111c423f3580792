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

// The size of the view's text, display memory's with it: the window's text
// scale, at least 2 (18 pixels a line), 3 on a screen 1000 pixels high or more.
struct study_scales {
    int text = 2, memory = 2;
};
// The scales for a window that showed the LCD at `lcd_scale` (screen pixels an
// LCD pixel) as the view opened, on a screen `screen_h` pixels high.
study_scales study_scales_for(int lcd_scale, int screen_h);

// Where the view's parts lie in the window, in screen pixels.
struct study_layout {
    int scale = 1;  // the LCD's
    study_scales text;
    SDL_Rect frame{};   // the bezel with the LCD in it, at the window's top left
    SDL_Rect below{};   // under the frame: the keys, the place, the pixel and its history (scrolls)
    SDL_Rect notice{};  // the window's notices, under `below`: nothing of the panel is drawn there
    SDL_Rect memory{};  // the right-hand column: display memory, the calls around the place (scrolls)
};

// The view in a window of w x h: the LCD at the largest whole scale that leaves
// room for display memory beside it and a few lines under it, at least 1 (a
// smaller window shows what fits, and the panes scroll).
study_layout lay_out_study(int w, int h, study_scales s);

// The window that shows the LCD at `lcd_scale` beside the whole panel, for a
// screen `screen_h` pixels high.
SDL_Point study_window_size(int lcd_scale, study_scales s, int screen_h);

// The lines of a text for a column of `columns` characters: broken at a road's
// " > " where one lies in the line's latter half, else at a space, else where the
// column ends; the lines after the first are indented two more than it.
std::vector<std::string> wrap_text(const std::string& text, int columns);

class study_panel {
public:
    // Traces the whole show for the calendar clock (a few tens of milliseconds).
    explicit study_panel(std::int64_t calendar);

    const player::study& study() const { return study_; }
    // Goes to device time `cycles` (the time on view as the view opened), the
    // display on view drawn to device time `drawn_to` (player::study::open_at).
    void open_at(std::uint64_t cycles, std::uint64_t drawn_to);

    // The view's keys: F7 one call forward, Shift+F7 one back, F8 to the end of
    // the show's routine, Shift+F8 to the end of the step, F3 the history's
    // next filter (Shift+F3 the one before), Page Up and Down a page of the
    // history back and on (with Shift, of display memory's column); the arrows
    // move the chosen pixel by one, with Shift by eight. Returns whether `k` is
    // one of them.
    bool key(player::named_key k, bool shift);
    // The mouse wheel at window pixel (x, y): the pane under it scrolls by
    // `lines` (down for more than 0).
    void scroll(const study_layout& l, int x, int y, int lines);
    // A click at window pixel (x, y) outside the LCD: a history entry goes to
    // the moment after its call, a byte of display memory chooses its pixel in
    // the chosen pixel's bit. Returns whether it did anything.
    bool click(const study_layout& l, int x, int y);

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
    // A line of a pane: its text and colour, and for a history entry the call
    // it goes to; a row of display memory is drawn as a grid row instead.
    struct pane_line {
        std::string text;
        int colour;
        long goes_to = -2;
        int memory_row = -1;
    };
    std::vector<pane_line> below_lines(int columns) const;
    std::vector<pane_line> side_lines(int columns) const;
    void draw_pane(SDL_Surface* surface, const SDL_Rect& r, const study_layout& l, const std::vector<pane_line>& lines,
                   int& scroll, std::vector<std::pair<SDL_Rect, long>>& boxes);
    void draw_memory_row(SDL_Surface* surface, int x, int y, int row, int scale);
    void mark_pixel(SDL_Surface* surface, const study_layout& l, std::uint32_t colour) const;
    void moved();
    void show_memory_row(int row);

    player::study study_;
    int x_ = -1, y_ = -1;
    int filter_ = 0;                  // of study::history_filters
    int below_scroll_ = 0, side_scroll_ = 0;  // the first line shown of each pane
    int below_page_ = 1, side_page_ = 1;      // lines a pane shows
    std::vector<std::pair<SDL_Rect, long>> entry_boxes_;  // the history's entries as drawn
    SDL_Rect grid_{};                 // display memory's bytes as drawn: 16 x 64 cells, or empty
    int grid_first_row_ = 0, grid_rows_ = 0, cell_w_ = 0, cell_h_ = 0;
    std::vector<std::string> drawn_;
};

} // namespace koopwind
