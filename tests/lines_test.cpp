// Lines and rectangles in the device frame.
#include <cstring>
#include <set>
#include <utility>

#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

using point = std::pair<int, int>;

// Draws lines and rectangles into the machine's display memory and reads the screen back as a set
// of black coordinates to compare with an expected set. What is expected comes from hand-written
// tables, from the reference loop, or from a plain loop in wide integers that is worked out beside
// the check. Drawing sets bits and leaves the old ones standing, so memory is reset between cases
// whose pixels must not mix. Coordinates are those of display memory itself, with no turning of
// the picture.
class lines : public lcd::device {
protected:
    // The black pixels of page 0, in the device frame.
    static std::set<point> black()
    {
        std::set<point> s;
        // One copy is taken before the scan, so all 8192 pixels come from the same moment.
        const page p = snapshot();
        // A byte holds eight pixels that are neighbours in X, the lowest bit having the smallest
        // X, and 64 bytes make one strip eight pixels wide. Pixel (10, 5) is byte 64 * 1 + 5 = 69,
        // bit 2. The shift binds tighter than the &, so the bit is moved down before it is masked.
        for (int X = 0; X < 128; X++)
            for (int Y = 0; Y < 64; Y++)
                if (p[std::size_t(64 * (X / 8) + Y)] >> (X % 8) & 1)
                    s.insert({X, Y});
        return s;
    }
};

// Both ends belong to the line. The pixels are a set, so the order in which a row lists them does
// not matter.
struct line_case {
    int x1, y1, x2, y2;
    std::set<point> pixels;
};

// The page that the digital line from (x1, y1) to (x2, y2) leaves on a blank
// display, worked out here step by step as the toolkit defines the line, in wide
// integers, each pixel kept where it falls on the screen: one pixel a step of
// the major axis, the minor coordinate moving when the decision value is at
// least 0.
page digital_line(long x1, long y1, long x2, long y2)
{
    page p = lcd::blank();
    long x = x1, y = y1;
    const long dx = x2 - x1, dy = y2 - y1, ax = 2 * std::labs(dx), ay = 2 * std::labs(dy);
    const long sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    long d = ax >= ay ? ay - (ax >> 1) : ax - (ay >> 1);
    for (;;) {
        if (x >= 0 && x < 128 && y >= 0 && y < 64)
            p[std::size_t(64 * (x / 8) + y)] |= std::uint8_t(1 << (x % 8));
        if (ax >= ay ? x == x2 : y == y2)
            break;
        if (ax >= ay) {
            if (d >= 0) y += sy, d -= ax;
            x += sx, d += ay;
        } else {
            if (d >= 0) x += sx, d -= ay;
            y += sy, d += ax;
        }
    }
    return p;
}

