// The timeline: one fixed run from the first glyph to the key wait. Nothing in it
// branches or reads input before the end; every pause blocks the whole show.
#include "show/show.h"

namespace show {

std::int16_t main()
{
    segm_video = 0x1A20;

    K();
    O();
    Ok();
    P();
    W();
    I();
    N();
    D();

    printf("\n\n\n Koopwind mobiledemo");
    printf("\n      by Brevlund");
    printf("\n Special greetings to");
    printf("     Quoralith");
    sleep(4);

    Fill();
    Fill();
    Fill();
    Fill();
    Fill();
    Fill();
    Fill();
    Fill();
    sleep(3);

    clrscr();
    efekti1();
    sleep(4);
    clrscr();

    disp_bmp(hexa, 0);
    sleep(2);
    flipflop(125, 31);
    sleep(3);
    flipflop(61, 53);
    sleep(3);
    flipflop(62, 12);
    sleep(3);
    flipflop(93, 42);
    sleep(3);
    flipflop(61, 31);
    sleep(4);
    clrscr();

    efekti2();

    disp_bmp(allyste, 0);
    sleep(10);
    efekti3();

    disp_bmp(tits, 0);
    sleep(10);
    disp_bmp(test, 0);

    return std::int16_t(getch());
}

} // namespace show
