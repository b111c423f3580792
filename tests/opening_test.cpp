// The opening: the title glyphs' rules, the flash, and the opening's pace in device
// time as the stand-in sees it.
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

struct slot {
    int first, last;
};
constexpr slot slots[9] = {{0, 0}, {8, 22}, {24, 38}, {40, 54}, {55, 64},
                           {66, 88}, {89, 96}, {98, 105}, {107, 119}};

TEST(title, every_glyph_keeps_to_its_slot_and_rows)
{
    for (int s = 1; s <= 8; s++) {
        SCOPED_TRACE(testing::Message() << "slot " << s);
        const show::glyph g = show::title_glyph(s);
        ASSERT_GT(g.count, 0);
        bool row_used[19] = {};
        int leftmost = 999, rightmost = -1;
        for (int i = 0; i < g.count; i++) {
            const int first = g.runs[i].first + g.shift, last = g.runs[i].last + g.shift;
            const int row = g.runs[i].row;
            EXPECT_LE(first, last);
            EXPECT_GE(first, slots[s].first);
            EXPECT_LE(last, slots[s].last);
            ASSERT_TRUE(row >= 2 && row <= 18 && row % 2 == 0) << "row " << row;
            row_used[row] = true;
            leftmost = std::min(leftmost, first);
            rightmost = std::max(rightmost, last);
            if (i > 0) {  // top row down, left to right within a row
                const show::run& prev = g.runs[i - 1];
                EXPECT_TRUE(prev.row < row || (prev.row == row && prev.last < g.runs[i].first));
            }
        }
        for (int row = 2; row <= 18; row += 2)
            EXPECT_TRUE(row_used[row]) << "no run on row " << row;
        EXPECT_EQ(leftmost, slots[s].first);
        EXPECT_EQ(rightmost, slots[s].last);
    }
    // Ok is O moved 16 columns: the same runs, in the same order.
    const show::glyph o = show::title_glyph(2), ok = show::title_glyph(3);
    EXPECT_EQ(o.runs, ok.runs);
    EXPECT_EQ(o.count, ok.count);
    EXPECT_EQ(ok.shift - o.shift, 16);
}

class opening : public lcd::device {};

TEST_F(opening, the_title_inverts_each_of_its_pixels_once)
{
    page expected(1024, 0);
    for (int s = 1; s <= 8; s++) {
        const show::glyph g = show::title_glyph(s);
        for (int i = 0; i < g.count; i++)
            for (int x = g.runs[i].first + g.shift; x <= g.runs[i].last + g.shift; x++) {
                const int X = 127 - x, Y = 63 - g.runs[i].row;
                std::uint8_t& b = expected[std::size_t(64 * (X / 8) + Y)];
                EXPECT_FALSE(b & (1 << (X % 8))) << "pixel shared at " << x << ", " << g.runs[i].row;
                b = std::uint8_t(b | 1 << (X % 8));
            }
    }
    void (*const glyphs[])() = {show::K, show::O, show::Ok, show::P,
                                show::W, show::I, show::N, show::D};
    for (auto g : glyphs)
        g();
    EXPECT_TRUE(lcd::same_screen(snapshot(), expected, "the eight glyphs"));
    for (auto g : glyphs)
        g();
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0)));
}

TEST_F(opening, one_fill_inverts_all_but_the_top_row_and_left_column_and_eight_restore)
{
    for (int i = 0; i < 1024; i++)
        lcd::video_ram()[i] = std::uint8_t(i * 7 + (i >> 4));
    const page before = snapshot();
    show::Fill();
    const page once = snapshot();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) {
            const bool kept = x == 0 || y == 0;
            ASSERT_EQ(lcd::px(once, x, y) == lcd::px(before, x, y), kept) << x << ", " << y;
        }
    for (int pass = 2; pass <= 8; pass++)
        show::Fill();
    EXPECT_TRUE(lcd::same_screen(snapshot(), before));
}

// The whole opening, played headless, as the device's services saw it.
TEST_F(opening, plays_at_the_devices_pace)
{
    restart({.key = 'x'});
    struct seen {
        lcd::service what;
        double at;
        unsigned seconds;
        page screen;
    };
    std::vector<seen> calls;
    lcd::observe_services([&](const lcd::service_call& c) {
        calls.push_back({c.what, lcd::device_seconds(), c.seconds, snapshot()});
    });

    EXPECT_EQ(lcd::play_show(), 'x');

    // Eight one-second sleeps, one after each glyph, then the credits, 4 seconds,
    // the flash and 3 seconds; the scenes follow, and the key wait ends the show.
    ASSERT_GE(calls.size(), 8u + 4u + 1u + 1u + 1u);
    for (int g = 0; g < 8; g++) {
        EXPECT_EQ(calls[g].what, lcd::service::sleep);
        EXPECT_EQ(calls[g].seconds, 1u);
        if (g > 0) {  // a glyph's drawing takes some milliseconds of device time
            EXPECT_NEAR(calls[g].at - calls[g - 1].at, 1.0, 0.01);
        }
    }
    for (int i = 8; i < 12; i++)
        EXPECT_EQ(calls[i].what, lcd::service::printf);
    EXPECT_EQ(calls[12].what, lcd::service::sleep);
    EXPECT_EQ(calls[12].seconds, 4u);
    EXPECT_EQ(calls[13].what, lcd::service::sleep);
    EXPECT_EQ(calls[13].seconds, 3u);
    EXPECT_EQ(calls.back().what, lcd::service::getch);

    // The credits are up during the 4-second pause, and the flash ends as it began.
    EXPECT_GT(lcd::black_pixels(calls[12].screen), lcd::black_pixels(calls[11].screen));
    EXPECT_TRUE(lcd::same_screen(calls[13].screen, calls[12].screen));

    // Eight passes of Fill at 190 cycles a pixel: about 1.5 s of device time.
    const double flash = calls[13].at - calls[12].at - 4.0;
    EXPECT_NEAR(flash, 8 * 8001 * 190 / 8e6, 0.001);
}

} // namespace
