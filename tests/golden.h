// The golden screens: what the viewer sees at every pause of the show, kept as
// plain PBM pictures in tests/golden/ (see tests/golden_test.cpp).
#pragma once

#include <string>

namespace lcd {

// Where in the show a golden screen is taken: at the start of the n-th call of a
// service (the display then is what the whole pause shows, or what a scene left
// when it called it), or where the wave or the rows of ones return, which no
// pause follows: those two scenes are played on their own from the display and
// cursor that the timeline gives them.
enum class at { sleep, clrscr, printf, getch, end_of_wave, end_of_ones };

struct golden_screen {
    const char* file;   // in tests/golden/, without .pbm
    at when;
    int nth;            // 1 for the first call of that service in the show
    const char* shows;  // what the viewer sees, for the failure message
};

// Every pause of the timeline in order; a screen that two pauses share names one
// file twice.
inline const golden_screen goldens[] = {
    {"01-title-k", at::sleep, 1, "step 2: the K of the title, for its second"},
    {"02-title-ko", at::sleep, 2, "step 3: K and the first O"},
    {"03-title-koo", at::sleep, 3, "step 4: KOO"},
    {"04-title-koop", at::sleep, 4, "step 5: KOOP"},
    {"05-title-koopw", at::sleep, 5, "step 6: KOOPW"},
    {"06-title-koopwi", at::sleep, 6, "step 7: KOOPWI"},
    {"07-title-koopwin", at::sleep, 7, "step 8: KOOPWIN"},
    {"08-title-koopwind", at::sleep, 8, "step 9: the whole title KOOPWIND"},
    {"09-credits", at::sleep, 9, "step 13: the title and the four credit lines, for 4 seconds"},
    {"09-credits", at::sleep, 10, "step 14: after the eight passes of the flash, as before it, for 3 seconds"},
    {"10-first-fan", at::clrscr, 2, "step 16: the first fan of 120 lines, complete, just before it is wiped"},
    {"11-fiftieth-fan", at::clrscr, 51, "step 16: the fiftieth fan, complete, just before it is wiped"},
    {"12-blank", at::sleep, 11, "step 16: the fans wiped, a blank display for 4 seconds"},
    {"13-honeycomb", at::sleep, 12, "step 18: the honeycomb, for 2 seconds"},
    {"14-cell-1-half", at::sleep, 13, "step 19: the lower half of the left column's middle cell"},
    {"15-cell-1", at::sleep, 14, "step 19: the left column's middle cell filled"},
    {"16-cell-2-half", at::sleep, 15, "step 20: the lower half of the right column's top cell"},
    {"17-cell-2", at::sleep, 16, "step 20: the right column's top cell filled too"},
    {"18-cell-3-half", at::sleep, 17, "step 21: the lower half of the right column's bottom cell"},
    {"19-cell-3", at::sleep, 18, "step 21: the right column's bottom cell filled too"},
    {"20-cell-4-half", at::sleep, 19, "step 22: the lower half of the centre column's upper cell"},
    {"21-cell-4", at::sleep, 20, "step 22: the centre column's upper cell filled too"},
    {"22-cell-5-half", at::sleep, 21, "step 23: the lower half of the right column's middle cell"},
    {"23-cell-5", at::sleep, 22, "step 23: five cells filled, for 4 seconds"},
    {"24-wave", at::sleep, 23, "step 25: the joke text and the first wave, for 2 seconds"},
    {"24-wave", at::sleep, 24, "step 25: the second wave, the same"},
    {"24-wave", at::sleep, 25, "step 25: the third wave, the same"},
    {"12-blank", at::end_of_wave, 1, "step 25: the wave's scene returns on a blank display"},
    {"25-maze", at::sleep, 26, "step 26: the maze, for 10 seconds"},
    {"26-ones-two-passes", at::printf, 16, "step 27: two passes of ones over the maze, scrolled up three rows"},
    {"27-ones-end", at::end_of_ones, 1, "step 27: the rows of ones when the scene returns"},
    {"28-photograph", at::sleep, 27, "step 28: the photograph, for 10 seconds"},
    {"29-closing", at::getch, 1, "steps 29 and 30: the closing picture, until a key"},
};

inline std::string golden_path(const std::string& file)
{
    return std::string(KOOPWIND_SOURCE_DIR) + "/tests/golden/" + file + ".pbm";
}

} // namespace lcd
