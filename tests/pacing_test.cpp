// The pacing, against a host clock of the test's own: frames at device-time
// boundaries, waits for absolute deadlines derived from device time, and after a
// stall a fresh start instead of a burst.
#include <cmath>
#include <vector>

#include "device/clock.h"
#include "device/console.h"
#include "device/host.h"
#include "device/player.h"
#include "tests/support.h"

namespace {

// A host with a clock of the test's own, that waits by moving the clock to the
// deadline, and notes the deadlines and frames it was given. `wakes` are handed
// out by the waits that follow, one each.
struct watching_host : dev::host {
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> deadlines;
    int frames = 0;
    std::int64_t stall_ns = 0;        // added to the clock by the next wait, once
    std::int64_t endless_wait_ns = 0; // what a wait without deadline takes
    std::vector<std::uint8_t> shown;  // the last page presented
    std::vector<int> frames_at_wait;  // frames presented when each wait began
    std::vector<dev::event_list> wakes;
    std::int64_t now_ns() override { return now; }
    void present(const std::uint8_t* page) override
    {
        frames++;
        shown.assign(page, page + 1024);
    }
    void wait(std::int64_t deadline, const dev::player_view&, dev::event_list& out) override
    {
        deadlines.push_back(deadline);
        frames_at_wait.push_back(frames);
        if (deadline > now)
            now = deadline;
        if (deadline < 0)
            now += endless_wait_ns;
        now += stall_ns;
        stall_ns = 0;
        if (wakes.empty())
            return;
        for (const dev::event& e : wakes.front())
            out.add(e);
        wakes.erase(wakes.begin());
    }
    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
};

class pacing : public ::testing::Test {
protected:
    void TearDown() override { lcd::test_machine().power_off(); }
    void power(dev::pace speed)
    {
        dev::power_settings s;
        s.speed = speed;
        lcd::test_machine().power_on(&screen, s);
    }
    watching_host screen;
};

constexpr std::int64_t second = 1'000'000'000;

TEST_F(pacing, waits_for_deadlines_that_device_time_stands_for)
{
    power(2.0);  // twice the device's pace
    const std::int64_t start = screen.now;
    lcd::machine().pass_seconds(4);
    ASSERT_FALSE(screen.deadlines.empty());
    EXPECT_EQ(screen.deadlines.back(), start + 2 * second) << "4 device seconds at 2x";
    EXPECT_EQ(screen.now, start + 2 * second);

    // A second of drawing, charged in small pieces: frames on 60 Hz boundaries, each
    // wait an absolute deadline that grows with device time.
    screen.deadlines.clear();
    for (int i = 0; i < 8000; i++) {
        lcd::video_ram()[i % 1024] ^= 1;
        dev::charge(1000);
    }
    EXPECT_NEAR(double(screen.deadlines.size()), 60.0, 1.0);
    for (std::size_t i = 1; i < screen.deadlines.size(); i++)
        EXPECT_GT(screen.deadlines[i], screen.deadlines[i - 1]);
    EXPECT_NEAR(double(screen.now - start), 2.5 * second, second / 60.0);
    EXPECT_EQ(lcd::test_machine().figures().max_lag_ns, 0);
}

TEST_F(pacing, text_printed_before_a_sleep_is_shown_for_the_whole_pause)
{
    power(1.0);
    dev::printf("Quoralith");
    lcd::machine().pass_seconds(4);
    ASSERT_FALSE(screen.frames_at_wait.empty());
    EXPECT_EQ(screen.frames_at_wait.front(), 1) << "presented before the pause begins";
    EXPECT_EQ(screen.frames, 1) << "and nothing presented during it";
    EXPECT_TRUE(lcd::same_screen(screen.shown, lcd::snapshot(), "the frame presented before the pause"));
    EXPECT_GT(lcd::black_pixels(screen.shown), 0);
}

TEST_F(pacing, takes_up_from_the_present_after_a_stall)
{
    power(1.0);
    lcd::machine().pass_seconds(1);
    screen.stall_ns = 3 * second;  // the process was stopped for three seconds
    lcd::machine().pass_seconds(1);
    const std::int64_t after_stall = screen.now;
    // Without a fresh start the next second of device time would already be three
    // seconds late and play at once; with it, it takes its second.
    lcd::machine().pass_seconds(1);
    EXPECT_EQ(screen.now - after_stall, second);
    EXPECT_GE(lcd::test_machine().figures().max_lag_ns, 3 * second - second / 10);
}

TEST_F(pacing, at_full_speed_a_watched_display_gets_about_60_frames_a_host_second)
{
    power(dev::pace());
    // Each sync finds 1 ms of host time gone by: a frame every 17th sync.
    for (int i = 0; i < 3000; i++) {
        lcd::video_ram()[i % 1024] ^= 1;
        screen.now += 1'000'000;
        dev::charge(std::uint32_t(dev::cost::cycles_per_second / 60));
    }
    EXPECT_NEAR(screen.frames, 3.0 * 60, 10.0) << "three host seconds";
    for (std::int64_t d : screen.deadlines)
        EXPECT_EQ(d, 0) << "never waits, only polls";
}

} // namespace

