// The device services: the console's layout, the clock, the generator and keys.
#include "device/console.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

// Fixture for the layout tests. They read the result two ways, as the cursor's place and as ink in
// a snapshot, so a cursor that moves without drawing, or the reverse, is caught.
class console : public lcd::device {
protected:
    // Whether the cell holds ink: console glyphs leave nothing blank but the space.
    static bool cell_inked(const page& p, int col, int row)
    {
        // With cells 6 wide and 8 high, column 20 of row 5 covers x 120 to 125 and y 40 to 47.
        for (int y = 0; y < dev::cell_height; y++)
            for (int x = 0; x < dev::cell_width; x++)
                if (lcd::px(p, col * dev::cell_width + x, row * dev::cell_height + y))
                    return true;
        return false;
    }
    static dev::cursor_place cursor() { return lcd::machine().con.cursor(); }
};

TEST_F(console, wraps_after_the_21st_column)
{
    // Exactly 21 letters: the wrap comes with the last one, not with the next character, so the
    // cursor is already on row 1.
    dev::printf("abcdefghijklmnopqrstu");
    EXPECT_EQ(cursor().row, 1);
    EXPECT_EQ(cursor().col, 0);
    dev::printf("v\nw");
    EXPECT_EQ(cursor().row, 2);
    EXPECT_EQ(cursor().col, 1);
    const page p = snapshot();
    EXPECT_TRUE(cell_inked(p, 20, 0));
    EXPECT_TRUE(cell_inked(p, 0, 1));
    EXPECT_FALSE(cell_inked(p, 1, 1));
    EXPECT_TRUE(cell_inked(p, 0, 2));
}

TEST_F(console, the_credits_fill_their_rows_without_an_empty_one)
{
    dev::printf("\n\n\n Koopwind mobiledemo");
    dev::printf("\n      by Brevlund");
    // The leading space and 20 more characters make 21, so the wrap itself ends the row. A newline
    // before the next text would leave row 6 empty.
    dev::printf("\n Special greetings to");
    EXPECT_EQ(cursor().row, 6) << "\" Special greetings to\" fills row 5 exactly";
    EXPECT_EQ(cursor().col, 0);
    dev::printf("     Quoralith");
    const page p = snapshot();
    EXPECT_TRUE(cell_inked(p, 20, 5));
    EXPECT_FALSE(cell_inked(p, 4, 6));
    EXPECT_TRUE(cell_inked(p, 5, 6)) << "Q of Quoralith";
    for (int col = 0; col < 21; col++)
        EXPECT_FALSE(cell_inked(p, col, 7));
}

TEST_F(console, cells_are_opaque_and_text_scrolls_pixels_with_it)
{
    // Starts from full ink, so a space that merely moved the cursor would leave its cell black and
    // fail.
    std::memset(lcd::video_ram(), 0xFF, dev::page_bytes);
    dev::printf(" ");
    page p = snapshot();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(lcd::px(p, x, y), 0) << "the space blanks its cell";

    // A mark drawn straight into display memory on row 20 moves up 8 rows when the
    // console scrolls.
    dev::clrscr();
    inv_pixel(100, 20);
    // From row 0, seven newlines reach row 7 and the eighth scrolls once, taking the mark from y
    // 20 to 12.
    for (int row = 0; row < 8; row++)
        dev::printf("\n");
    p = snapshot();
    EXPECT_EQ(cursor().row, 7);
    EXPECT_EQ(lcd::px(p, 100, 12), 1);
    EXPECT_EQ(lcd::black_pixels(p), 1);
}

TEST_F(console, clrscr_blanks_text_and_pixels_and_homes_the_cursor)
{
    // Leaves the cursor at row 2, column 5, so that homing it is a visible change.
    dev::printf("\n\n text");
    nelio(0, 128, 0, 64);
    dev::clrscr();
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0)));
    EXPECT_EQ(cursor().col, 0);
    EXPECT_EQ(cursor().row, 0);
    dev::printf("A");
    EXPECT_TRUE(cell_inked(snapshot(), 0, 0));
}

TEST_F(console, every_printable_character_has_ink_but_the_space)
{
    for (int c = 33; c < 127; c++) {
        // Each glyph goes over the one before in the same cell. This relies on cells being opaque:
        // otherwise old ink would hide a blank glyph.
        lcd::machine().con.set_cursor(0, 0);
        lcd::machine().con.put(std::uint8_t(c));
        EXPECT_TRUE(cell_inked(snapshot(), 0, 0)) << "character " << char(c);
    }
}

class services : public lcd::device {};

TEST_F(services, random_stays_in_its_range)
{
    dev::srand(12345);
    bool saw_top = false;
    // A fixed seed makes the run repeatable, and with 20000 draws a range that reaches 127 is all
    // but certain to show it.
    for (int i = 0; i < 20000; i++) {
        EXPECT_EQ(dev::random(1), 0);
        const int r = dev::random(128);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 128);
        saw_top |= r == 127;
        const int raw = dev::rand();
        ASSERT_GE(raw, 0);
        ASSERT_LE(raw, 32767);
    }
    EXPECT_TRUE(saw_top);
}

TEST_F(services, the_same_seed_gives_the_same_numbers)
{
    // Seeds anew at each call, so what earlier draws consumed cannot affect the comparison.
    auto draw = [](unsigned seed) {
        dev::srand(seed);
        std::vector<int> v;
        for (int i = 0; i < 50; i++)
            v.push_back(dev::rand());
        return v;
    };
    EXPECT_EQ(draw(7), draw(7));
    EXPECT_NE(draw(7), draw(8));
    // 7 + 65536 is 0x10007, whose low 16 bits are 7 again.
    EXPECT_EQ(draw(7), draw(7 + 65536)) << "the seed is 16 bits";
}

TEST_F(services, the_calendar_clock_runs_with_device_time)
{
    EXPECT_EQ(dev::time(nullptr), 1'000'000);
    dev::sleep(10);
    long t = 0;
    EXPECT_EQ(dev::time(&t), 1'000'010);
    EXPECT_EQ(t, 1'000'010);
    // The exact total also shows that reading the clock costs no device time.
    EXPECT_EQ(lcd::machine().cycles(), 10 * dev::cost::cycles_per_second);
}

TEST_F(services, randomize_seeds_from_the_clock)
{
    dev::randomize();
    const int a = dev::rand();
    // 1000000 & 0xFFFF is 16960, the clock's starting value cut to the seed's 16 bits.
    dev::srand(unsigned(1'000'000 & 0xFFFF));
    EXPECT_EQ(dev::rand(), a);
}

TEST_F(services, a_scripted_key_is_buffered_from_the_start)
{
    restart({.key = 'q'});
    EXPECT_EQ(dev::getch(), 'q');
}

TEST_F(services, no_key_that_can_come_is_said_rather_than_waited_for)
{
    EXPECT_THROW(dev::getch(), dev::no_key_error);
}

TEST_F(services, text_printed_before_a_sleep_is_shown_during_it)
{
    std::vector<int> inked_at_sleep;
    // The snapshot is taken inside the sleep call, so text held back until later would count as no
    // ink.
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::sleep)
            inked_at_sleep.push_back(lcd::black_pixels(snapshot()));
    });
    dev::printf("Hi");
    dev::sleep(1);
    // Stops the test here if no sleep was seen, since indexing an empty vector is undefined.
    ASSERT_EQ(inked_at_sleep.size(), 1u);
    EXPECT_GT(inked_at_sleep[0], 0);
}

} // namespace
