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

// The whole table, codes 32 to 90, as five row values each: 4 for the left
// column, 2 for the middle and 1 for the right, top row first.
const char* const table[59] = {
    "00000", "22202", "55000", "57575", "76737", "41241", "25353", "66000",  // space ! " # $ % & '
    "12221", "42224", "77777", "02720", "00024", "00700", "00004", "12224",  // ( ) * + , - . /
    "75557", "26227", "71747", "71717", "55711", "74717", "74757", "75111",  // 0 to 7
    "75757", "75717", "02020", "02024", "13731", "07070", "46764", "25122",  // 8 9 : ; < = > ?
    "71757", "25575", "65656", "34443", "65556", "74647", "74644", "74757",  // @ A B C D E F G
    "55755", "72227", "71157", "56465", "44447", "57555", "57755", "25552",  // H I J K L M N O
    "65644", "25521", "65665", "74717", "72222", "55557", "55552", "55575",  // P Q R S T U V W
    "55255", "55224", "71247",                                               // X Y Z
};

// All 59 glyphs drawn on one screen, two rows of them, against the table: each
// character's box, then the whole screen as a picture.
TEST_F(font3, every_glyph_is_drawn_as_the_table_gives_it)
{
    std::uint8_t first[33] = {}, second[28] = {};
    for (int i = 0; i < 32; i++)
        first[i] = std::uint8_t(32 + i);
    for (int i = 0; i < 27; i++)
        second[i] = std::uint8_t(64 + i);
    print3(0, 10, first);
    print3(0, 30, second);

    page expected(1024, 0);
    std::string wrong;
    for (int k = 0; k < 59; k++) {
        const int x = 4 * (k % 32), y = k < 32 ? 10 : 30;
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 3; i++)
                lcd::set_px(expected, x + i, y + j, ((table[k][j] - '0') >> (2 - i)) & 1);
        std::vector<int> want;
        for (int j = 0; j < 5; j++)
            want.push_back(table[k][j] - '0');
        if (rows_at(x, y) != want)
            wrong += std::string(wrong.empty() ? "" : ", ") + "'" + char(32 + k) + "'";
    }
    EXPECT_TRUE(lcd::same_screen(snapshot(), expected,
                                 "the 59 glyphs" + (wrong.empty() ? std::string() : " (wrong: " + wrong + ")")));
    for (int code = 32; code <= 90; code++)
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 3; i++)
                ASSERT_LE(ktrascii[code - 32][j][i], 1);
}

TEST_F(font3, draws_by_inversion_so_twice_restores)
{
    for (int i = 0; i < 1024; i++)
        lcd::video_ram()[i] = std::uint8_t(i * 13);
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

    lcd::machine().memory.reset();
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
        ASSERT_EQ(lcd::video_ram()[i], 0);
}

} // namespace
