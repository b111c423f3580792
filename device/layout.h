// The layout of display memory: the one address formula that everything which
// reads or writes the LCD's pixels goes through (the toolkit, the console, the
// presenters, the recordings, the tests).
//
// Display memory is 1024 bytes, one bit a pixel, 1 = black. In the device frame
// (X 0..127, Y 0..63) pixel (X, Y) is bit X mod 8 of byte 64 * (X div 8) + Y; the
// screen frame (x, y), as the viewer sees it, is that frame turned through 180
// degrees: X = 127 - x, Y = 63 - y.
#pragma once

#include <cstdint>

namespace dev {

inline constexpr int page_bytes = 1024;
inline constexpr int lcd_width = 128;
inline constexpr int lcd_height = 64;

// The byte of device pixel (X, Y). Y + 8 * (X with its low three bits cleared) is
// 64 * (X div 8) + Y; the shift stands for the multiplication, as on the device.
// Only X and Y on the display give a byte of the page.
inline constexpr std::uint16_t pixel_offset(std::uint16_t X, std::uint16_t Y)
{
    return std::uint16_t(Y + ((X & ~7u) << 3));
}

// The bit of device column X within its byte.
inline constexpr std::uint8_t pixel_mask(std::uint16_t X) { return std::uint8_t(1u << (X & 7)); }

// Whether device pixel (X, Y) lies on the 128 x 64 display, for any integer type.
template <typename T>
inline constexpr bool on_screen(T X, T Y)
{
    const long x = long(X), y = long(Y);
    return x >= 0 && x < lcd_width && y >= 0 && y < lcd_height;
}

// The pixel at device (X, Y) of a 1024-byte page, 1 = black.
inline int device_pixel(const std::uint8_t* page, int X, int Y)
{
    return (page[pixel_offset(std::uint16_t(X), std::uint16_t(Y))] & pixel_mask(std::uint16_t(X))) ? 1 : 0;
}

// The pixel at screen (x, y) of a 1024-byte page, 1 = black.
inline int screen_pixel(const std::uint8_t* page, int x, int y)
{
    return device_pixel(page, lcd_width - 1 - x, lcd_height - 1 - y);
}

} // namespace dev
