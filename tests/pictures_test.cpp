// The four pictures: what the show's pictures must hold, checked on the constants
// that the build made from the PBM files.
#include "pictures/pictures.h"
#include "tests/support.h"

using lcd::page;

namespace {

page as_page(const BMPTabType& p) { return page(p, p + 1024); }

double black_share(const BMPTabType& p) { return lcd::black_pixels(as_page(p)) / 8192.0; }

TEST(hexa, repeats_every_64_columns_and_mirrors_about_row_32)
{
    const page p = as_page(hexa);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(lcd::px(p, x, y), lcd::px(p, x + 64, y)) << x << ", " << y;
    for (int y = 1; y < 64; y++)
        for (int x = 0; x < 128; x++)
            ASSERT_EQ(lcd::px(p, x, y), lcd::px(p, x, 64 - y)) << x << ", " << y;
}

TEST(hexa, bars_are_black_and_cell_insides_white)
{
    const page p = as_page(hexa);
    struct bar {
        int first, last, row;
    };
    const bar bars[] = {
        {10, 34, 0}, {9, 34, 21}, {9, 34, 22}, {9, 34, 42}, {9, 34, 43},       // left column
        {41, 66, 10}, {41, 66, 11}, {42, 66, 32}, {41, 66, 53}, {41, 66, 54},  // centre
        {74, 98, 0}, {73, 98, 21}, {73, 98, 22}, {73, 98, 42}, {73, 98, 43},   // right
        {105, 127, 10}, {105, 127, 11}, {106, 127, 32}, {105, 127, 53}, {105, 127, 54},  // edge
        {0, 2, 10}, {0, 2, 11}, {0, 2, 32}, {0, 2, 53}, {0, 2, 54},
    };
    for (const bar& b : bars)
        for (int x = b.first; x <= b.last; x++)
            EXPECT_EQ(lcd::px(p, x, b.row), 1) << "bar pixel " << x << ", " << b.row;

    struct span {
        int row, first, last;
    };
    const span insides[] = {
        {1, 13, 30}, {10, 3, 40}, {11, 3, 40}, {20, 12, 31},      // left, top
        {23, 12, 31}, {32, 3, 41}, {41, 12, 31},                  // left, middle
        {44, 12, 31}, {53, 3, 40}, {54, 3, 40}, {63, 13, 30},     // left, bottom
        {12, 44, 63}, {21, 35, 72}, {22, 35, 72}, {31, 45, 62},   // centre, upper
        {33, 45, 62}, {42, 35, 72}, {43, 35, 72}, {52, 44, 63},   // centre, lower
        {1, 77, 94}, {10, 67, 104}, {11, 67, 104}, {20, 76, 95},  // right, top
        {23, 76, 95}, {32, 67, 105}, {41, 76, 95},                // right, middle
        {44, 76, 95}, {53, 67, 104}, {54, 67, 104}, {63, 77, 94}, // right, bottom
    };
    for (const span& s : insides)
        for (int x = s.first; x <= s.last; x++)
            EXPECT_EQ(lcd::px(p, x, s.row), 0) << "inside pixel " << x << ", " << s.row;
}

// Where lines meet, the meeting pixel is black: corners, T-junctions and the
// three crossings, whose eight neighbours are all white.
TEST(allyste, junctions_keep_their_meeting_pixel_black)
{
    const page p = as_page(allyste);
    const std::pair<int, int> meeting[] = {{4, 2}, {20, 2}, {28, 2}, {100, 2}, {44, 10}, {60, 10},
                                           {100, 10}, {116, 10}, {20, 18}, {44, 18}, {60, 26},
                                           {28, 42}, {76, 50}, {100, 58}, {4, 62}, {116, 62},
                                           {60, 18}, {76, 18}, {44, 50}};
    for (auto [x, y] : meeting)
        EXPECT_EQ(lcd::px(p, x, y), 1) << "meeting point " << x << ", " << y;
    for (auto [x, y] : {std::pair{60, 18}, {76, 18}, {44, 50}})
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                if (dx || dy) {
                    EXPECT_EQ(lcd::px(p, x + dx, y + dy), 0) << "ring round crossing " << x << ", " << y;
                }
    // A T-junction's half ring: (4, 2) has arms up, down and to the right.
    for (auto [x, y] : {std::pair{4, 1}, {5, 1}, {5, 2}, {5, 3}, {4, 3}})
        EXPECT_EQ(lcd::px(p, x, y), 0) << x << ", " << y;
    for (auto [x, y] : {std::pair{3, 1}, {3, 2}, {3, 3}})
        EXPECT_EQ(lcd::px(p, x, y), 1) << x << ", " << y;
}

TEST(allyste, lines_leave_the_picture_where_the_maze_says)
{
    const page p = as_page(allyste);
    for (int x : {4, 20, 100, 116}) {
        EXPECT_EQ(lcd::px(p, x, 0), 0) << "top exit at column " << x;
        EXPECT_EQ(lcd::px(p, x, 63), 0) << "bottom exit at column " << x;
    }
    for (int y : {18, 26, 34, 62}) {
        EXPECT_EQ(lcd::px(p, 0, y), 0) << "left exit at row " << y;
        EXPECT_EQ(lcd::px(p, 127, y), 0) << "right exit at row " << y;
    }
}

TEST(tits, leftmost_eight_columns_are_solid_black)
{
    for (int i = 960; i < 1024; i++)
        EXPECT_EQ(tits[i], 0xFF) << "byte " << i;
}

TEST(test_picture, diagonal_is_black_with_a_white_line_beside_it)
{
    const page p = as_page(test);
    for (int y = 0; y <= 48; y++) {
        EXPECT_EQ(lcd::px(p, 44 + y, y), 1) << "diagonal at row " << y;
        EXPECT_EQ(lcd::px(p, 43 + y, y), 0) << "white line at row " << y;
    }
}

// The white triangle holds the three lines of hand-writing and the rose, each in
// its own place: every black pixel right of the diagonal lies in one of their
// boxes, and each box holds a drawing of a fair size.
TEST(test_picture, lettering_and_rose_keep_to_their_places)
{
    const page p = as_page(test);
    const struct {
        const char* name;
        int left, right, top, bottom, least_black;
    } parts[] = {{"and", 58, 78, 0, 9, 40},
                 {"a new", 70, 102, 12, 19, 40},
                 {"Life", 79, 100, 21, 36, 40},
                 {"rose", 99, 124, 0, 48, 150}};
    for (int y = 0; y <= 48; y++)
        for (int x = 45 + y; x < 128; x++) {
            if (!lcd::px(p, x, y))
                continue;
            bool placed = false;
            for (const auto& part : parts)
                placed = placed || (part.left <= x && x <= part.right && part.top <= y && y <= part.bottom);
            EXPECT_TRUE(placed) << "stray black pixel " << x << ", " << y;
        }
    for (const auto& part : parts) {
        int black = 0;
        for (int y = part.top; y <= part.bottom; y++)
            for (int x = part.left; x <= part.right; x++)
                black += lcd::px(p, x, y);
        EXPECT_GE(black, part.least_black) << part.name;
    }
}

// The rose stands on the banner: its stem comes down to row 48, the last row of
// the white triangle, next to the black band at row 49.
TEST(test_picture, rose_stem_reaches_the_banner)
{
    const page p = as_page(test);
    int stem = 0;
    for (int x = 99; x <= 124; x++)
        stem += lcd::px(p, x, 48);
    EXPECT_GE(stem, 1);
    for (int x = 0; x < 128; x++)
        EXPECT_EQ(lcd::px(p, x, 49), 1) << "banner's black edge at column " << x;
}

TEST(pictures, black_shares_are_what_the_show_wants)
{
    const struct {
        const char* name;
        const BMPTabType& p;
        double share;
    } table[] = {{"hexa", hexa, 0.18}, {"allyste", allyste, 0.89}, {"tits", tits, 0.50}, {"test", test, 0.48}};
    for (const auto& t : table)
        EXPECT_NEAR(black_share(t.p), t.share, 0.04) << t.name;
}

class picture_copy : public lcd::device {};

TEST_F(picture_copy, shows_each_picture_byte_for_byte)
{
    for (const BMPTabType* p : {&hexa, &allyste, &tits, &test}) {
        std::memset(lcd::video_ram(), 0x3C, dev::page_bytes);
        disp_bmp(*p, 0);
        EXPECT_TRUE(lcd::same_screen(lcd::snapshot(), as_page(*p)));
    }
}

} // namespace
