// The honeycomb cells: one cell of the honeycomb picture filled black with
// eighteen horizontal lines, in two halves a second apart: first the middle row and
// the nine rows below it on the screen, then the eight rows above.
#include "show/show.h"

namespace show {

// (px, py) is the fill's anchor in the device frame: its two widest rows run from
// column px down to px - 43, and py is the middle row. Every pixel is on the
// display when 43 <= px <= 127 and 9 <= py <= 55; the timeline's anchors are.
std::int16_t flipflop(std::int16_t px, std::int16_t py)
{
    std::int16_t i;

    line(px, py, std::int16_t(px - 43), py);
    line(px, std::int16_t(py - 1), std::int16_t(px - 43), std::int16_t(py - 1));
    line(std::int16_t(px - 1), std::int16_t(py - 2), std::int16_t(px - 41), std::int16_t(py - 2));
    for (i = 0; i <= 6; i++)
        line(std::int16_t(px - 3 - i), std::int16_t(py - 3 - i), std::int16_t(px - 40 + i),
             std::int16_t(py - 3 - i));
    sleep(1);
    for (i = 1; i <= 8; i++)
        line(std::int16_t(px - i), std::int16_t(py + i), std::int16_t(px - 42 + i), std::int16_t(py + i));
    return 0;
}

} // namespace show
