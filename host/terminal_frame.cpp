/*
 * Turns a page of display memory into escape sequences and UTF-8 text appended to a caller's
 * string; nothing here writes to the terminal itself. relayout fixes the geometry and marks the
 * screen for clearing, and encode then draws the cells that differ from the shadow and puts the
 * box and status line back after a clear. The box, the status line and the cells share one idea of
 * where the cursor stands, so the strings must reach the terminal whole and in the order they were
 * made.
 */
#include "host/terminal_frame.h"

#include <algorithm>

#include "device/video.h"

namespace dev {

// Cell codes go no higher than 0xFF, so this value differs from every one of them and forces the
// cell to be drawn.
static constexpr std::uint16_t unknown_cell = 0xFFFF;

// Dark pixels on the LCD's light grey-green, from the 256-colour palette; black
// on white from the eight colours; or none, the terminal's own.
static const char* lcd_colours(terminal_colours c)
{
    switch (c) {
    case terminal_colours::lcd256: return "\x1b[38;5;235;48;5;151m";
    case terminal_colours::eight: return "\x1b[30;47m";
    case terminal_colours::own: return "\x1b[0m";
    }
    return "";
}

void terminal_frame::relayout(int c, int r)
{
    cols = c;
    rows = r;
    // Both dimensions must fit: 200 x 20 falls to the 64 x 16 grid, with left 68 and top 2. The
    // too-small case has no cells, so encode's loops do nothing.
    if (cols >= 128 && rows >= 32)
        shape_ = layout::half_blocks, cell_cols = 128, cell_rows = 32;
    else if (cols >= 64 && rows >= 16)
        shape_ = caps.braille ? layout::braille : layout::plain, cell_cols = 64, cell_rows = 16;
    else
        shape_ = layout::too_small, cell_cols = cell_rows = 0;
    left = (cols - cell_cols) / 2;
    top = (rows - cell_rows) / 2;
    shadow.assign(std::size_t(cell_cols * cell_rows), unknown_cell);
    cur_row = cur_col = -1;
    cleared = true;
    // The box's new position must be known before the next encode, since covered() keeps the
    // picture out of it. The bytes made here are dropped because that encode clears the screen and
    // draws the box again.
    const std::vector<std::string> lines = overlay;
    overlay.clear();
    std::string ignored;
    if (!lines.empty())
        set_overlay(lines, ignored);  // placed anew; drawn after the clear
}

void terminal_frame::say_too_small(std::string& out)
{
    const std::string lines[3] = {"Koopwind needs a terminal", "of at least 64 x 16;",
                                  "this one is " + std::to_string(cols) + " x " + std::to_string(rows) + "."};
    for (int i = 0; i < 3; i++) {
        // The middle line falls on row rows / 2: three rows show all the lines, two drop the last,
        // and one shows just the second.
        const int row = rows / 2 - 1 + i;
        if (row < 0 || row >= rows)
            continue;
        move_to(row, std::max(0, (cols - int(lines[i].size())) / 2), out);
        out += lines[i].substr(0, std::size_t(std::max(0, cols)));
        cur_row = cur_col = -1;
    }
}

std::uint16_t terminal_frame::cell_code(const std::uint8_t* page, int cx, int cy) const
{
    // Bit 0 is the upper pixel and bit 1 the lower, which gives the index 0 to 3 into put_cell's
    // blocks.
    if (shape_ == layout::half_blocks)
        return std::uint16_t(screen_pixel(page, cx, 2 * cy) | screen_pixel(page, cx, 2 * cy + 1) << 1);
    // Braille dots: left column 1, 2, 3, 7 from the top, right column 4, 5, 6, 8.
    static constexpr std::uint8_t dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    std::uint16_t bits = 0;
    for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 2; dx++)
            if (screen_pixel(page, 2 * cx + dx, 4 * cy + dy))
                bits |= dot[dy][dx];
    return bits;
}

