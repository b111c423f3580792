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

    return std::int16_t(getch());
}

} // namespace show
