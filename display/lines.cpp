// Lines and rectangles of black pixels in the device frame.
#include <algorithm>
#include <cstdlib>

#include "device/clock.h"
#include "device/video.h"
#include "display/display.h"
#include "display/pixel_address.h"

namespace {

// The digital line of the toolkit, with its working values dx, dy, ax, ay, sx, sy,
// x, y and the decision values yd and xd, and the pixel set inline with no call
// and no multiplication or division in the loop. W is the type of the working
// values: 16 bits, as on the device, when both ends are on the screen; wider when
// an end is off it, where 16 bits could overflow, and then every pixel off the
// screen is skipped (a line between two points on the screen never leaves it, so
// the fast path needs no test).
//
// The minor coordinate moves when the decision value is >= 0. That test is written
// as a mask (all ones when it moves, zero when not) rather than a branch: on random
// lines the branch goes either way and a mispredicted branch costs more than the
// pixel itself.
template <typename W, bool clipped>
void draw_line(std::uint8_t* mem, W x1, W y1, W x2, W y2)
{
    const W dx = W(x2 - x1), dy = W(y2 - y1);
    const W ax = W(2 * (dx < 0 ? -dx : dx)), ay = W(2 * (dy < 0 ? -dy : dy));
    const W sx = W((dx > 0) - (dx < 0)), sy = W((dy > 0) - (dy < 0));
    W x = x1, y = y1;
    auto set = [&] {
        if (!clipped || on_screen(x, y))
            mem[pixel_offset(std::uint16_t(x), std::uint16_t(y))] |= pixel_mask(std::uint16_t(x));
    };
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

} // namespace

// The memory is looked up through segm_video once a call rather than once a pixel:
// nothing can change it while a line is drawn.
void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2)
{
    std::uint8_t* mem = dev::segment_base(segm_video);
    if (!mem) {
        dev::charge(dev::cost::line);
        return;
    }
    if (on_screen(x1, y1) && on_screen(x2, y2))
        draw_line<std::int16_t, false>(mem, x1, y1, x2, y2);
    else
        draw_line<std::int32_t, true>(mem, x1, y1, x2, y2);
    // The loop visits one position a step of the major axis, ends included.
    const std::uint32_t steps = std::uint32_t(std::max(std::abs(x2 - x1), std::abs(y2 - y1))) + 1;
    dev::charge(dev::cost::line + dev::cost::line_pixel * steps);
}

void nelio(std::int16_t x_alaraja, std::int16_t x_ylaraja, std::int16_t y_alaraja,
           std::int16_t y_ylaraja)
{
    // Columns and rows off the screen would only be skipped pixel by pixel; leaving
    // them out first keeps a rectangle of absurd size from taking minutes.
    const int x_end = std::min<int>(x_ylaraja, 128), y_end = std::min<int>(y_ylaraja, 64);
    for (int x = std::max<int>(x_alaraja, 0); x < x_end; x++)
        for (int y = std::max<int>(y_alaraja, 0); y < y_end; y++)
            Qlix_Bpixel(std::int16_t(x), std::int16_t(y));
}
