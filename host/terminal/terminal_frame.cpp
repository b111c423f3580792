#include "host/terminal/terminal_frame.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

#include "device/layout.h"
#include "device/video.h"
#include "host/common/messages.h"

namespace koopwind {

using dev::screen_pixel;

namespace {

// The code point of the UTF-8 character at `s[i]` and its length (`text` is
// made safe: every character is well formed).
char32_t code_point(const std::string& s, std::size_t i, std::size_t& len)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    len = std::min(len, s.size() - i);
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; k++)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// The columns of one character, from the C library's tables under a UTF-8
// locale of this thread's own (the program's locale is left as it is); one
// column where there is no such locale or the character is not known.
int char_width(char32_t cp)
{
    if (cp < 0x80)
        return 1;
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!utf8)
        return 1;
    const locale_t was = uselocale(utf8);
    const int w = wcwidth(wchar_t(cp));
    uselocale(was);
    return w < 0 ? 1 : w;
}

} // namespace

std::string terminal_text(const std::string& text)
{
    std::string safe = printable(text), out;
    out.reserve(safe.size());
    for (char c : safe)
        out += c == '\n' ? std::string("\\x0a") : std::string(1, c);
    return out;
}

int text_width(const std::string& text)
{
    int w = 0;
    for (std::size_t i = 0, len = 0; i < text.size(); i += len)
        w += char_width(code_point(text, i, len));
    return w;
}

std::string text_head(const std::string& text, int width)
{
    std::size_t i = 0, len = 0;
    for (int w = 0; i < text.size(); i += len) {
        const int cw = char_width(code_point(text, i, len));
        if (w + cw > width)
            break;
        w += cw;
    }
    // Combining characters after the last one kept stay with it.
    while (i < text.size() && char_width(code_point(text, i, len)) == 0)
        i += len;
    return text.substr(0, i);
}

std::string text_tail(const std::string& text, int width)
{
    // The characters' starts, then as many from the end as fit.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
        code_point(text, i, len);
        starts.push_back(i);
    }
    std::size_t from = text.size();
    for (int w = 0; !starts.empty(); starts.pop_back()) {
        std::size_t len = 0;
        w += char_width(code_point(text, starts.back(), len));
        if (w > width)
            break;
        from = starts.back();
    }
    // A combining character needs the one before it.
    std::size_t len = 0;
    while (from < text.size() && char_width(code_point(text, from, len)) == 0)
        from += len;
    return text.substr(from);
}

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
    if (picture == cell_picture::none)
        shape_ = layout::pixels, cell_cols = cell_rows = 0;
    else if (cols >= 128 && rows >= 32 && picture == cell_picture::fitting)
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
    } else if (shape_ == layout::plain) {
        // Plain characters by how many of the cell's eight pixels are dark.
        static constexpr const char* shades = " .:-=+*#@";
        out += shades[__builtin_popcount(code)];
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
    bool redraw_text = false;
    if (cleared) {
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
            if (code == seen || covered(top + cy, left + cx))
                continue;
            seen = code;
            if (!coloured) {
                cells += lcd_colours(caps.colours);
                coloured = true;
            }
            move_to(top + cy, left + cx, cells);
            put_cell(code, cells);
            cur_col++;
        }
    }
    if (redraw_text) {
        const std::vector<std::string> lines = overlay;
        const std::string line = status, cells_of_bar = bar;
        overlay.clear();
        status.clear();
        bar.clear();
        if (!lines.empty())
            set_overlay(lines, cells);
        if (!line.empty())
            set_status(line, cells);
        if (!cells_of_bar.empty())
            set_bar(cells_of_bar, cells);
    }
    if (!cells.empty())
        out += "\x1b[?2026h" + cells + "\x1b[?2026l";
}

bool terminal_frame::covered(int row, int col) const
{
    return !overlay.empty() && row >= ov_top && row < ov_top + ov_rows && col >= ov_left && col < ov_left + ov_cols;
}

void terminal_frame::clear(std::string& out)
{
    out += "\x1b[0m\x1b[2J";
    cur_row = cur_col = -1;
    status.clear();
    bar.clear();
    std::fill(shadow.begin(), shadow.end(), unknown_cell);
}

