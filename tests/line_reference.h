// The loop that `line` used before it stepped the byte offset and mask, kept as
// the reference that the tests compare the present loop with, and that the
// benchmarks measure it against: the digital line with its working values in
// 16 bits and each pixel's byte and bit worked out from x and y by the rule of
// display memory. Both ends must lie on the screen.
#pragma once

#include <cstdint>

#include "display/pixel_address.h"

namespace reference {

inline void line(std::uint8_t* mem, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2)
{
    using W = std::int16_t;
    const W dx = W(x2 - x1), dy = W(y2 - y1);
    const W ax = W(2 * (dx < 0 ? -dx : dx)), ay = W(2 * (dy < 0 ? -dy : dy));
    const W sx = W((dx > 0) - (dx < 0)), sy = W((dy > 0) - (dy < 0));
    W x = x1, y = y1;
    auto set = [&] { mem[pixel_offset(std::uint16_t(x), std::uint16_t(y))] |= pixel_mask(std::uint16_t(x)); };
    if (ax >= ay) {
        W yd = W(ay - (ax >> 1));
        for (;;) {
            set();
            if (x == x2)
                break;
            const W moves = W(-W(yd >= 0));
            y = W(y + (sy & moves));
            yd = W(yd - (ax & moves));
            x = W(x + sx);
            yd = W(yd + ay);
        }
    } else {
        W xd = W(ax - (ay >> 1));
        for (;;) {
            set();
            if (y == y2)
                break;
            const W moves = W(-W(xd >= 0));
            x = W(x + (sx & moves));
            xd = W(xd - (ay & moves));
            y = W(y + sy);
            xd = W(xd + ax);
        }
    }
}

} // namespace reference
