// The program's icon for the window, at a few sizes: the pixels of the icon that
// is installed, made by tools/make_icon.cpp at build time.
#pragma once

#include <cstdint>

namespace koopwind {

struct window_icon {
    int size;                  // width and height
    const std::uint8_t* rgba;  // size x size pixels, row by row, 4 bytes each
};

// From the smallest to the largest.
extern const window_icon window_icons[];
extern const int window_icon_count;

} // namespace koopwind