void terminal_frame::draw_text(int row, int col, const std::string& text, int width, std::string& out)
{
    if (row < 0 || row >= rows || col >= cols)
        return;
    const int room = std::max(0, std::min(width, cols - std::max(0, col)));
    std::string t = text_head(terminal_text(text), room);
    const int used = text_width(t);
    t.append(std::size_t(std::max(0, room - used)), ' ');
    move_to(row, std::max(0, col), out);
    out += t;
    cur_col += std::max(room, used);
}

void terminal_frame::set_overlay(const std::vector<std::string>& lines, std::string& out)
{
    if (!overlay.empty()) {
        // The cells under the old box are drawn again at the next encode.
        for (int r = ov_top; r < ov_top + ov_rows; r++)
            for (int c = ov_left; c < ov_left + ov_cols; c++) {
                const int cy = r - top, cx = c - left;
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
        width = std::max(width, text_width(terminal_text(l)));
    int area_top = 0, area_rows = rows, area_left = 0, area_cols = cols;
    if (room_rows > 0)
        area_top = room_top, area_rows = room_rows, area_left = room_left, area_cols = room_cols;
    else
        help_room(area_top, area_rows);
    ov_cols = std::min(area_cols, width + 4);
    ov_rows = std::min(area_rows, int(lines.size()) + 2);
    ov_top = area_top + std::max(0, (area_rows - ov_rows) / 2);
    ov_left = area_left + std::max(0, (area_cols - ov_cols) / 2);
    out += "\x1b[0m\x1b[7m";  // the terminal's own colours, reversed, so that the box stands out
    for (int r = 0; r < ov_rows; r++) {
        const std::string& l = r > 0 && r <= int(lines.size()) ? lines[std::size_t(r - 1)] : std::string();
        draw_text(ov_top + r, ov_left, "  " + l, ov_cols, out);
    }
    out += "\x1b[0m";
}

int terminal_frame::status_row() const
{
    if (shape_ == layout::too_small || shape_ == layout::pixels)
        return rows - 1;
    if (top + cell_rows < rows)
        return top + cell_rows;
    return top > 0 ? top - 1 : -1;
}

terminal_frame::span terminal_frame::bar_span() const
{
    span s;
    const int status_at = status_row();
    if (status_at < 0)
        return s;
    if (shape_ == layout::pixels) {
        if (pixel_bottom < 0 || pixel_bottom >= rows - 2 || pixel_last < pixel_first)
            return s;
        // The whole row but a column at each end, so that it stays where it
        // is when the picture makes room for the help.
        s.row = rows - 2;
        s.col = 1;
        s.width = cols - 2;
    } else if (shape_ != layout::too_small && status_at == top + cell_rows && status_at + 1 < rows) {
        s.row = status_at + 1;
        s.col = left;
        s.width = cell_cols;
    }
    return s;
}

void terminal_frame::set_bar(const std::string& cells, std::string& out)
{
    const span s = bar_span();
    if (s.row < 0 || cells == bar)
        return;
    bar = cells;
    out += "\x1b[0m";
    draw_text(s.row, s.col, cells, s.width, out);
}

void terminal_frame::help_room(int& first, int& count) const
{
    first = 0;
    count = rows;
    const int status_at = status_row();
    if (status_at < 0)
        return;
    const span b = bar_span();
    if (shape_ == layout::too_small || shape_ == layout::pixels) {
        count = b.row >= 0 ? b.row : status_at;  // the status line is the last row
    } else if (status_at >= top + cell_rows) {
        count = status_at;  // the status line and the bar under the picture
    } else {
        first = status_at + 1;  // the status line above the picture
        count = rows - first;
    }
}

void terminal_frame::set_status(const std::string& text, std::string& out)
{
    const int row = status_row();
    if (row < 0 || text == status)
        return;
    status = text;
    // Centred on the row, so under the picture; the whole row is written, so
    // that nothing of a longer line before is left. One longer than the row
    // keeps its end (a saved file's name) and its start.
    const int width = cols, col = 0;
    std::string line = terminal_text(text);
    if (text_width(line) > width && width > 9) {
        const int head = (width - 3) / 3;
        line = text_head(line, head) + "..." + text_tail(line, width - 3 - head);
    }
    const int pad = std::max(0, (width - text_width(line)) / 2);
    out += "\x1b[0m";
    draw_text(row, col, std::string(std::size_t(pad), ' ') + line, width, out);
}

} // namespace koopwind
