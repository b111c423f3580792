// The pacing, against a host clock of the test's own: frames at device-time
// boundaries, waits for absolute deadlines derived from device time, and after a
// stall a fresh start instead of a burst.
#include <vector>

#include "device/clock.h"
#include "device/console.h"
#include "device/pacing.h"
#include "device/presenter.h"
#include "tests/support.h"

namespace {

std::int64_t fake_now;
std::int64_t fake_clock() { return fake_now; }

// A presenter that waits by moving the fake clock to the deadline, and notes the
// deadlines and frames it was given.
struct watching_presenter : dev::presenter {
    std::vector<std::int64_t> deadlines;
    int frames = 0;
    std::int64_t stall_ns = 0;  // added to the clock by the next wait, once
    std::vector<std::uint8_t> shown;  // the last page presented
    std::vector<int> frames_at_wait;  // frames presented when each wait began
    void present(const std::uint8_t* page) override
    {
        frames++;
        shown.assign(page, page + 1024);
    }
    void wait(std::int64_t deadline) override
    {
        deadlines.push_back(deadline);
        frames_at_wait.push_back(frames);
        if (deadline > fake_now)
            fake_now = deadline;
        fake_now += stall_ns;
        stall_ns = 0;
    }
    bool keys_can_come() const override { return false; }
    bool watched() const override { return true; }
    void close(bool) override {}
};

class pacing : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev::finish();
        dev::video_reset();
        dev::console_reset();
        dev::device_cycles = 0;
        fake_now = 1'000'000'000;
        dev::set_host_clock(fake_clock);
    }
    void TearDown() override
    {
        dev::pacing_stop();
        dev::set_host_clock(nullptr);
    }
    watching_presenter screen;
};

constexpr std::int64_t second = 1'000'000'000;

TEST_F(pacing, waits_for_deadlines_that_device_time_stands_for)
{
    dev::pacing_start(&screen, 2.0, false);  // twice the device's pace
    const std::int64_t start = fake_now;
    dev::pass_seconds(4);
    ASSERT_FALSE(screen.deadlines.empty());
    EXPECT_EQ(screen.deadlines.back(), start + 2 * second) << "4 device seconds at 2x";
    EXPECT_EQ(fake_now, start + 2 * second);

    // A second of drawing, charged in small pieces: frames on 60 Hz boundaries, each
    // wait an absolute deadline that grows with device time.
    screen.deadlines.clear();
    for (int i = 0; i < 8000; i++) {
        dev::video_ram[i % 1024] ^= 1;
        dev::charge(1000);
    }
    EXPECT_NEAR(double(screen.deadlines.size()), 60.0, 1.0);
    for (std::size_t i = 1; i < screen.deadlines.size(); i++)
        EXPECT_GT(screen.deadlines[i], screen.deadlines[i - 1]);
    EXPECT_NEAR(double(fake_now - start), 2.5 * second, second / 60.0);
    EXPECT_EQ(dev::pacing_stats().max_lag_ns, 0);
}

TEST_F(pacing, text_printed_before_a_sleep_is_shown_for_the_whole_pause)
{
    dev::pacing_start(&screen, 1.0, false);
    dev::printf("Quoralith");
    dev::pass_seconds(4);
    ASSERT_FALSE(screen.frames_at_wait.empty());
    EXPECT_EQ(screen.frames_at_wait.front(), 1) << "presented before the pause begins";
    EXPECT_EQ(screen.frames, 1) << "and nothing presented during it";
    EXPECT_EQ(screen.shown, std::vector<std::uint8_t>(dev::video_ram, dev::video_ram + 1024));
    EXPECT_GT(lcd::black_pixels(screen.shown), 0);
}

TEST_F(pacing, takes_up_from_the_present_after_a_stall)
{
    dev::pacing_start(&screen, 1.0, false);
    dev::pass_seconds(1);
    screen.stall_ns = 3 * second;  // the process was stopped for three seconds
    dev::pass_seconds(1);
    const std::int64_t after_stall = fake_now;
    // Without a fresh start the next second of device time would already be three
    // seconds late and play at once; with it, it takes its second.
    dev::pass_seconds(1);
    EXPECT_EQ(fake_now - after_stall, second);
    EXPECT_GE(dev::pacing_stats().max_lag_ns, 3 * second - second / 10);
}

TEST_F(pacing, at_full_speed_a_watched_display_gets_about_60_frames_a_host_second)
{
    dev::pacing_start(&screen, 1.0, true);
    // Each sync finds 1 ms of host time gone by: a frame every 17th sync.
    for (int i = 0; i < 3000; i++) {
        dev::video_ram[i % 1024] ^= 1;
        fake_now += 1'000'000;
        dev::charge(std::uint32_t(dev::cost::cycles_per_second / 60));
    }
    EXPECT_NEAR(screen.frames, 3.0 * 60, 10.0) << "three host seconds";
    for (std::int64_t d : screen.deadlines)
        EXPECT_EQ(d, 0) << "never waits, only polls";
}

} // namespace
