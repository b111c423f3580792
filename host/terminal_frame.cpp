#include "host/terminal_frame.h"

#include <algorithm>

#include "device/video.h"

namespace dev {

static constexpr std::uint16_t unknown_cell = 0xFFFF;

// Dark pixels on the LCD's light grey-green, from the 256-colour palette.
static constexpr const char* lcd_colours = "\x1b[38;5;235;48;5;151m";

void terminal_frame::relayout(int c, int r)
{
    cols = c;
    rows = r;
    if (cols >= 128 && rows >= 32)
        shape_ = layout::half_blocks, cell_cols = 128, cell_rows = 32;
    else if (cols >= 64 && rows >= 16)
        shape_ = layout::braille, cell_cols = 64, cell_rows = 16;
    else
        shape_ = layout::too_small, cell_cols = cell_rows = 0;
    left = (cols - cell_cols) / 2;
    top = (rows - cell_rows) / 2;
    shadow.assign(std::size_t(cell_cols * cell_rows), unknown_cell);
    cur_row = cur_col = -1;
    cleared = true;
}

void terminal_frame::say_too_small(std::string& out)
{
    const std::string lines[3] = {"Koopwind needs a terminal", "of at least 64 x 16;",
                                  "this one is " + std::to_string(cols) + " x " + std::to_string(rows) + "."};
    for (int i = 0; i < 3; i++) {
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
    } else {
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
    if (cleared) {
        cells += "\x1b[0m\x1b[2J";
        if (shape_ == layout::too_small)
            say_too_small(cells);
        cleared = false;
    }
    bool coloured = false;
    for (int cy = 0; cy < cell_rows; cy++) {
        for (int cx = 0; cx < cell_cols; cx++) {
            const std::uint16_t code = cell_code(page, cx, cy);
            std::uint16_t& seen = shadow[std::size_t(cy * cell_cols + cx)];
            if (code == seen)
                continue;
            seen = code;
            if (!coloured) {
                cells += lcd_colours;
                coloured = true;
            }
            move_to(top + cy, left + cx, cells);
            put_cell(code, cells);
            cur_col++;
        }
    }
    if (!cells.empty())
        out += "\x1b[?2026h" + cells + "\x1b[?2026l";
}

} // namespace dev
