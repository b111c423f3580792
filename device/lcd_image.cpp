/*
 * Turns a display page into a picture in two steps: screen_bits undoes the 180-degree turn and
 * unpacks one byte a pixel, then lcd_rgb enlarges and colours those.
 */
#include "device/lcd_image.h"

#include "device/layout.h"

namespace dev {

lcd_palette palette_of(colour_scheme scheme)
{
    if (scheme == colour_scheme::mono)
        return {{255, 255, 255}, {0, 0, 0}, {96, 96, 96}};
    return {{190, 201, 162}, {36, 43, 34}, {52, 55, 50}};
}

std::vector<std::uint8_t> screen_bits(const std::uint8_t* page)
{
    std::vector<std::uint8_t> bits(std::size_t(lcd_width * lcd_height));
    for (int y = 0; y < lcd_height; y++)
        for (int x = 0; x < lcd_width; x++)
            bits[std::size_t(y * lcd_width + x)] = std::uint8_t(screen_pixel(page, x, y));
    return bits;
}

std::vector<std::uint8_t> lcd_rgb(const std::uint8_t* page, int scale, const lcd_palette& colours)
{
    const std::vector<std::uint8_t> bits = screen_bits(page);
    const int w = lcd_width * scale, h = lcd_height * scale;
    // Three bytes a pixel: scale 2 gives 256 * 128 * 3 = 98,304.
    std::vector<std::uint8_t> out(std::size_t(w * h * 3));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Integer division repeats each bit scale times both ways: at scale 3, x from 3 to 5
            // reads column 1.
            const rgb c = bits[std::size_t((y / scale) * lcd_width + x / scale)] ? colours.ink : colours.ground;
            std::uint8_t* p = &out[std::size_t((y * w + x) * 3)];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return out;
}

} // namespace dev
