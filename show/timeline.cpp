// The timeline: one fixed run from the first glyph to the key wait. Nothing in it
// branches or reads input before the end; every pause blocks the whole show.
#include <iterator>

#include "show/show.h"

namespace show {
namespace {

// The timeline's 31 steps, as main below plays them: for each, the routine that
// main calls (one of the show's own, or one of the toolkit or the device that
// main calls itself) and what it is. Main's whole-second pauses come after the
// steps and belong to them. The player and the study of the show tell the steps
// apart by these names.
constexpr dev::timeline_step steps[] = {
    {"segm_video", "display memory located"},        // 1
    {"K", "the title's K"},                          // 2
    {"O", "the title's first O"},                    // 3
    {"Ok", "the title's second O"},                  // 4
    {"P", "the title's P"},                          // 5
    {"W", "the title's W"},                          // 6
    {"I", "the title's I"},                          // 7
    {"N", "the title's N"},                          // 8
    {"D", "the title's D"},                          // 9
    {"printf", "the credits' first line"},           // 10
    {"printf", "the credits' second line"},          // 11
    {"printf", "the greetings"},                     // 12
    {"printf", "the greeted name"},                  // 13
    {"Fill", "the flash, eight passes"},             // 14
    {"clrscr", "the screen cleared"},                // 15
    {"efekti1", "the line fans"},                    // 16
    {"clrscr", "the screen cleared"},                // 17
    {"disp_bmp", "the honeycomb"},                   // 18
    {"flipflop", "the honeycomb's first cell"},      // 19
    {"flipflop", "the honeycomb's second cell"},     // 20
    {"flipflop", "the honeycomb's third cell"},      // 21
    {"flipflop", "the honeycomb's fourth cell"},     // 22
    {"flipflop", "the honeycomb's fifth cell"},      // 23
    {"clrscr", "the screen cleared"},                // 24
    {"efekti2", "the wave"},                         // 25
    {"disp_bmp", "the maze"},                        // 26
    {"efekti3", "the rows of ones"},                 // 27
    {"disp_bmp", "the photograph"},                  // 28
    {"disp_bmp", "the closing picture"},             // 29
    {"getch", "the key wait"},                       // 30
    {"return", "the key's code returned"},           // 31
};

// The scenes that the player seeks by, each where its first sight is on the
// display: the title from power-on, the credits' first text, the flash once the
// credits' pause has passed, the fans' first clear, the honeycomb once its
// picture is copied, the wave's joke text, the maze once copied, the ones after
// the maze's pause, the photograph once copied, the closing picture once copied.
constexpr dev::scene_mark scenes[] = {
    {"title", 1, dev::scene_from::step_start},      {"credits", 10, dev::scene_from::step_start},
    {"flash", 14, dev::scene_from::step_start},     {"fans", 15, dev::scene_from::step_start},
    {"honeycomb", 18, dev::scene_from::step_drawn}, {"wave", 25, dev::scene_from::step_start},
    {"maze", 26, dev::scene_from::step_drawn},      {"ones", 27, dev::scene_from::step_start},
    {"photo", 28, dev::scene_from::step_drawn},     {"closing", 29, dev::scene_from::step_drawn},
};

int run_main() { return main(); }
void load() { segm_video = 0; }  // as loading the program leaves it: main stores 0x1A20 first
} // namespace

const dev::show_program program = {run_main, load, steps, int(std::size(steps)), scenes, int(std::size(scenes))};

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
