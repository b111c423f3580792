/*
 * Queues a pixel when its target flips and works out what share of the remaining distance step()
 * covers.
 */
#include "host/window/lcd_fade.h"

#include <algorithm>
#include <cmath>

namespace koopwind {

lcd_fade::lcd_fade(int pixels, int ms)
    : response_ms(ms), levels(std::size_t(pixels), 0.0f), targets(std::size_t(pixels), 0)
{
}

void lcd_fade::set_target(int i, bool black)
{
    const auto at = std::size_t(i);
    if (targets[at] == black)
        return;
    // Must precede the new target, or a pixel at rest would seem to be moving and never be queued.
    const bool was_moving = levels[at] != float(targets[at]);
    targets[at] = black;
    if (response_ms <= 0) {
        levels[at] = float(black);
        return;
    }
    if (!was_moving)
        moving.push_back(i);
}

float lcd_fade::factor(double seconds) const
{
    // With response_ms 300, a step of 0.1 s gives 1 - exp(-1), about 0.63.
    return float(1.0 - std::exp(-std::max(0.0, seconds) / (response_ms / 3000.0)));
}

} // namespace koopwind
