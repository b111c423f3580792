// The terminal presenter's picture: display memory as text cells, and the bytes
// that bring a terminal from the last frame to the next.
//
// In a terminal of at least 128 x 32 cells each cell is two pixels, one above the
// other, drawn with Unicode half blocks; from 64 x 16 each cell is 2 x 4 pixels in
// braille; in a smaller one a message says what is needed. Only cells that changed
// since the last frame are written, the cursor jumping over unchanged runs, and the
// LCD's colours are sent once a frame that changes anything; a frame in which
// nothing changed is no bytes at all. Every frame sits inside the terminal's
// synchronized update, so the terminal shows it whole.
//
// Where the terminal draws the LCD in pixels (host/terminal/terminal_graphics.h) this
// draws no cells: only the status line, on the last row, and the help.
//
// Text from outside (a file's name in a notice, a system's message) is shown
// as it can be read: control characters appear as \xNN, as on standard error,
// and a line is cut by display width, never inside a character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace koopwind {

// What the terminal can show, from TERM and NO_COLOR (host/terminal/present_terminal.cpp):
// the LCD's colours from the 256-colour palette, black on white from the eight
// colours, or the terminal's own colours; braille, or plain characters where the
// terminal's font has no braille (the Linux console).
enum class terminal_colours { lcd256, eight, own };
struct terminal_caps {
    terminal_colours colours = terminal_colours::lcd256;
    bool braille = true;
    bool mouse = true;  // xterm's mouse reports in SGR form: the seek bar takes presses
};

// What the cells show: the LCD in half blocks (braille in a smaller terminal),
// in braille alone, or nothing of it (the terminal draws it in pixels).
enum class cell_picture { fitting, braille, none };

class terminal_frame {
public:
    void set_caps(const terminal_caps& c) { caps = c; }
    void set_picture(cell_picture p) { picture = p; }

    // The terminal's size: picks the layout and forgets what the screen holds, so
    // that the next frame draws everything.
    void relayout(int cols, int rows);

    // Appends to `out` the bytes that turn the last frame into this page (nothing
    // when the page shows as the last frame did).
    void encode(const std::uint8_t* page, std::string& out);

    enum class layout { half_blocks, braille, plain, too_small, pixels };
    layout shape() const { return shape_; }

    // Text over the picture (the player's help), in the terminal's own colours,
    // boxed in the middle; no lines takes it away, and the cells under it are drawn
    // again at the next encode. Only the terminal sees it: never display memory.
    void set_overlay(const std::vector<std::string>& lines, std::string& out);
    bool has_overlay() const { return !overlay.empty(); }

    // The status line on the row under the picture (or above it when there is no
    // row under it); empty text clears it.
    void set_status(const std::string& text, std::string& out);
    int width() const { return cols; }
    bool has_status_row() const { return status_row() >= 0; }

    // A row of cells: the seek bar's, or the help's room.
    struct span {
        int row = -1, col = 0, width = 0;  // row -1: none
    };
    // The seek bar's place: the row under the status line, as wide as the
    // picture; where the picture is in pixels, the row above the status line
    // when the picture leaves it free, all but a column at each end. No row
    // when there is no room.
    span bar_span() const;
    // Draws the seek bar's cells (made safe and cut to its width) at bar_span.
    void set_bar(const std::string& cells, std::string& out);

    // Where the picture in pixels lies, in cells: rows from 0 to `bottom`,
    // columns from `first` to `last`, both included.
    void set_pixel_cells(int bottom, int first, int last)
    {
        pixel_bottom = bottom, pixel_first = first, pixel_last = last;
    }

    // The room that the help is centred in: rows from `top`, `rows` of them,
    // never over the status line or the seek bar; all the columns but where
    // set_help_room says otherwise.
    void help_room(int& top, int& rows) const;
    // Puts the help in cells `top` to `top + rows - 1` and `left` to `left +
    // cols - 1` (beside or under a picture in pixels); rows 0: help_room.
    void set_help_room(int top, int left, int rows, int cols)
    {
        room_top = top, room_left = left, room_rows = rows, room_cols = cols;
    }

    // Something else moved the cursor (a picture in pixels).
    void cursor_lost() { cur_row = cur_col = -1; }

    // Clears the screen now; the status line and the help are drawn again.
    void clear(std::string& out);

private:
    bool covered(int row, int col) const;
    int status_row() const;
    void draw_text(int row, int col, const std::string& text, int width, std::string& out);
    std::uint16_t cell_code(const std::uint8_t* page, int cx, int cy) const;
    void put_cell(std::uint16_t code, std::string& out) const;
    void move_to(int row, int col, std::string& out);
    void say_too_small(std::string& out);

    int cols = 0, rows = 0;
    layout shape_ = layout::too_small;
    int cell_cols = 0, cell_rows = 0, left = 0, top = 0;
    int cur_row = -1, cur_col = -1;
    bool cleared = false;  // the screen must be cleared before the next frame
    std::vector<std::uint16_t> shadow;
    terminal_caps caps;
    cell_picture picture = cell_picture::fitting;
    std::vector<std::string> overlay;
    int ov_top = 0, ov_left = 0, ov_rows = 0, ov_cols = 0;
    std::string status;
    std::string bar;
    int pixel_bottom = -1, pixel_first = 0, pixel_last = -1;
    int room_top = 0, room_left = 0, room_rows = 0, room_cols = 0;
};

// `text` made safe for the terminal: control characters, and bytes that are no
// UTF-8, as \xNN (line breaks too: a status line has one line).
std::string terminal_text(const std::string& text);

// The columns that `text` (made safe) takes on the terminal: two for a wide
// character, none for a combining one.
int text_width(const std::string& text);

// The longest start (or end) of `text` that takes at most `width` columns.
std::string text_head(const std::string& text, int width);
std::string text_tail(const std::string& text, int width);

} // namespace koopwind
