// The device's text console: 21 columns by 8 rows of 6 x 8 pixel cells, drawn
// into display page 0, the same memory the toolkit draws in. A character replaces
// every pixel of its cell. After the 21st column the cursor wraps to the next row;
// when it passes the last row the whole display, text and pixels alike, scrolls up
// one text row. Part of the device; its work is charged to the running device.
#pragma once

#include <array>
#include <cstdint>

#include "device/video.h"

namespace dev {

inline constexpr int console_cols = 21;
inline constexpr int console_rows = 8;
inline constexpr int cell_width = 6;
inline constexpr int cell_height = 8;

struct cursor_place {
    int col, row;
};

class console {
public:
    explicit console(display_memory& m) : mem(m) {}

    void put(std::uint8_t ch);
    void write(const char* text);
    void clear();
    void reset();
    cursor_place cursor() const { return {col, row}; }
    void set_cursor(int c, int r);

    // How many times the console has scrolled since power-on.
    std::uint64_t scrolls() const { return scroll_count; }

    // The cells drawn since forget_drawn(): in each row, bit c for column c. The
    // trace asks after each printf which pixels it wrote, a character's cell
    // being written whole even where a pixel keeps its value.
    const std::array<std::uint32_t, console_rows>& drawn_cells() const { return drawn; }
    void forget_drawn() { drawn.fill(0); }

private:
    void draw_cell(int c, int r, std::uint8_t ch);
    void scroll();
    void next_row();

    display_memory& mem;
    int col = 0, row = 0;
    std::uint64_t scroll_count = 0;
    std::array<std::uint32_t, console_rows> drawn{};
};

// The console's 5 x 7 font: for code c from 32 to 126, the eight rows of its cell
// from the top (row 7 only for descenders), each row's five pixels in bits 4
// (left) to 0 (right).
extern const std::array<std::array<std::uint8_t, 8>, 95> console_font;

} // namespace dev
