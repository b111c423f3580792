// Device pixel to byte and bit, shared by the pixel routines and, inline, by line.
// Byte Y + 8 * (X with its low three bits cleared) is 64 * (X div 8) + Y; the
// shift stands for the multiplication, as on the device.
#pragma once

#include <cstdint>

// Whether device pixel (X, Y) lies on the 128 x 64 display, for any integer type.
template <typename T>
inline bool on_screen(T X, T Y)
{
    const long x = long(X), y = long(Y);
    return x >= 0 && x < 128 && y >= 0 && y < 64;
}

inline std::uint16_t pixel_offset(std::uint16_t X, std::uint16_t Y)
{
    return std::uint16_t(Y + ((X & ~7u) << 3));
}

inline std::uint8_t pixel_mask(std::uint16_t X)
{
    return std::uint8_t(1u << (X & 7));
}
