#include "device/console.h"

#include <cstring>

#include "device/clock.h"

namespace dev {

// Drawn for codes the font has no glyph for: a hollow box, so that stray bytes
// show as what they are instead of vanishing.
static constexpr std::uint8_t unknown_glyph[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0};

void console::draw_cell(int c, int r, std::uint8_t ch)
{
    const std::uint8_t* glyph = (ch >= 32 && ch <= 126) ? console_font[ch - 32].data() : unknown_glyph;
    const int x0 = c * cell_width, y0 = r * cell_height;
    drawn[std::size_t(r)] |= 1u << c;
    for (int j = 0; j < cell_height; j++) {
        const std::uint8_t bits = glyph[j];
        for (int i = 0; i < cell_width; i++) {
            const int X = lcd_width - 1 - (x0 + i), Y = lcd_height - 1 - (y0 + j);
            std::uint8_t& byte = mem.ram[pixel_offset(std::uint16_t(X), std::uint16_t(Y))];
            const std::uint8_t mask = pixel_mask(std::uint16_t(X));
            byte = (i < 5 && ((bits >> (4 - i)) & 1)) ? std::uint8_t(byte | mask) : std::uint8_t(byte & ~mask);
        }
    }
}

// Moves the whole of page 0 up by one text row. Screen row y is device row
// Y = 63 - y, byte Y of each 64-byte strip; moving the screen up 8 rows makes
// byte Y of every strip take byte Y - 8, and clears the 8 lowest bytes, which
// hold the bottom text row.
void console::scroll()
{
    for (int strip = 0; strip < 16; strip++) {
        std::uint8_t* s = mem.ram + 64 * strip;
        std::memmove(s + cell_height, s, 64 - cell_height);
        std::memset(s, 0, cell_height);
    }
    scroll_count++;
    charge(cost::console_scroll);
}

void console::next_row()
{
    col = 0;
    if (++row == console_rows) {
        scroll();
        row = console_rows - 1;
    }
}

void console::put(std::uint8_t ch)
{
    if (ch == '\n') {
        next_row();
        return;
    }
    if (ch == '\r') {
        col = 0;
        return;
    }
    draw_cell(col, row, ch);
    charge(cost::console_char);
    if (++col == console_cols)
        next_row();
}

void console::write(const char* text)
{
    for (; *text; text++)
        put(std::uint8_t(*text));
}

void console::clear()
{
    std::memset(mem.ram, 0, page_bytes);
    col = row = 0;
    charge(cost::clrscr);
}

void console::reset()
{
    col = row = 0;
    scroll_count = 0;
    drawn.fill(0);
}

void console::set_cursor(int c, int r)
{
    if (c >= 0 && c < console_cols && r >= 0 && r < console_rows) {
        col = c;
        row = r;
    }
}

} // namespace dev
