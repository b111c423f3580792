// The LCD's slow response in the window: pixels reach their new state over the
// response time, and only the pixels on their way are stepped.
#include <gtest/gtest.h>

#include <vector>

#include "host/window/lcd_fade.h"

namespace {

TEST(fade, without_a_response_time_pixels_change_at_once)
{
    koopwind::lcd_fade f(4, 0);
    f.set_target(2, true);
    EXPECT_EQ(f.level(2), 1.0f);
    EXPECT_FALSE(f.step(0.016, [](int) { ADD_FAILURE() << "nothing fades"; }));
}

TEST(fade, a_pixel_darkens_over_the_response_time_and_then_rests)
{
    koopwind::lcd_fade f(8, 300);  // 300 ms: a time constant of 100 ms
    f.set_target(5, true);
    std::vector<int> stepped;
    EXPECT_TRUE(f.step(0.1, [&](int i) { stepped.push_back(i); }));
    EXPECT_EQ(stepped, std::vector<int>{5}) << "only the pixel on its way";
    EXPECT_NEAR(f.level(5), 1.0 - 0.3679, 0.001) << "one time constant";
    EXPECT_EQ(f.level(4), 0.0f);
    int steps = 0;
    while (f.step(0.05, [](int) {}))
        steps++;
    EXPECT_EQ(f.level(5), 1.0f) << "ends exactly black";
    EXPECT_LT(steps, 20);

    f.set_target(5, false);  // and fades back to white the same way
    f.step(0.1, [](int) {});
    EXPECT_NEAR(f.level(5), 0.3679, 0.001);
}

} // namespace
