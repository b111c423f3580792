// The LCD as a picture: its colours and display memory turned into RGB pixels at
// an integer scale, for the window, screenshots and recordings.
#pragma once

#include <cstdint>
#include <vector>

namespace dev {

struct rgb {
    std::uint8_t r, g, b;
};

enum class colour_scheme { lcd, mono };

struct lcd_palette {
    rgb ground;  // a white (clear) pixel
    rgb ink;     // a black (dark) pixel
    rgb bezel;   // the frame round the LCD, in the window
};

// The LCD's light grey-green ground with dark pixels, or plain black on white.
lcd_palette palette_of(colour_scheme scheme);

// Display memory (1024 bytes) as 128 x 64 screen pixels, row by row from the top
// left, 1 = black.
std::vector<std::uint8_t> screen_bits(const std::uint8_t* page);

// The page as RGB triples, (128 * scale) x (64 * scale), row by row.
std::vector<std::uint8_t> lcd_rgb(const std::uint8_t* page, int scale, const lcd_palette& colours);

} // namespace dev