void terminal_frame::put_cell(std::uint16_t code, std::string& out) const
{
    if (shape_ == layout::half_blocks) {
        static const char* const blocks[4] = {" ", "\xe2\x96\x80", "\xe2\x96\x84", "\xe2\x96\x88"};
        out += blocks[code];
    } else if (shape_ == layout::plain) {
        // Plain characters by how many of the cell's eight pixels are dark.
        static constexpr const char* shades = " .:-=+*#@";
        out += shades[__builtin_popcount(code)];
    } else {
        // Braille patterns start at U+2800 with one bit per dot, and take three bytes in UTF-8:
        // code 0xFF is U+28FF, written E2 A3 BF.
        const unsigned cp = 0x2800 + code;
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void terminal_frame::move_to(int row, int col, std::string& out)
{
    if (row == cur_row && col == cur_col)
        return;
    // Moving right on a known row takes the shorter relative form: column 10 to 15 is ESC[5C.
    // Otherwise the position is absolute and counted from 1, and -1 in cur_row forces that form.
    if (row == cur_row && col > cur_col && cur_col >= 0)
        out += "\x1b[" + std::to_string(col - cur_col) + "C";
    else
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    cur_row = row;
    cur_col = col;
}

void terminal_frame::encode(const std::uint8_t* page, std::string& out)
{
    std::string cells;
    bool redraw_text = false;
    if (cleared) {
        // Attributes are reset before the erase, since many terminals fill the cleared screen with
        // the current background.
        cells += "\x1b[0m\x1b[2J";
        if (shape_ == layout::too_small)
            say_too_small(cells);
        cleared = false;
        redraw_text = true;
    }
    bool coloured = false;
    for (int cy = 0; cy < cell_rows; cy++) {
        for (int cx = 0; cx < cell_cols; cx++) {
            const std::uint16_t code = cell_code(page, cx, cy);
            std::uint16_t& seen = shadow[std::size_t(cy * cell_cols + cx)];
            // A covered cell keeps its old shadow value; set_overlay marks it unknown when the box
            // goes, so it is drawn then.
            if (code == seen || covered(top + cy, left + cx))
                continue;
            seen = code;
            if (!coloured) {
                cells += lcd_colours(caps.colours);
                coloured = true;
            }
            move_to(top + cy, left + cx, cells);
            put_cell(code, cells);
            // Each glyph fills one column, so a changed neighbour to the right needs no cursor
            // move.
            cur_col++;
        }
    }
    if (redraw_text) {
        // Both are emptied before being set again: set_status returns early when the text equals
        // the one it holds, and would draw nothing on the cleared screen.
        const std::vector<std::string> lines = overlay;
        const std::string line = status;
        overlay.clear();
        status.clear();
        if (!lines.empty())
            set_overlay(lines, cells);
        if (!line.empty())
            set_status(line, cells);
    }
    if (!cells.empty())
        out += "\x1b[?2026h" + cells + "\x1b[?2026l";
}

bool terminal_frame::covered(int row, int col) const
{
    return !overlay.empty() && row >= ov_top && row < ov_top + ov_rows && col >= ov_left && col < ov_left + ov_cols;
}

void terminal_frame::draw_text(int row, int col, const std::string& text, int width, std::string& out)
{
    if (row < 0 || row >= rows || col >= cols)
        return;
    // Cut or padded with spaces to exactly the width that fits, so that a shorter text wipes what
    // stood there. Each byte counts as one column.
    std::string t = text.substr(0, std::size_t(std::max(0, std::min(width, cols - col))));
    t.resize(std::size_t(std::max(0, std::min(width, cols - col))), ' ');
    move_to(row, std::max(0, col), out);
    out += t;
    cur_col += int(t.size());
}

void terminal_frame::set_overlay(const std::vector<std::string>& lines, std::string& out)
{
    if (!overlay.empty()) {
        // The cells under the old box are drawn again at the next encode.
        for (int r = ov_top; r < ov_top + ov_rows; r++)
            for (int c = ov_left; c < ov_left + ov_cols; c++) {
                const int cy = r - top, cx = c - left;
                // Cells of the picture are left to the next encode. Those outside it have no
                // shadow entry, so they are blanked here when the box is taken away.
                if (cy >= 0 && cy < cell_rows && cx >= 0 && cx < cell_cols)
                    shadow[std::size_t(cy * cell_cols + cx)] = unknown_cell;
                else if (r >= 0 && r < rows && c >= 0 && c < cols && lines.empty())
                    draw_text(r, c, " ", 1, out);
            }
    }
    overlay = lines;
    if (lines.empty())
        return;
    int width = 0;
    for (const std::string& l : lines)
        width = std::max(width, int(l.size()));
    // Two columns of margin on each side and a blank row above and below: two lines, the longer of
    // 20 characters, make a 24 x 4 box, at row 10, column 28 of an 80 x 24 terminal.
    ov_cols = std::min(cols, width + 4);
    ov_rows = std::min(rows, int(lines.size()) + 2);
    ov_top = std::max(0, (rows - ov_rows) / 2);
    ov_left = std::max(0, (cols - ov_cols) / 2);
    out += "\x1b[0m\x1b[7m";  // the terminal's own colours, reversed, so that the box stands out
    for (int r = 0; r < ov_rows; r++) {
        const std::string& l = r > 0 && r <= int(lines.size()) ? lines[std::size_t(r - 1)] : std::string();
        draw_text(ov_top + r, ov_left, "  " + l, ov_cols, out);
    }
    out += "\x1b[0m";
}

int terminal_frame::status_row() const
{
    if (shape_ == layout::too_small)
        return rows - 1;
    // A terminal of 64 x 17 has its status on row 16; one of exactly 64 x 16 has no spare row,
    // gets -1, and set_status then drops the text without keeping it.
    if (top + cell_rows < rows)
        return top + cell_rows;
    return top > 0 ? top - 1 : -1;
}

void terminal_frame::set_status(const std::string& text, std::string& out)
{
    const int row = status_row();
    if (row < 0 || text == status)
        return;
    status = text;
    // Centred under the picture; a longer line takes the whole row, and one
    // longer than the row keeps its end (a saved file's name) and its start.
    int width = shape_ == layout::too_small ? cols : cell_cols;
    int col = shape_ == layout::too_small ? 0 : left;
    if (int(text.size()) > width)
        width = cols, col = 0;
    std::string line = text;
    if (int(line.size()) > width && width > 9) {
        // At width 64, 61 characters remain beside the dots: 20 from the start and 41 from the
        // end. Widths of 9 or less skip this, and draw_text cuts the line instead.
        const std::size_t head = std::size_t(width - 3) / 3, tail = std::size_t(width - 3) - head;
        line = line.substr(0, head) + "..." + line.substr(line.size() - tail);
    }
    const int pad = std::max(0, (width - int(line.size())) / 2);
    out += "\x1b[0m";
    draw_text(row, col, std::string(std::size_t(pad), ' ') + line, width, out);
}

} // namespace dev
