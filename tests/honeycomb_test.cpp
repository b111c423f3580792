// The honeycomb cells: each fill in its two halves, and what stays white when the
// five fills of the show have been made on the honeycomb picture.
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

const page& as_hexa()
{
    static const page p(hexa, hexa + 1024);
    return p;
}

class honeycomb : public lcd::device {
protected:
    // The screen pixels of one fill, worked out from the fill's shape: rows y0 and
    // y0 + 1 are 44 wide, y0 + 2 is 41, the seven below narrow by two a row; the
    // eight above start at x0 + i and end at x0 + 42 - i.
    static page expected_fill(page p, int px, int py, bool upper_half = true)
    {
        const int x0 = 127 - px, y0 = 63 - py;
        auto run = [&](int y, int first, int last) {
            for (int x = first; x <= last; x++) {
                const int X = 127 - x, Y = 63 - y;
                p[std::size_t(64 * (X / 8) + Y)] |= std::uint8_t(1 << (X % 8));
            }
        };
        run(y0, x0, x0 + 43);
        run(y0 + 1, x0, x0 + 43);
        run(y0 + 2, x0 + 1, x0 + 41);
        for (int i = 0; i <= 6; i++)
            run(y0 + 3 + i, x0 + 3 + i, x0 + 40 - i);
        if (upper_half)
            for (int i = 1; i <= 8; i++)
                run(y0 - i, x0 + i, x0 + 42 - i);
        return p;
    }
};

TEST_F(honeycomb, a_fill_draws_its_lower_half_then_after_a_second_its_upper_half)
{
    std::vector<page> at_sleep;
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::sleep)
            at_sleep.push_back(snapshot());
    });
    const page blank(1024, 0);
    EXPECT_EQ(show::flipflop(100, 30), 0);
    ASSERT_EQ(at_sleep.size(), 1u);
    EXPECT_TRUE(lcd::same_screen(at_sleep[0], expected_fill(blank, 100, 30, false)));
    EXPECT_TRUE(lcd::same_screen(snapshot(), expected_fill(blank, 100, 30)));
    EXPECT_EQ(lcd::black_pixels(snapshot()), 625);

    const page once = snapshot();
    EXPECT_EQ(show::flipflop(100, 30), 0);
    EXPECT_TRUE(lcd::same_screen(snapshot(), once)) << "a second fill changes nothing";
}

TEST_F(honeycomb, fills_at_the_bounds_stay_on_the_display)
{
    for (auto [px, py] : {std::pair{43, 9}, {127, 55}, {43, 55}, {127, 9}}) {
        lcd::machine().memory.reset();
        show::flipflop(std::int16_t(px), std::int16_t(py));
        EXPECT_EQ(lcd::black_pixels(snapshot()), 625) << px << ", " << py;
    }
}

TEST_F(honeycomb, the_five_fills_on_hexa_leave_what_the_show_leaves)
{
    disp_bmp(hexa, 0);
    page expected(hexa, hexa + 1024);
    const std::pair<int, int> anchors[] = {{125, 31}, {61, 53}, {62, 12}, {93, 42}, {61, 31}};
    for (auto [px, py] : anchors) {
        show::flipflop(std::int16_t(px), std::int16_t(py));
        expected = expected_fill(expected, px, py);
    }
    const page p = snapshot();
    EXPECT_TRUE(lcd::same_screen(p, expected));

    auto white_row = [&](int y, int first, int last) {
        for (int x = first; x <= last; x++)
            EXPECT_EQ(lcd::px(p, x, y), 0) << "still white: " << x << ", " << y;
    };
    white_row(23, 12, 31);                         // cell 1's top inside row
    white_row(23, 76, 95);                         // cell 5's
    white_row(1, 77, 94), white_row(20, 76, 95);   // cell 2's top and bottom rows
    white_row(12, 44, 63), white_row(31, 45, 62);  // cell 4's
    for (int y = 61; y <= 63; y++)                 // cell 3: its last rows,
        for (int x = 64; x <= 108; x++)
            if (!lcd::px(as_hexa(), x, y)) {
                EXPECT_EQ(lcd::px(p, x, y), 0) << x << ", " << y;
            }
    white_row(54, 67, 67), white_row(55, 68, 68), white_row(56, 69, 69);  // and left ends

    const std::pair<int, int> outside[] = {
        {45, 33}, {37, 40}, {36, 41}, {109, 33}, {101, 40}, {100, 41}, {99, 43}, {100, 44}, {101, 45},
        {102, 46}, {103, 47}, {104, 48}, {105, 49}, {106, 50}, {107, 51}, {108, 51}, {108, 52}};
    for (auto [x, y] : outside) {
        EXPECT_EQ(lcd::px(as_hexa(), x, y), 0) << "white in the picture: " << x << ", " << y;
        EXPECT_EQ(lcd::px(p, x, y), 1) << "black after the fills: " << x << ", " << y;
    }
}

} // namespace
