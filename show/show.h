// The show: the timeline and its scenes, flat free functions as on the device.
// They call only the display toolkit and the device services; the services keep
// the device's own names, brought in here so that the show's code reads as it did
// on the device.
#pragma once

#include <cstdint>

#include "device/program.h"
#include "device/services.h"
#include "device/wait_counter.h"
#include "display/display.h"
#include "pictures/pictures.h"

namespace show {

using dev::clrscr;
using dev::getch;
using dev::printf;
using dev::random;
using dev::randomize;
using dev::sleep;

// The show's entry point: plays the timeline and returns the character code of
// the key that ended it. A host plays it through the player (device/player.h)
// with `program`, never calls it itself.
std::int16_t main();

// The show as the device runs it: main, what loading the program sets, and the
// steps and scenes of its timeline as it names them itself (show/timeline.cpp).
extern const dev::show_program program;

// The title glyphs, each inverting its runs and then sleeping one second.
void K();
void O();
void Ok();
void P();
void W();
void I();
void N();
void D();

// Inverts every screen pixel but those of row 0 and column 0.
void Fill();

// The scenes, in the order the timeline plays them.
void efekti1();
std::int16_t flipflop(std::int16_t px, std::int16_t py);
void efekti2();
void efekti3();

// One horizontal run of a title glyph, in the screen frame.
struct run {
    std::int16_t first, last, row;
};

// The runs of title slot 1 to 8 and the columns they are moved by (16 for Ok, whose
// runs are O's), for the tests that check the glyph rules.
struct glyph {
    const run* runs;
    int count;
    int shift;
};
glyph title_glyph(int slot);

} // namespace show