namespace {

dev::event_list with_keys(const char* keys)
{
    dev::event_list w;
    for (const char* c = keys; *c; c++)
        w.key(std::uint8_t(*c));
    return w;
}

// What a wait returns is acted on by the pacing alone: keys go to the key
// buffer, a redraw presents the unchanged page again, an end leaves the show.
TEST_F(pacing, acts_on_what_a_wait_saw)
{
    power(1.0);
    dev::event_list redraw;
    redraw.redraw();
    screen.wakes = {with_keys("ab"), redraw};
    lcd::machine().pass_seconds(1);
    lcd::machine().pass_seconds(1);
    EXPECT_EQ(dev::getch(), 'a');
    EXPECT_EQ(dev::getch(), 'b');
    EXPECT_EQ(screen.frames, 2) << "the blank page once, and once more when the host lost it";

    dev::event_list end;
    end.end(dev::end_reason::window_closed);
    screen.wakes = {end};
    try {
        lcd::machine().pass_seconds(1);
        ADD_FAILURE() << "the show went on after the host asked it to end";
    } catch (const dev::show_ended& e) {
        EXPECT_EQ(e.why, dev::end_reason::window_closed);
    }
}

// A pause holds device time: the pacing waits on the host without a deadline
// until the pause is lifted, and then takes up from that moment, so neither a
// burst follows nor does the pause count as lag.
TEST_F(pacing, a_pause_holds_device_time_until_it_is_lifted)
{
    power(1.0);
    dev::event_list toggle;
    toggle.ask(dev::request::pause);
    screen.wakes = {toggle, dev::event_list{}, dev::event_list{}, toggle};
    screen.endless_wait_ns = 5 * second;
    const std::int64_t begin = screen.now;
    lcd::machine().pass_seconds(1);
    EXPECT_EQ(screen.deadlines, (std::vector<std::int64_t>{begin + second, -1, -1, -1}));
    EXPECT_FALSE(lcd::test_machine().view().paused());
    const std::int64_t resumed = screen.now;
    EXPECT_EQ(resumed, begin + 16 * second) << "fifteen seconds of host time passed while paused";
    lcd::machine().pass_seconds(1);
    EXPECT_EQ(screen.deadlines.back(), resumed + second) << "the next second counts from the resume";
    EXPECT_EQ(lcd::test_machine().figures().max_lag_ns, 0);
}

// The shown time on host time of whole cycles (125 ns at 1x) is exact at every
// speed of the ladder, wherever on its line the origin is: a state of the
// libretro core, restored on a line of another origin, shows the same times.
TEST(shown_time, is_exact_on_whole_cycles_at_every_speed_of_the_ladder)
{
    for (int p = -4; p <= 6; p++) {
        const double speed = std::ldexp(1.0, p);
        for (const std::uint64_t origin : {std::uint64_t(0), std::uint64_t(176), std::uint64_t(8'333)}) {
            dev::player_view v;
            v.speed = speed;
            v.device_cycles = ~std::uint64_t(0);
            v.origin_cycles = origin;
            v.origin_ns = 5'000'000'000;
            for (std::int64_t n = 133'333; n <= 4'000 * 133'333; n += 133'333) {
                const std::uint64_t exact = origin + std::uint64_t(std::ldexp(double(n), p));
                ASSERT_EQ(v.shown_at(v.origin_ns + n * 125), exact)
                    << n << " cycles of host time at " << speed << "x from " << origin;
            }
        }
    }
}

} // namespace
