#include "device/console.h"

#include <cstring>

#include "device/clock.h"
#include "device/video.h"

namespace dev {

static int cur_col, cur_row;
static std::uint64_t scrolls;

// Drawn for codes the font has no glyph for: a hollow box, so that stray bytes
// show as what they are instead of vanishing.
static constexpr std::uint8_t unknown_glyph[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0};

static void set_screen_pixel(int x, int y, bool black)
{
    const int X = 127 - x, Y = 63 - y;
    std::uint8_t& byte = video_ram[64 * (X >> 3) + Y];
    const std::uint8_t mask = std::uint8_t(1u << (X & 7));
    byte = black ? std::uint8_t(byte | mask) : std::uint8_t(byte & ~mask);
}

static void draw_cell(int col, int row, std::uint8_t ch)
{
    const std::uint8_t* glyph = (ch >= 32 && ch <= 126) ? console_font[ch - 32].data() : unknown_glyph;
    const int x0 = col * cell_width, y0 = row * cell_height;
    for (int j = 0; j < cell_height; j++) {
        const std::uint8_t bits = glyph[j];
        for (int i = 0; i < cell_width; i++)
            set_screen_pixel(x0 + i, y0 + j, i < 5 && ((bits >> (4 - i)) & 1));
    }
}

// Moves the whole of page 0 up by one text row. Screen row y is device row
// Y = 63 - y, byte Y of each 64-byte strip; moving the screen up 8 rows makes
// byte Y of every strip take byte Y - 8, and clears the 8 lowest bytes, which
// hold the bottom text row.
static void console_scroll()
{
    for (int strip = 0; strip < 16; strip++) {
        std::uint8_t* s = video_ram + 64 * strip;
        std::memmove(s + cell_height, s, 64 - cell_height);
        std::memset(s, 0, cell_height);
    }
    scrolls++;
    charge(cost::console_scroll);
}

static void next_row()
{
    cur_col = 0;
    if (++cur_row == console_rows) {
        console_scroll();
        cur_row = console_rows - 1;
    }
}

void console_put(std::uint8_t ch)
{
    if (ch == '\n') {
        next_row();
        return;
    }
    if (ch == '\r') {
        cur_col = 0;
        return;
    }
    draw_cell(cur_col, cur_row, ch);
    charge(cost::console_char);
    if (++cur_col == console_cols)
        next_row();
}

void console_write(const char* text)
{
    for (; *text; text++)
        console_put(std::uint8_t(*text));
}

void console_clear()
{
    std::memset(video_ram, 0, page_bytes);
    cur_col = cur_row = 0;
    charge(cost::clrscr);
}

void console_reset()
{
    cur_col = cur_row = 0;
    scrolls = 0;
}

std::uint64_t console_scrolls() { return scrolls; }

cursor_place console_cursor() { return {cur_col, cur_row}; }

void console_set_cursor(int col, int row)
{
    if (col >= 0 && col < console_cols && row >= 0 && row < console_rows) {
        cur_col = col;
        cur_row = row;
    }
}

} // namespace dev
