// Lines and rectangles of black pixels in the device frame.
#include <algorithm>
#include <cstdlib>

#include "device/clock.h"
#include "device/device.h"
#include "display/display.h"
#include "display/pixel_address.h"

namespace {

using dev::lcd_height;
using dev::lcd_width;

// Sets device pixel (x, y) black: its byte and bit by the rule of display memory.
inline void set_pixel(std::uint8_t* mem, int x, int y)
{
    mem[pixel_offset(std::uint16_t(x), std::uint16_t(y))] |= pixel_mask(std::uint16_t(x));
}

// The digital line from (x1, y1) to (x2, y2), both ends included, of which only
// the pixels on the screen are set: the ends may lie anywhere in 16 bits.
//
// A row and a column are the same pixels in either direction, so they are cut
// to the screen first and drawn straight. Every other line takes one pixel a
// step of its major axis, the minor coordinate moving too when the decision
// value (yd along x, xd along y) is at least 0. That test goes either way on
// the fans' random lines, so its outcome is a mask rather than a branch, which
// would be mispredicted every other pixel. The working values are ints, which
// ends in 16 bits cannot overflow.
void draw_line(std::uint8_t* mem, int x1, int y1, int x2, int y2)
{
    if (y1 == y2) {
        if (y1 < 0 || y1 >= lcd_height)
            return;
        for (int x = std::max(std::min(x1, x2), 0), last = std::min(std::max(x1, x2), lcd_width - 1); x <= last; x++)
            set_pixel(mem, x, y1);
        return;
    }
    if (x1 == x2) {
        if (x1 < 0 || x1 >= lcd_width)
            return;
        for (int y = std::max(std::min(y1, y2), 0), last = std::min(std::max(y1, y2), lcd_height - 1); y <= last; y++)
            set_pixel(mem, x1, y);
        return;
    }
    const int dx = x2 - x1, dy = y2 - y1;
    const int ax = 2 * std::abs(dx), ay = 2 * std::abs(dy);
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    int x = x1, y = y1;
    if (ax >= ay) {
        for (int yd = ay - (ax >> 1);; x += sx, yd += ay) {
            if (on_screen(x, y))
                set_pixel(mem, x, y);
            if (x == x2)
                return;
            const int moves = -int(yd >= 0);  // all ones when the minor coordinate moves
            y += sy & moves;
            yd -= ax & moves;
        }
    } else {
        for (int xd = ax - (ay >> 1);; y += sy, xd += ax) {
            if (on_screen(x, y))
                set_pixel(mem, x, y);
            if (y == y2)
                return;
            const int moves = -int(xd >= 0);
            x += sx & moves;
            xd -= ay & moves;
        }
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
    draw_line(mem, x1, y1, x2, y2);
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
