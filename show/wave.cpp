// The wave without trigonometry: a joke text, then a smooth wave traced dot by dot
// across the display with nothing but integer additions, three times. The wave's
// vertical step changes by one at every column and turns back once it has passed
// 3 either way, so it runs -1 .. -4 .. 4 .. 0 and repeats every 16 columns.
#include "show/show.h"

namespace show {

void efekti2()
{
    std::int16_t x, y, ymuut, ysuunta, looped;
    dev::wait_counter temploop;

    x = 128;
    y = 16;
    ysuunta = 0;
    ymuut = 0;
    looped = 0;
    while (looped < 3) {
        printf("No sin nor cos,       althoug this is a        CALC");
        while (x > 0) {
            x--;
            y = std::int16_t(y - ymuut);
            if (ysuunta == 1)
                ymuut++;
            if (ysuunta == 0)
                ymuut--;
            if (ymuut > 3)
                ysuunta = 0;
            if (ymuut < -3)
                ysuunta = 1;
            Qlix_Bpixel(x, y);
            for (temploop = 0; temploop < 7000; temploop++)
                ;
        }
        x = 128;
        sleep(2);
        clrscr();
        looped++;
    }
}

} // namespace show
