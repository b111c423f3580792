// The trace of the show: its byte changes, applied in order to the display at
// power-on, give display memory at every pause; no byte changes without a call
// that says so; the title's K is its runs; a pixel's road goes from main down to
// its bit at the address that the layout gives; stepping back and forth is exact.
#include <vector>

#include "device/player.h"
#include "device/trace.h"
#include "pictures/pictures.h"
#include "player/study.h"
#include "show/show.h"
#include "tests/support.h"

namespace {

constexpr std::int64_t clock_1000 = 1000;

const dev::trace& whole_show()
{
    static const dev::trace t = dev::trace_show(show::program, clock_1000);
    return t;
}

// Display memory as the show leaves it at each of its pauses, played without a
// trace, with the device time of each.
struct pause_seen {
    std::uint64_t at;
    lcd::page page;
};
std::vector<pause_seen> pauses_played()
{
    std::vector<pause_seen> seen;
    lcd::power_on({.key = 'q', .clock = clock_1000});
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::sleep)
            seen.push_back({lcd::cycles(), lcd::snapshot()});
    });
    lcd::play_show();
    lcd::power_off();
    return seen;
}

TEST(trace, its_byte_changes_give_display_memory_at_every_pause)
{
    const dev::trace& t = whole_show();
    const std::vector<pause_seen> pauses = pauses_played();
    ASSERT_EQ(pauses.size(), 27u) << "the show's sleeps: 8 in the title, 11 of main's, 5 in the cells, 3 in the wave";
    std::vector<std::uint8_t> pages(dev::page_count * dev::page_bytes, 0);
    long at = -1;
    for (const pause_seen& p : pauses) {
        // The pause begins once every call before it has ended.
        const long to = t.position_at(p.at);
        t.move(pages.data(), at, to);
        at = to;
        ASSERT_TRUE(lcd::same_screen(lcd::page(pages.begin(), pages.begin() + dev::page_bytes), p.page,
                                     "the display from the trace at " + std::to_string(lcd::seconds_of(p.at)) + " s"));
    }
    // Every change is the one call's: a byte changes from the value that the
    // change before it left.
    std::vector<int> value(dev::page_count * dev::page_bytes, 0);
    for (const dev::byte_change& ch : t.changes()) {
        ASSERT_EQ(ch.before, value[ch.offset]) << "a byte changed with no call that says so, before call " << ch.call;
        ASSERT_NE(ch.before, ch.after);
        value[ch.offset] = ch.after;
    }
}

TEST(trace, the_title_K_is_its_runs_and_a_pixel_of_it_has_its_road)
{
    const dev::trace& t = whole_show();
    const show::glyph k = show::title_glyph(1);
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < t.calls().size(); i++)
        if (t.calls()[i].step == 2 && t.calls()[i].what == dev::routine::hline)
            runs.push_back(i);
    ASSERT_EQ(runs.size(), std::size_t(k.count)) << "one hline a run of the K";
    for (int r = 0; r < k.count; r++) {
        const dev::traced_call& h = t.calls()[runs[std::size_t(r)]];
        EXPECT_EQ(h.depth, 0);
        EXPECT_EQ((std::vector<int>{h.args[0], h.args[1], h.args[2]}),
                  (std::vector<int>{k.runs[r].first, k.runs[r].last, k.runs[r].row}));
        // Its inv_pixels follow it, one a column, one deeper.
        for (int x = k.runs[r].first; x <= k.runs[r].last; x++) {
            const dev::traced_call& p = t.calls()[runs[std::size_t(r)] + std::size_t(x - k.runs[r].first) + 1];
            EXPECT_EQ(p.what, dev::routine::inv_pixel);
            EXPECT_EQ(p.depth, 1);
            EXPECT_EQ(p.args[0], x);
            EXPECT_EQ(p.args[1], k.runs[r].row);
        }
    }
    // The K's first pixel, screen (8, 2): device (119, 61), byte 64 * 14 + 61, bit 7.
    const std::vector<std::size_t> history = t.pixel_history(8, 2, t.position_at(dev::cost::cycles_per_second / 2));
    ASSERT_EQ(history.size(), 1u);
    const dev::byte_change& ch = t.changes()[history[0]];
    EXPECT_EQ(ch.offset, 64 * (119 / 8) + 61);
    EXPECT_EQ(ch.before ^ ch.after, 1 << (119 % 8));
    const std::vector<std::size_t> road = t.road(ch.call);
    ASSERT_EQ(road.size(), 2u);
    EXPECT_EQ(t.calls()[road[0]].what, dev::routine::hline);
    EXPECT_EQ(t.calls()[road[1]].what, dev::routine::inv_pixel);
    const std::vector<std::string> words = player::road_words(t, history[0], 8);
    EXPECT_EQ(words, (std::vector<std::string>{"main", "step 2, the title's K", "K", "draw_runs",
                                               "hline(8, 11, 2) at show/opening.cpp:" + std::to_string(t.site_of(t.calls()[road[0]]).line),
                                               "inv_pixel(8, 2) at display/pixels.cpp:" + std::to_string(t.site_of(t.calls()[road[1]]).line),
                                               "byte 1A20:03BD, bit 7"}));
}

// The last writer of a pixel: a cell's fill, a character of the ones, the flash.
TEST(trace, each_scene_pixel_has_the_writer_it_should)
{
    const dev::trace& t = whole_show();
    const auto last_writer = [&](int x, int y, std::uint64_t at) -> const dev::traced_call& {
        const std::vector<std::size_t> h = t.pixel_history(x, y, t.position_at(at));
        EXPECT_FALSE(h.empty());
        return t.calls()[t.changes()[h.front()].call];
    };
    constexpr std::uint64_t s = dev::cost::cycles_per_second;
    // The first cell's fill (flipflop(125, 31) in the device frame): screen (20, 32).
    const dev::traced_call& fill = last_writer(127 - 110, 63 - 31, 36 * s);
    EXPECT_EQ(fill.what, dev::routine::line);
    EXPECT_EQ(fill.step, 19);
    EXPECT_STREQ(t.site_of(fill).function, "flipflop");
    // A character of the ones, printed through the console.
    const dev::traced_call& ones = last_writer(1, 1, 80 * s);
    EXPECT_EQ(ones.what, dev::routine::printf);
    EXPECT_EQ(ones.step, 27);
}

TEST(trace, stepping_back_and_forth_is_exact)
{
    const dev::trace& t = whole_show();
    std::vector<std::uint8_t> forward(dev::page_count * dev::page_bytes, 0), there;
    const long a = 150000, b = 150040;  // inside the flash
    t.move(forward.data(), -1, b);
    there = forward;
    t.move(forward.data(), b, a);
    std::vector<std::uint8_t> direct(dev::page_count * dev::page_bytes, 0);
    t.move(direct.data(), -1, a);
    EXPECT_EQ(forward, direct) << "back from b to a is a played from the start";
    t.move(forward.data(), a, b);
    EXPECT_EQ(forward, there) << "and forth again";
}

} // namespace
