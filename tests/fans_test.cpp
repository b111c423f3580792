// The line fans: what a seed draws, and that the scene ends on a clear display.
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

class fans : public lcd::device {
protected:
    // Plays the scene with the calendar clock at `clock`; returns the display as it
    // stood when each fan's screen clear began, that is each complete fan.
    std::vector<page> play(std::int64_t clock)
    {
        restart({.clock = clock});
        std::vector<page> complete;
        lcd::observe_services([&](const lcd::service_call& c) {
            if (c.what == lcd::service::clrscr)
                complete.push_back(snapshot());
        });
        show::efekti1();
        lcd::observe_services(nullptr);
        return complete;
    }
};

TEST_F(fans, the_same_clock_draws_the_same_fifty_fans)
{
    const std::vector<page> a = play(1'234'567), b = play(1'234'567), c = play(7'654'321);
    ASSERT_EQ(a.size(), 50u);
    ASSERT_EQ(b.size(), 50u);
    for (std::size_t i = 0; i < 50; i++)
        ASSERT_TRUE(lcd::same_screen(b[i], a[i], "fan " + std::to_string(i + 1) + " drawn again from the same clock"));
    EXPECT_NE(a, c);
    for (const page& fan : a)
        EXPECT_GT(lcd::black_pixels(fan), 200);
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0))) << "the scene ends on a clear display";
}

// The first fan, drawn here from the seed with the draws in the scene's order: row
// before column for the start point, column before row for each end point.
TEST_F(fans, the_first_fan_follows_the_order_of_the_draws)
{
    const std::vector<page> drawn = play(1'000'042);
    ASSERT_FALSE(drawn.empty());

    lcd::machine().memory.reset();
    dev::srand(1'000'042 & 0xFFFF);
    const int alkuy = dev::random(64), alkux = dev::random(128);
    for (int i = 0; i < 120; i++) {
        const int x = dev::random(128), y = dev::random(64);
        line(std::int16_t(alkux), std::int16_t(alkuy), std::int16_t(x), std::int16_t(y));
    }
    EXPECT_TRUE(lcd::same_screen(drawn[0], snapshot()));
}

TEST_F(fans, take_242_numbers_a_fan_and_take_device_time_to_grow)
{
    play(1'000'042);
    const int after_scene = dev::rand();
    const double scene_seconds = lcd::device_seconds();

    dev::srand(1'000'042 & 0xFFFF);
    for (int i = 0; i < 50 * 242; i++)
        dev::rand();
    EXPECT_EQ(dev::rand(), after_scene);

    // 12,100 random numbers, 6,000 lines and 50 clears: some seconds on the device.
    EXPECT_GT(scene_seconds, 6000 * (120 + 45) / 8e6);
    EXPECT_LT(scene_seconds, 60.0);
}

} // namespace
