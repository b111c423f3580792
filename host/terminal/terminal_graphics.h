// Real pixels in a terminal: the LCD as a picture that the terminal draws by the
// kitty graphics protocol or by sixel, and how the presenter finds out which of
// them the terminal speaks.
//
// Finding out: at start the presenter sends graphics_queries() and reads the
// answers for a short while (host/terminal/terminal_keys.h keeps them out of the keys).
// The kitty query is answered only by terminals that speak kitty graphics;
// Primary Device Attributes, asked last, is answered by nearly every terminal,
// so its answer ends the wait, and its attribute 4 says sixel. Behind tmux or
// screen the answers are the multiplexer's, not the terminal's that shows them:
// nothing is asked there unless a protocol is chosen by hand.
//
// Drawing: each LCD pixel is an N x N square, N the largest whole number for
// which the LCD fits the terminal's pixels above the status line (the last row),
// the picture centred to the pixel. Only a page that differs from the last is
// drawn. Sixel draws the cell rows that changed (or the whole picture when that
// is smaller) as pictures of their own over the last, in the LCD's two colours
// and transparent around the LCD; every sixel picture ends above the status
// line, so that it can never scroll the screen, and the cursor is placed anew
// after it. Kitty cuts the picture into at most eight strips of whole cell rows
// and sends each strip that changed as a PNG of two colours (deflate makes it
// small at any scale), one image id a strip and one placement id, so that a
// frame replaces the strips that changed in place; when the whole picture in
// one is smaller, it goes under an id of its own beneath the strips, and the
// strips are deleted. The terminal never holds more than nine pictures.
#pragma once

#include <cstdint>
#include <string>

#include "device/lcd_image.h"
#include "host/terminal/terminal_keys.h"
#include "player/options.h"

namespace koopwind {

// Whether TERM and the environment say that the terminal is tmux or screen.
bool behind_multiplexer(const char* term, const char* tmux, const char* sty);

// How long the terminal has to answer the queries, in nanoseconds, from the
// setting KOOPWIND_TERMINAL_WAIT (`setting`, whole milliseconds, 1 to 600000;
// unset, empty or anything else: one second). The answer to the last query ends
// the wait, so the deadline matters only for a terminal that answers nothing or
// answers late (over a slow link, or drawing on a busy machine); a terminal that
// misses it is drawn with half blocks.
std::int64_t answer_wait_ns(const char* setting);

// The queries: kitty graphics (`kitty`), the sizes in pixels (`sizes`, for a
// kernel that keeps none) and sixel's largest picture, then Primary Device
// Attributes, which every terminal answers last.
std::string graphics_queries(bool kitty, bool sizes);

// What to ask the terminal, for the choice `asked`: nothing (empty) when the
// choice needs no answer. `no_asking`: behind tmux or screen, or on the Linux
// console (which draws no pictures), automatic asks nothing.
std::string graphics_queries_for(player::terminal_graphics asked, bool no_asking, bool kernel_knows_pixels);

// The way of drawing that `asked` and the terminal's answers lead to: never
// automatic; half blocks for automatic with `no_asking`. A protocol the
// terminal did not claim is used when asked by hand.
player::terminal_graphics chosen_graphics(player::terminal_graphics asked, bool no_asking, const terminal_replies& r);

// A cell's size in pixels: the kernel's (`xpixel` x `ypixel` over `cols` x
// `rows`), else the terminal's answers; 0 x 0 when neither knows.
void cell_pixels(int cols, int rows, int xpixel, int ypixel, const terminal_replies& r, int& cell_w,
                 int& cell_h);

enum class image_protocol { sixel, kitty };

class terminal_image {
public:
    terminal_image(image_protocol p, const dev::lcd_palette& colours) : protocol(p), colours(colours) {}

    // The terminal's size in cells and a cell's in pixels, and the largest sixel
    // picture it takes (0: no limit known). False when the LCD does not fit at
    // one pixel a pixel: the caller then draws text cells.
    bool relayout(int cols, int rows, int cell_w, int cell_h, int max_w = 0, int max_h = 0);

    int scale() const { return n; }
    int left_px() const { return left; }  // the LCD's top-left corner on the screen, in pixels
    int top_px() const { return top; }
    // The cells the picture lies in: its last row, its first and last columns.
    int bottom_row() const { return row0 + rows_used - 1; }
    int first_col() const { return col0; }
    int last_col() const;

    // Appends the bytes that show `page` (none when it shows as the last did).
    // The terminal's cursor is left somewhere else than where it was.
    void encode(const std::uint8_t* page, std::string& out);

    // The screen was cleared: the next encode draws the whole picture.
    void forget() { drawn = false; }

    // Takes the picture off the screen (kitty deletes it; a sixel picture goes
    // with the cells under it when the screen is cleared) and forgets it.
    void remove(std::string& out);

private:
    void sixel_rows(const std::uint8_t* page, int first, int last, std::string& out) const;
    void kitty_strip(const std::uint8_t* page, int r, int last, std::string& out) const;
    void delete_strips(std::string& out);
    void remove_all(std::string& out);

    image_protocol protocol;
    dev::lcd_palette colours;
    int cell_w = 0, cell_h = 0;
    int n = 0, left = 0, top = 0;  // the scale and the LCD's place in pixels
    int col0 = 0, row0 = 0, rows_used = 0;  // the cells the picture lies in
    bool drawn = false;
    int strips = 0;  // kitty: the strips' pictures the terminal holds, ids from kitty_image_id
    bool whole_sent = false;  // ...and the whole picture, under theirs
    std::uint8_t shown[1024] = {};
};

} // namespace koopwind
