// Lines and rectangles of black pixels in the device frame.
#include <algorithm>
#include <cstdlib>

#include "device/clock.h"
#include "device/device.h"
#include "display/display.h"
#include "display/pixel_address.h"

namespace {

// The digital line of the toolkit, with its working values dx, dy, ax, ay, sx, sy,
// x, y and the decision values yd and xd, and the pixel set inline with no call
// and no multiplication or division in the loop. W is the type of the working
// values. This general form serves lines with an end off the screen: the values
// are wider there, where 16 bits could overflow, and every pixel off the screen
// is skipped.
template <typename W>
void draw_clipped_line(std::uint8_t* mem, W x1, W y1, W x2, W y2)
{
    const W dx = W(x2 - x1), dy = W(y2 - y1);
    const W ax = W(2 * (dx < 0 ? -dx : dx)), ay = W(2 * (dy < 0 ? -dy : dy));
    const W sx = W((dx > 0) - (dx < 0)), sy = W((dy > 0) - (dy < 0));
    W x = x1, y = y1;
    auto set = [&] {
        if (on_screen(x, y))
            mem[pixel_offset(std::uint16_t(x), std::uint16_t(y))] |= pixel_mask(std::uint16_t(x));
    };
    if (ax >= ay) {
        W yd = W(ay - (ax >> 1));
        for (;;) {
            set();
            if (x == x2)
                break;
            if (yd >= 0)
                y = W(y + sy), yd = W(yd - ax);
            x = W(x + sx), yd = W(yd + ay);
        }
    } else {
        W xd = W(ax - (ay >> 1));
        for (;;) {
            set();
            if (y == y2)
                break;
            if (xd >= 0)
                x = W(x + sx), xd = W(xd - ay);
            y = W(y + sy), xd = W(xd + ax);
        }
    }
}

// A line with both ends on the screen, which never leaves it. The byte offset
// and mask of the pixel (x, y) are kept as x and y step, rather than worked out
// again for each pixel: a step of y is a step of one byte; a step of x shifts
// the mask by one bit, and where it passes from bit 7 to bit 0 (or back) it
// moves on to the next strip of 64 bytes. So the offset stays 64 * (x div 8) + y
// and the mask bit x mod 8, the rule of display memory, without x and y.
//
// The offset and the decision value travel together in one 64-bit `pen`: the
// offset in the upper half, the decision value plus 2^31 in the lower (it never
// comes near either end of 32 bits, so no carry passes between the halves). The
// minor coordinate moves when the decision value is >= 0, which is when the
// lower half, read as a signed number, is negative. One addition or the other
// then steps both at once, and the choice between them is a conditional move
// rather than a branch: on random lines the test goes either way, and a
// mispredicted branch costs more than the pixel itself. The chain from one
// decision to the next is a test and a move.
using pen = std::uint64_t;

inline pen make_pen(unsigned offset, int decision)
{
    return pen(offset) << 32 | pen(std::uint32_t(0x80000000u + std::uint32_t(decision)));
}

// What a step adds to a pen: `bytes` to the offset, `decision` to the decision value.
inline pen pen_step(int bytes, int decision)
{
    return (pen(std::int64_t(bytes)) << 32) + pen(std::int64_t(decision));
}

inline bool minor_moves(pen p)
{
    return std::int32_t(std::uint32_t(p)) < 0;
}

inline void set_pixel(std::uint8_t* mem, pen p, unsigned mask)
{
    mem[p >> 32] = std::uint8_t(mem[p >> 32] | mask);
}

// x is the major axis: one pixel a column, `steps` steps after the first,
// `bit` = x1 mod 8. The loop goes strip by strip: within a strip the mask only
// shifts, and at the next strip it starts again at the strip's first bit.
template <int sx>
void line_along_x(std::uint8_t* mem, unsigned offset, int bit, int steps, int ax, int ay, int sy)
{
    pen p = make_pen(offset, ay - (ax >> 1));
    const pen moved = pen_step(sy, ay - ax), stayed = pen_step(0, ay);
    unsigned mask = 1u << bit;
    int left = steps + 1, in_strip = sx > 0 ? 8 - bit : bit + 1;
    for (;;) {
        const int n = std::min(in_strip, left);
        left -= n;
        for (int i = 0; i < n; i++) {
            set_pixel(mem, p, mask);
            p = minor_moves(p) ? p + moved : p + stayed;
            mask = sx > 0 ? mask << 1 : mask >> 1;
        }
        if (left == 0)
            break;
        p += pen_step(64 * sx, 0);
        mask = sx > 0 ? 0x01 : 0x80;
        in_strip = 8;
    }
}

// y is the major axis: one pixel a row. The mask shifts when x moves; where it
// leaves the byte, the pen moves on to the next strip.
template <int sx>
void line_along_y(std::uint8_t* mem, unsigned offset, int bit, int steps, int ax, int ay, int sy)
{
    pen p = make_pen(offset, ax - (ay >> 1));
    const pen moved = pen_step(sy, ax - ay), stayed = pen_step(sy, ax);
    unsigned mask = 1u << bit;
    for (;;) {
        set_pixel(mem, p, mask);
        if (--steps < 0)
            break;
        const unsigned moves = std::uint32_t(p) >> 31;
        p = minor_moves(p) ? p + moved : p + stayed;
        if (sx == 0)
            continue;
        mask = sx > 0 ? mask << moves : mask >> moves;
        if (mask == (sx > 0 ? 0x100u : 0u)) [[unlikely]] {
            p += pen_step(64 * sx, 0);
            mask = sx > 0 ? 0x01 : 0x80;
        }
    }
}

void draw_line(std::uint8_t* mem, int x1, int y1, int x2, int y2)
{
    const int dx = x2 - x1, dy = y2 - y1;
    const int ax = 2 * std::abs(dx), ay = 2 * std::abs(dy);
    const int sy = (dy > 0) - (dy < 0);
    const unsigned offset = pixel_offset(std::uint16_t(x1), std::uint16_t(y1));
    const int bit = x1 & 7;
    if (ax >= ay) {
        if (dx >= 0)
            line_along_x<1>(mem, offset, bit, dx, ax, ay, sy);
        else
            line_along_x<-1>(mem, offset, bit, -dx, ax, ay, sy);
    } else if (dx > 0) {
        line_along_y<1>(mem, offset, bit, std::abs(dy), ax, ay, sy);
    } else if (dx < 0) {
        line_along_y<-1>(mem, offset, bit, std::abs(dy), ax, ay, sy);
    } else {
        line_along_y<0>(mem, offset, bit, std::abs(dy), ax, ay, sy);
    }
}

} // namespace

