// The toolkit's own 3 x 5 pixel font, drawn by inverting pixels in the screen
// frame, anywhere on the screen and independent of the console's cursor.
#include "device/clock.h"
#include "display/display.h"

// Rows of each glyph, top to bottom, left to right: 4 for the left column, 2 for
// the middle and 1 for the right, as the table is written by hand.
#define G(a, b, c, d, e) {R(a), R(b), R(c), R(d), R(e)}
#define R(v) {((v) >> 2) & 1, ((v) >> 1) & 1, (v) & 1}

const std::uint8_t ktrascii[59][5][3] = {
    G(0, 0, 0, 0, 0), G(2, 2, 2, 0, 2), G(5, 5, 0, 0, 0), G(5, 7, 5, 7, 5),  // space ! " #
    G(7, 6, 7, 3, 7), G(4, 1, 2, 4, 1), G(2, 5, 3, 5, 3), G(6, 6, 0, 0, 0),  // $ % & '
    G(1, 2, 2, 2, 1), G(4, 2, 2, 2, 4), G(7, 7, 7, 7, 7), G(0, 2, 7, 2, 0),  // ( ) * +
    G(0, 0, 0, 2, 4), G(0, 0, 7, 0, 0), G(0, 0, 0, 0, 4), G(1, 2, 2, 2, 4),  // , - . /
    G(7, 5, 5, 5, 7), G(2, 6, 2, 2, 7), G(7, 1, 7, 4, 7), G(7, 1, 7, 1, 7),  // 0 1 2 3
    G(5, 5, 7, 1, 1), G(7, 4, 7, 1, 7), G(7, 4, 7, 5, 7), G(7, 5, 1, 1, 1),  // 4 5 6 7
    G(7, 5, 7, 5, 7), G(7, 5, 7, 1, 7), G(0, 2, 0, 2, 0), G(0, 2, 0, 2, 4),  // 8 9 : ;
    G(1, 3, 7, 3, 1), G(0, 7, 0, 7, 0), G(4, 6, 7, 6, 4), G(2, 5, 1, 2, 2),  // < = > ?
    G(7, 1, 7, 5, 7), G(2, 5, 5, 7, 5), G(6, 5, 6, 5, 6), G(3, 4, 4, 4, 3),  // @ A B C
    G(6, 5, 5, 5, 6), G(7, 4, 6, 4, 7), G(7, 4, 6, 4, 4), G(7, 4, 7, 5, 7),  // D E F G
    G(5, 5, 7, 5, 5), G(7, 2, 2, 2, 7), G(7, 1, 1, 5, 7), G(5, 6, 4, 6, 5),  // H I J K
    G(4, 4, 4, 4, 7), G(5, 7, 5, 5, 5), G(5, 7, 7, 5, 5), G(2, 5, 5, 5, 2),  // L M N O
    G(6, 5, 6, 4, 4), G(2, 5, 5, 2, 1), G(6, 5, 6, 6, 5), G(7, 4, 7, 1, 7),  // P Q R S
    G(7, 2, 2, 2, 2), G(5, 5, 5, 5, 7), G(5, 5, 5, 5, 2), G(5, 5, 5, 7, 5),  // T U V W
    G(5, 5, 2, 5, 5), G(5, 5, 2, 2, 4), G(7, 1, 2, 4, 7),                    // X Y Z
};

#undef R
#undef G

// A code outside 32 to 90 has no entry: nothing is drawn for it. Pixels of a glyph
// that fall past the right edge or the bottom are skipped by inv_pixel, which
// refuses every position off the screen.
void putchar3(std::uint8_t x, std::uint8_t y, std::uint8_t lettre, dev::call_site at)
{
    const dev::traced call(dev::routine::putchar3, at, nullptr, x, y, lettre);
    lettre = std::uint8_t(lettre - 32);
    dev::charge(dev::cost::font3_char);
    if (lettre >= 59)
        return;
    for (std::uint8_t i = 0; i < 3; i++)
        for (std::uint8_t j = 0; j < 5; j++)
            if (ktrascii[lettre][j][i] == 1)
                inv_pixel(std::uint16_t(x + i), std::uint16_t(y + j));
}

void print3(std::uint8_t x, std::uint8_t y, const std::uint8_t* string, dev::call_site at)
{
    const dev::traced call(dev::routine::print3, at, string, x, y);
    // The counter is wider than the device's 16 bits so that a string longer than
    // 32767 characters cannot wrap it and read before the string.
    for (int i = 0; string[i] != 0; i++)
        putchar3(std::uint8_t(x + std::uint8_t(i * 4)), y, string[i]);
}
