// The rows of ones: 45 passes of four strings of ones and spaces, each followed by
// a counted wait, printed from wherever the cursor stands, over whatever the display
// shows. On the 21-column console each pass starts three columns right of the one
// before, and the six places a pass where the alternation of ones and spaces slips
// break the checkerboard into shifted patches that climb as the console scrolls.
#include "show/show.h"

namespace show {

void efekti3()
{
    std::int16_t loop;
    dev::wait_counter temploop;

    loop = 0;
    while (loop < 45) {
        printf(" 1 1 1 1 1 11 1 1 1 1 1 1 1 ");
        for (temploop = 0; temploop < 30000; temploop++)
            ;
        printf("1 1 1 1 1 1 1 1 1 1 1 1 1 ");
        for (temploop = 0; temploop < 30000; temploop++)
            ;
        printf(" 1 1 1 1 1 11 1 1 1 1 1 1 1 ");
        for (temploop = 0; temploop < 30000; temploop++)
            ;
        printf("1 1 1 11 1 1 1 1 1 11 1 1 ");
        for (temploop = 0; temploop < 30000; temploop++)
            ;
        loop++;
    }
}

} // namespace show
