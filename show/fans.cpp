// The line fans: fifty fans of 120 random lines, each from one random start point
// to random end points anywhere on the display, growing line by line and wiped at
// once by a screen clear. The order of the draws (row before column for the start
// point, column before row for each end point) fixes which fans a seed gives.
#include "show/show.h"

namespace show {

void efekti1()
{
    std::int16_t loop, loop2, alkux, alkuy, x, y;

    randomize();
    loop = 0;
    loop2 = 0;
    while (loop < 50) {
        alkuy = std::int16_t(random(64));
        alkux = std::int16_t(random(128));
        while (loop2 < 120) {
            x = std::int16_t(random(128));
            y = std::int16_t(random(64));
            line(alkux, alkuy, x, y);
            loop2++;
        }
        loop2 = 0;
        loop++;
        clrscr();
    }
}

} // namespace show
