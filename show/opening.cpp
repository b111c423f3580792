// The opening: the title KOOPWIND glyph by glyph, and the flash. The title is
// drawn by inverting runs over whatever the display shows, so drawing it twice
// would restore the screen; no two runs share a pixel.
#include <iterator>

#include "show/show.h"

namespace show {
namespace {

// The title's nine rows are the even screen rows 2 to 18; each glyph has its own
// slot of columns and at least one run on every row.
constexpr run K_runs[] = {
    {8, 11, 2}, {19, 22, 2}, {8, 11, 4}, {18, 21, 4}, {8, 11, 6}, {16, 19, 6}, {8, 11, 8},
    {14, 17, 8}, {8, 16, 10}, {8, 11, 12}, {14, 17, 12}, {8, 11, 14}, {16, 19, 14},
    {8, 11, 16}, {18, 21, 16}, {8, 11, 18}, {19, 22, 18},
};
constexpr run O_runs[] = {
    {27, 35, 2}, {25, 28, 4}, {34, 37, 4}, {24, 27, 6}, {35, 38, 6}, {24, 27, 8},
    {35, 38, 8}, {24, 27, 10}, {35, 38, 10}, {24, 27, 12}, {35, 38, 12}, {24, 27, 14},
    {35, 38, 14}, {25, 28, 16}, {34, 37, 16}, {27, 35, 18},
};
constexpr run P_runs[] = {
    {55, 62, 2}, {55, 58, 4}, {61, 63, 4}, {55, 58, 6}, {62, 64, 6}, {55, 58, 8},
    {61, 63, 8}, {55, 62, 10}, {55, 58, 12}, {55, 58, 14}, {55, 58, 16}, {55, 58, 18},
};
constexpr run W_runs[] = {
    {66, 69, 2}, {85, 88, 2}, {66, 69, 4}, {85, 88, 4}, {67, 70, 6}, {76, 78, 6},
    {84, 87, 6}, {67, 70, 8}, {75, 79, 8}, {84, 87, 8}, {68, 71, 10}, {74, 76, 10},
    {78, 80, 10}, {83, 86, 10}, {68, 71, 12}, {73, 75, 12}, {79, 81, 12}, {83, 86, 12},
    {69, 75, 14}, {79, 85, 14}, {69, 74, 16}, {80, 85, 16}, {70, 73, 18}, {81, 84, 18},
};
constexpr run I_runs[] = {
    {89, 96, 2}, {91, 94, 4}, {91, 94, 6}, {91, 94, 8}, {91, 94, 10}, {91, 94, 12},
    {91, 94, 14}, {91, 94, 16}, {89, 96, 18},
};
constexpr run N_runs[] = {
    {98, 99, 2}, {104, 105, 2}, {98, 100, 4}, {104, 105, 4}, {98, 101, 6}, {104, 105, 6},
    {98, 99, 8}, {101, 101, 8}, {104, 105, 8}, {98, 99, 10}, {101, 102, 10}, {104, 105, 10},
    {98, 99, 12}, {102, 102, 12}, {104, 105, 12}, {98, 99, 14}, {102, 105, 14},
    {98, 99, 16}, {103, 105, 16}, {98, 99, 18}, {104, 105, 18},
};
constexpr run D_runs[] = {
    {107, 115, 2}, {107, 110, 4}, {115, 117, 4}, {107, 110, 6}, {116, 118, 6},
    {107, 110, 8}, {117, 119, 8}, {107, 110, 10}, {117, 119, 10}, {107, 110, 12},
    {117, 119, 12}, {107, 110, 14}, {116, 118, 14}, {107, 110, 16}, {115, 117, 16},
    {107, 115, 18},
};

template <std::size_t n>
void draw_runs(const run (&runs)[n], int shift)
{
    for (const run& r : runs)
        hline(std::int16_t(r.first + shift), std::int16_t(r.last + shift), r.row);
}

} // namespace

void K() { draw_runs(K_runs, 0); sleep(1); }
void O() { draw_runs(O_runs, 0); sleep(1); }
void Ok() { draw_runs(O_runs, 16); sleep(1); }
void P() { draw_runs(P_runs, 0); sleep(1); }
void W() { draw_runs(W_runs, 0); sleep(1); }
void I() { draw_runs(I_runs, 0); sleep(1); }
void N() { draw_runs(N_runs, 0); sleep(1); }
void D() { draw_runs(D_runs, 0); sleep(1); }

glyph title_glyph(int slot)
{
    switch (slot) {
    case 1: return {K_runs, int(std::size(K_runs)), 0};
    case 2: return {O_runs, int(std::size(O_runs)), 0};
    case 3: return {O_runs, int(std::size(O_runs)), 16};
    case 4: return {P_runs, int(std::size(P_runs)), 0};
    case 5: return {W_runs, int(std::size(W_runs)), 0};
    case 6: return {I_runs, int(std::size(I_runs)), 0};
    case 7: return {N_runs, int(std::size(N_runs)), 0};
    case 8: return {D_runs, int(std::size(D_runs)), 0};
    }
    return {nullptr, 0, 0};
}

// One pass takes 8001 inversions, column after column from the second column,
// each column from the second row down; each pass is its own inverse.
void Fill()
{
    for (std::int16_t x = 1; x <= 127; x++)
        for (std::int16_t y = 1; y <= 63; y++)
            pixel(x, y);
}

} // namespace show
