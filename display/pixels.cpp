// Display memory and pixels: single pixels in both frames, horizontal runs,
// picture copies and the video service's two requests.
#include <cstring>

#include "device/clock.h"
#include "device/video.h"
#include "display/display.h"
#include "display/pixel_address.h"

std::uint16_t segm_video;

void Qlix_Bpixel(std::int16_t X, std::int16_t Y)
{
    std::uint8_t* mem = dev::segment_base(segm_video);
    if (mem && on_screen(X, Y))
        mem[pixel_offset(X, Y)] |= pixel_mask(X);
    dev::charge(dev::cost::pixel_op);
}

void Qlix_Wpixel(std::int16_t X, std::int16_t Y)
{
    std::uint8_t* mem = dev::segment_base(segm_video);
    if (mem && on_screen(X, Y))
        mem[pixel_offset(X, Y)] &= std::uint8_t(~pixel_mask(X));
    dev::charge(dev::cost::pixel_op);
}

void inv_pixel(std::uint16_t x, std::uint16_t y)
{
    // In unsigned 16-bit arithmetic a position off the screen turns into an X or
    // Y far out of range, which on_screen refuses.
    const std::uint16_t X = std::uint16_t(127 - x), Y = std::uint16_t(63 - y);
    if (on_screen(X, Y))
        dev::segment_base(dev::video_segment)[pixel_offset(X, Y)] ^= pixel_mask(X);
    dev::charge(dev::cost::pixel_op);
}

void hline(std::int16_t x1, std::int16_t x2, std::int16_t y)
{
    // The counter is wider than 16 bits so that a run ending at 32767 ends.
    for (int i = x1; i <= x2; i++)
        inv_pixel(std::uint16_t(i), std::uint16_t(y));
    dev::charge(dev::cost::hline);
}

void pixel(std::int16_t x, std::int16_t y)
{
    hline(x, x, y);
    dev::charge(dev::cost::pixel);
}

void disp_bmp(const unsigned char* BmpTab, std::uint8_t page)
{
    if (page < dev::page_count)
        std::memcpy(dev::segment_base(dev::video_segment) + dev::page_bytes * page, BmpTab,
                    dev::page_bytes);
    dev::charge(dev::cost::picture_copy);
}

void drawPict(const unsigned char* image) { disp_bmp(image, 0); }

void init_graph() { dev::video_set_mode(0); }

void set_video_page(std::uint8_t page) { dev::video_select_page(page); }
