// Display memory and pixels: single pixels in both frames, horizontal runs,
// picture copies and the video service's two requests.
#include <cstring>

#include "device/clock.h"
#include "device/device.h"
#include "display/display.h"
#include "display/pixel_address.h"

thread_local constinit std::uint16_t segm_video = 0;

using dev::routine;
using dev::traced;

static std::uint8_t* display_segment(std::uint16_t segment) { return dev::running_device().memory.segment(segment); }

void Qlix_Bpixel(std::int16_t X, std::int16_t Y, dev::call_site at)
{
    const traced call(routine::Qlix_Bpixel, at, nullptr, X, Y);
    std::uint8_t* mem = display_segment(segm_video);
    if (mem && on_screen(X, Y))
        mem[pixel_offset(X, Y)] |= pixel_mask(X);
    dev::charge(dev::cost::pixel_op);
}

void Qlix_Wpixel(std::int16_t X, std::int16_t Y, dev::call_site at)
{
    const traced call(routine::Qlix_Wpixel, at, nullptr, X, Y);
    std::uint8_t* mem = display_segment(segm_video);
    if (mem && on_screen(X, Y))
        mem[pixel_offset(X, Y)] &= std::uint8_t(~pixel_mask(X));
    dev::charge(dev::cost::pixel_op);
}

// inv_pixel's work. In unsigned 16-bit arithmetic a position off the screen
// turns into an X or Y far out of range, which on_screen refuses.
static void invert(std::uint16_t x, std::uint16_t y)
{
    const std::uint16_t X = std::uint16_t(127 - x), Y = std::uint16_t(63 - y);
    if (on_screen(X, Y))
        display_segment(dev::video_segment)[pixel_offset(X, Y)] ^= pixel_mask(X);
    dev::charge(dev::cost::pixel_op);
}

// hline's run of inv_pixels with nobody watching: the flash alone makes 64,000
// runs of one pixel, so a run costs no call scope a pixel (bench/: the whole show
// headless). The counter is wider than 16 bits so that a run ending at 32767 ends.
static void invert_run(std::int16_t x1, std::int16_t x2, std::int16_t y)
{
    for (int i = x1; i <= x2; i++)
        invert(std::uint16_t(i), std::uint16_t(y));
    dev::charge(dev::cost::hline);
}

void inv_pixel(std::uint16_t x, std::uint16_t y, dev::call_site at)
{
    const traced call(routine::inv_pixel, at, nullptr, x, y);
    invert(x, y);
}

void hline(std::int16_t x1, std::int16_t x2, std::int16_t y, dev::call_site at)
{
    if (!dev::watched(routine::hline)) [[likely]] {
        invert_run(x1, x2, y);
        return;
    }
    const traced call(routine::hline, at, nullptr, x1, x2, y);
    for (int i = x1; i <= x2; i++)
        inv_pixel(std::uint16_t(i), std::uint16_t(y));
    dev::charge(dev::cost::hline);
}

void pixel_work(std::int16_t x, std::int16_t y)
{
    invert_run(x, x, y);
    dev::charge(dev::cost::pixel);
}

void pixel_watched(std::int16_t x, std::int16_t y, dev::call_site at)
{
    const traced call(routine::pixel, at, nullptr, x, y);
    hline(x, x, y);
    dev::charge(dev::cost::pixel);
}

void disp_bmp(const unsigned char* BmpTab, std::uint8_t page, dev::call_site at)
{
    const traced call(routine::disp_bmp, at, BmpTab, page);
    if (page < dev::page_count)
        std::memcpy(display_segment(dev::video_segment) + dev::page_bytes * page, BmpTab, dev::page_bytes);
    dev::charge(dev::cost::picture_copy);
}

void drawPict(const unsigned char* image, dev::call_site at)
{
    const traced call(routine::drawPict, at, image);
    disp_bmp(image, 0);
}

void init_graph(dev::call_site at)
{
    const traced call(routine::init_graph, at, nullptr);
    dev::running_device().memory.set_mode(0);
}

void set_video_page(std::uint8_t page, dev::call_site at)
{
    const traced call(routine::set_video_page, at, nullptr, page);
    dev::running_device().memory.select_page(page);
}
