// The LCD's slow response, as the window shows it: every pixel moves towards
// black or white with a time constant of a third of the response time, so that
// a pixel has all but reached its new state after the response time.
#pragma once

#include <cstdint>
#include <vector>

namespace koopwind {

class lcd_fade {
public:
    // `response_ms` 0: no fade, every pixel shows display memory at once.
    lcd_fade(int pixels, int response_ms);

    // Display memory says pixel i is now `black` (1) or white (0).
    void set_target(int i, bool black);

    // Moves every fading pixel on by `seconds`; calls `changed(i)` for each pixel
    // whose level moved. Returns whether any pixel is still on its way.
    template <class F>
    bool step(double seconds, F&& changed);

    // How dark pixel i shows, 0 (white) to 1 (black).
    float level(int i) const { return levels[std::size_t(i)]; }

private:
    float factor(double seconds) const;

    int response_ms;
    std::vector<float> levels;
    std::vector<std::uint8_t> targets;
    std::vector<int> moving;  // the pixels whose level is not yet their target
};

template <class F>
bool lcd_fade::step(double seconds, F&& changed)
{
    if (moving.empty())
        return false;
    const float k = factor(seconds);
    std::size_t kept = 0;
    for (int i : moving) {
        float& v = levels[std::size_t(i)];
        const float d = float(targets[std::size_t(i)]) - v;
        if (d > -0.004f && d < 0.004f)
            v = float(targets[std::size_t(i)]);
        else
            v += d * k, moving[kept++] = i;
        changed(i);
    }
    moving.resize(kept);
    return !moving.empty();
}

} // namespace koopwind
