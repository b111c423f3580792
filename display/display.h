// The display toolkit: the device's display memory, its two coordinate frames and
// the primitives that everything on the screen is drawn with.
//
// Display memory is 1024 bytes, one bit a pixel, 1 = black. In the device frame
// (X 0..127, Y 0..63) pixel (X, Y) is bit X mod 8 of byte 64 * (X div 8) + Y; the
// screen frame (x, y), as the viewer sees it, is that frame turned through 180
// degrees: X = 127 - x, Y = 63 - y. Every call reports the device time its work
// costs to the stand-in with one `dev::charge`, and takes as its last parameter
// the place it was called from (device/calls.h), which the compiler fills in.
//
// The toolkit has no clipping of its own on the device; here a pixel off the
// screen, a page the device does not have or an unmapped `segm_video` is skipped,
// so that no call, whatever its arguments, touches memory outside display memory.
#pragma once

#include <cstdint>

#include "device/calls.h"

// One full-screen picture in exactly the display-memory layout.
typedef unsigned char BMPTabType[1024];

// Where display memory lies: 0 until the show's main stores 0x1A20 in it. One a
// thread, as each device runs its own show; the device puts it back to 0 as it
// starts the show, as loading the program did (device::run).
extern thread_local constinit std::uint16_t segm_video;

// Device frame: set or clear one pixel. Called by nelio and the wave.
void Qlix_Bpixel(std::int16_t X, std::int16_t Y, dev::call_site at = dev::call_site::here());
void Qlix_Wpixel(std::int16_t X, std::int16_t Y, dev::call_site at = dev::call_site::here());

// Screen frame: invert one pixel. Called by hline and putchar3.
void inv_pixel(std::uint16_t x, std::uint16_t y, dev::call_site at = dev::call_site::here());

// Screen frame: invert pixels x1 to x2 of row y, both ends included, left to
// right; nothing when x1 > x2. Called by the title glyphs and pixel.
void hline(std::int16_t x1, std::int16_t x2, std::int16_t y, dev::call_site at = dev::call_site::here());

// Screen frame: invert one pixel through hline(x, x, y). Called by Fill, 64,000
// times in the flash: inline here, so that with nobody watching a call costs its
// work alone (the place it was called from is made only for a watcher).
void pixel_watched(std::int16_t x, std::int16_t y, dev::call_site at);
void pixel_work(std::int16_t x, std::int16_t y);
inline void pixel(std::int16_t x, std::int16_t y, dev::call_site at = dev::call_site::here())
{
    if (dev::watched(dev::routine::pixel)) [[unlikely]]
        pixel_watched(x, y, at);
    else
        pixel_work(x, y);
}

// Copy a picture into display page `page` (disp_bmp) or page 0 (drawPict).
void disp_bmp(const unsigned char* BmpTab, std::uint8_t page, dev::call_site at = dev::call_site::here());
void drawPict(const unsigned char* image, dev::call_site at = dev::call_site::here());

// The video service's requests: video mode 0, and which page the display shows.
void init_graph(dev::call_site at = dev::call_site::here());
void set_video_page(std::uint8_t page, dev::call_site at = dev::call_site::here());

// Device frame: set every pixel of the digital line from (x1, y1) to (x2, y2),
// both ends included. The line fans and the honeycomb fills draw with it.
// Inline for the same reason as pixel: the fans draw 6,000 of them.
void line_watched(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, dev::call_site at);
void line_work(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
inline void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                 dev::call_site at = dev::call_site::here())
{
    if (dev::watched(dev::routine::line)) [[unlikely]]
        line_watched(x1, y1, x2, y2, at);
    else
        line_work(x1, y1, x2, y2);
}

// Device frame: set every pixel with x_alaraja <= x < x_ylaraja and
// y_alaraja <= y < y_ylaraja, column by column.
void nelio(std::int16_t x_alaraja, std::int16_t x_ylaraja, std::int16_t y_alaraja,
           std::int16_t y_ylaraja, dev::call_site at = dev::call_site::here());

// Screen frame: the 3 x 5 font. putchar3 inverts the ink of character `lettre`
// in the box whose top-left pixel is (x, y); print3 draws a zero-terminated
// string with putchar3, 4 columns apart.
extern const std::uint8_t ktrascii[59][5][3];
void putchar3(std::uint8_t x, std::uint8_t y, std::uint8_t lettre, dev::call_site at = dev::call_site::here());
void print3(std::uint8_t x, std::uint8_t y, const std::uint8_t* string, dev::call_site at = dev::call_site::here());