// The memory is looked up through segm_video once a call rather than once a pixel:
// nothing can change it while a line is drawn.
void line_watched(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, dev::call_site at)
{
    const dev::traced call(dev::routine::line, at, nullptr, x1, y1, x2, y2);
    line_work(x1, y1, x2, y2);
}

void line_work(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2)
{
    std::uint8_t* mem = dev::running_device().memory.segment(segm_video);
    if (!mem) {
        dev::charge(dev::cost::line);
        return;
    }
    if (on_screen(x1, y1) && on_screen(x2, y2))
        draw_line(mem, x1, y1, x2, y2);
    else
        draw_clipped_line<std::int32_t>(mem, x1, y1, x2, y2);
    // The loop visits one position a step of the major axis, ends included.
    const std::uint32_t steps = std::uint32_t(std::max(std::abs(x2 - x1), std::abs(y2 - y1))) + 1;
    dev::charge(dev::cost::line + dev::cost::line_pixel * steps);
}

void nelio(std::int16_t x_alaraja, std::int16_t x_ylaraja, std::int16_t y_alaraja,
           std::int16_t y_ylaraja, dev::call_site at)
{
    const dev::traced call(dev::routine::nelio, at, nullptr, x_alaraja, x_ylaraja, y_alaraja, y_ylaraja);
    // Columns and rows off the screen would only be skipped pixel by pixel; leaving
    // them out first keeps a rectangle of absurd size from taking minutes.
    const int x_end = std::min<int>(x_ylaraja, 128), y_end = std::min<int>(y_ylaraja, 64);
    for (int x = std::max<int>(x_alaraja, 0); x < x_end; x++)
        for (int y = std::max<int>(y_alaraja, 0); y < y_end; y++)
            Qlix_Bpixel(std::int16_t(x), std::int16_t(y));
}
