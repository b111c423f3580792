/*
 * Maps device time to bar places and back in proportion to `closing_cycles`; a press tries the
 * scene marks first.
 */
#include "player/seek_bar.h"

#include <algorithm>
#include <cmath>

namespace player {

double bar_place(const dev::player_view& v, std::uint64_t cycles, double width)
{
    // Guards the division below; every mark then lies at 0.
    if (!v.closing_cycles)
        return 0;
    return width * double(std::min(cycles, v.closing_cycles)) / double(v.closing_cycles);
}

int mark_near(const dev::player_view& v, double place, double width, double snap)
{
    int best = -1;
    double nearest = snap;
    for (int i = 0; i < v.scene_count; i++) {
        const double d = std::abs(bar_place(v, v.scenes[i].at_cycles, width) - place);
        // A mark exactly `snap` away counts, and on a tie the later scene wins.
        if (d <= nearest)
            best = i, nearest = d;
    }
    return best;
}

std::uint64_t bar_target(const dev::player_view& v, double place, double width, double snap)
{
    if (const int m = mark_near(v, place, width, snap); m >= 0)
        return v.scenes[m].at_cycles;
    if (width <= 0)
        return 0;
    // A drag past the end stays there: place 250 of width 200 gives 1.
    const double share = std::clamp(place / width, 0.0, 1.0);
    return std::uint64_t(std::llround(share * double(v.closing_cycles)));
}

} // namespace player