TEST_F(lines, set_exactly_the_pixels_of_the_digital_line)
{
    // For (0, 0) to (6, 3) the doubled distances are 12 and 6, so the error starts at 6 - 6 = 0.
    // Zero already counts as a step, so y moves at once and the second pixel is (1, 1). Run
    // backwards, the same tie is taken from the other end and gives (5, 2), which is why a line
    // and its reverse can need different rows.
    const line_case table[] = {
        {0, 0, 6, 3, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {6, 3, 0, 0, {{6, 3}, {5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {4, 4, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {9, 7, 9, 7, {{9, 7}}},
        {10, 5, 14, 5, {{10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}}},
        {14, 5, 10, 5, {{10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}}},
        {3, 60, 3, 63, {{3, 60}, {3, 61}, {3, 62}, {3, 63}}},
        {3, 63, 3, 60, {{3, 60}, {3, 61}, {3, 62}, {3, 63}}},
        {127, 63, 124, 60, {{127, 63}, {126, 62}, {125, 61}, {124, 60}}},
    };
    for (const line_case& c : table) {
        SCOPED_TRACE(testing::Message() << "line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
        lcd::machine().memory.reset();
        const std::uint64_t before = lcd::machine().cycles();
        line(std::int16_t(c.x1), std::int16_t(c.y1), std::int16_t(c.x2), std::int16_t(c.y2));
        EXPECT_EQ(black(), c.pixels);
        // The charge is a fixed part plus one part for each pixel, so the row of seven pixels pays
        // seven times the pixel cost. The set's size can stand for the number of steps because
        // these lines lie wholly on the screen and visit no pixel twice.
        EXPECT_EQ(lcd::machine().cycles() - before, dev::cost::line + dev::cost::line_pixel * c.pixels.size());
    }
}

TEST_F(lines, set_one_pixel_a_step_of_the_major_axis_and_only_ever_set)
{
    // The fixed seed makes a failing line come up again on the next run.
    dev::srand(99);
    for (int i = 0; i < 300; i++) {
        const int x1 = dev::random(128), y1 = dev::random(64), x2 = dev::random(128), y2 = dev::random(64);
        lcd::machine().memory.reset();
        line(std::int16_t(x1), std::int16_t(y1), std::int16_t(x2), std::int16_t(y2));
        const std::set<point> once = black();
        // Each step moves one along the longer axis, so no two pixels coincide, and the starting
        // pixel adds one: (0, 0) to (6, 3) gives 6 + 1 = 7.
        ASSERT_EQ(once.size(), std::size_t(std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1));
        ASSERT_TRUE(once.count({x1, y1}) && once.count({x2, y2}));
        // Memory is not reset here on purpose: a line that inverted its pixels would wipe itself
        // out on the second drawing.
        line(std::int16_t(x1), std::int16_t(y1), std::int16_t(x2), std::int16_t(y2));
        ASSERT_EQ(black(), once);
    }
    // On an all-black page, a line that stored whole bytes or cleared neighbouring bits would
    // leave white pixels.
    std::memset(lcd::video_ram(), 0xFF, dev::page_bytes);
    line(0, 0, 127, 63);
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0xFF)));
}

// Every kind of line sets exactly the pixels of the digital line, worked out
// above: rows and columns, which are drawn straight, as much as the others. A
// million random lines, and every line from each corner and the middle.
TEST_F(lines, set_the_pixels_of_the_digital_line_on_every_kind_of_line)
{
    auto check = [&](int x1, int y1, int x2, int y2) {
        lcd::machine().memory.reset();
        line(std::int16_t(x1), std::int16_t(y1), std::int16_t(x2), std::int16_t(y2));
        const page expected = digital_line(x1, y1, x2, y2);
        if (std::memcmp(lcd::video_ram(), expected.data(), expected.size()) == 0)
            return true;
        ADD_FAILURE() << "line(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << "): "
                      << lcd::same_screen(snapshot(), expected).message();
        return false;
    };
    std::uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    for (int i = 0; i < 1'000'000; i++)
        if (!check(next(128), next(64), next(128), next(64)))
            return;
    const point starts[] = {{0, 0}, {127, 0}, {0, 63}, {127, 63}, {64, 32}, {7, 8}, {8, 7}};
    for (const point& s : starts)
        for (int x = 0; x < 128; x++)
            for (int y = 0; y < 64; y++)
                if (!check(s.first, s.second, x, y) || !check(x, y, s.first, s.second))
                    return;
}

// Ends off the screen: the pixels of the same digital line that fall on the screen
// are set, and nothing else anywhere in the display pages changes.
TEST_F(lines, ends_off_the_screen_touch_only_the_screen)
{
    const line_case table[] = {
        {-50, 10, 200, 10, {}},
        {5, -100, 5, 300, {}},
        {-32768, -32768, 32767, 32767, {}},
        {200, 200, 300, 250, {}},
        {-10, 70, 20, 40, {}},
        {100, 10, 300, 50, {}},  // past the right edge within the rows: bytes of the next page
        {60, -5, -40, 60, {}},
    };
    for (const line_case& c : table) {
        SCOPED_TRACE(testing::Message() << "line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
        lcd::machine().memory.reset();
        line(std::int16_t(c.x1), std::int16_t(c.y1), std::int16_t(c.x2), std::int16_t(c.y2));
        for (int i = dev::page_bytes; i < dev::page_count * dev::page_bytes; i++)
            ASSERT_EQ(lcd::video_ram()[i], 0) << "byte " << i << " outside page 0";
        EXPECT_TRUE(lcd::same_screen(snapshot(), digital_line(c.x1, c.y1, c.x2, c.y2)));
    }
}

TEST_F(lines, nelio_fills_its_half_open_rectangle)
{
    // The two x bounds come first, then the two y bounds, unlike the order of line. The upper
    // bounds are left out, so 128 and 64 here fill the screen exactly.
    nelio(0, 128, 0, 64);
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0xFF)));

    lcd::machine().memory.reset();
    nelio(10, 11, 20, 21);
    EXPECT_EQ(black(), (std::set<point>{{10, 20}}));

    lcd::machine().memory.reset();
    nelio(2, 5, 7, 9);
    EXPECT_EQ(black(), (std::set<point>{{2, 7}, {2, 8}, {3, 7}, {3, 8}, {4, 7}, {4, 8}}));

    lcd::machine().memory.reset();
    // Equal bounds and reversed ones both describe an empty rectangle. The four calls share one
    // blank page, since a pixel from any of them would fail the check.
    nelio(5, 5, 0, 64);
    nelio(9, 3, 0, 64);
    nelio(0, 128, 30, 30);
    nelio(-32768, 32767, 70, 32767);  // entirely below the screen
    EXPECT_TRUE(black().empty());

    // The page is still blank from the calls above, so no reset is needed. The bounds are the
    // extremes of 16 bits, and the loop below checks that the fill is cut to page 0.
    nelio(-32768, 32767, -32768, 32767);  // a rectangle round the whole screen
    EXPECT_EQ(black().size(), 128u * 64u);
    for (int i = dev::page_bytes; i < dev::page_count * dev::page_bytes; i++)
        ASSERT_EQ(lcd::video_ram()[i], 0);
}

} // namespace
