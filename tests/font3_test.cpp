// The 3 x 5 font: glyphs pixel for pixel, the layout of a string, and codes and
// positions out of range.
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

class font3 : public lcd::device {
protected:
    // The glyph box at (x, y) as five row values, 4 for the left column, 2 for the
    // middle and 1 for the right, as the font's table is written.
    static std::vector<int> rows_at(int x, int y)
    {
        const page p = snapshot();
        std::vector<int> rows;
        for (int j = 0; j < 5; j++)
            rows.push_back(lcd::px(p, x, y + j) * 4 + lcd::px(p, x + 1, y + j) * 2 + lcd::px(p, x + 2, y + j));
        return rows;
    }
};

TEST_F(font3, glyphs_are_drawn_as_the_table_gives_them)
{
    const struct {
        char c;
        std::vector<int> rows;
    } table[] = {
        {' ', {0, 0, 0, 0, 0}}, {'*', {7, 7, 7, 7, 7}}, {'A', {2, 5, 5, 7, 5}},
        {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'4', {5, 5, 7, 1, 1}},
        {'5', {7, 4, 7, 1, 7}}, {'S', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}},
        {'G', {7, 4, 7, 5, 7}}, {'Z', {7, 1, 2, 4, 7}}, {'?', {2, 5, 1, 2, 2}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << "character " << c.c);
        dev::video_reset();
        putchar3(40, 20, std::uint8_t(c.c));
        EXPECT_EQ(rows_at(40, 20), c.rows);
        int ink = 0;
        for (int r : c.rows)
            ink += __builtin_popcount(unsigned(r));
        EXPECT_EQ(lcd::black_pixels(snapshot()), ink) << "nothing outside the box";
    }
    for (int code = 32; code <= 90; code++)
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 3; i++)
                ASSERT_LE(ktrascii[code - 32][j][i], 1);
}

TEST_F(font3, draws_by_inversion_so_twice_restores)
{
    for (int i = 0; i < 1024; i++)
        dev::video_ram[i] = std::uint8_t(i * 13);
    const page before = snapshot();
    putchar3(7, 9, 'K');
    EXPECT_NE(snapshot(), before);
    putchar3(7, 9, 'K');
    const std::uint8_t text[] = "HELLO, WORLD 2026!";
    print3(3, 40, text);
    print3(3, 40, text);
    EXPECT_TRUE(lcd::same_screen(snapshot(), before));
}

TEST_F(font3, a_string_steps_four_columns_a_character)
{
    const std::uint8_t ab[] = "AB";
    print3(0, 0, ab);
    EXPECT_EQ(rows_at(0, 0), (std::vector<int>{2, 5, 5, 7, 5}));
    EXPECT_EQ(rows_at(4, 0), (std::vector<int>{6, 5, 6, 5, 6}));
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(lcd::px(snapshot(), 3, y), 0) << "column 3 is untouched";

    dev::video_reset();
    const std::uint8_t empty[] = "";
    print3(10, 10, empty);
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0)));
}

// Codes the table has no entry for draw nothing; glyphs past the right edge or
// the bottom draw only what falls on the screen, and nothing lands in other pages.
TEST_F(font3, codes_and_positions_out_of_range_touch_nothing_off_the_screen)
{
    for (int code : {0, 10, 31, 91, 97, 122, 127, 200, 255}) {
        putchar3(10, 10, std::uint8_t(code));
        EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0))) << "code " << code;
    }

    putchar3(126, 61, '*');  // two columns and three rows on the screen
    EXPECT_EQ(lcd::black_pixels(snapshot()), 6);
    putchar3(255, 255, '*');
    putchar3(127, 200, '*');
    const std::uint8_t wide[] = "****************************************************************";
    print3(0, 100, wide);  // every glyph below the screen
    EXPECT_EQ(lcd::black_pixels(snapshot()), 6);
    for (int i = dev::page_bytes; i < dev::page_count * dev::page_bytes; i++)
        ASSERT_EQ(dev::video_ram[i], 0);
}

} // namespace
