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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dev {

class terminal_frame {
public:
    // The terminal's size: picks the layout and forgets what the screen holds, so
    // that the next frame draws everything.
    void relayout(int cols, int rows);

    // Appends to `out` the bytes that turn the last frame into this page (nothing
    // when the page shows as the last frame did).
    void encode(const std::uint8_t* page, std::string& out);

    enum class layout { half_blocks, braille, too_small };
    layout shape() const { return shape_; }

private:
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
};

} // namespace dev
