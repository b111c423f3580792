// The wave: its dots, its three identical passes and its text.
#include "device/console.h"
#include "device/wait_counter.h"
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

class wave : public lcd::device {
protected:
    // The display at the start of each pass's 2-second pause: text and wave.
    std::vector<page> play()
    {
        std::vector<page> at_pause;
        lcd::observe_services([&](const lcd::service_call& c) {
            if (c.what == lcd::service::sleep)
                at_pause.push_back(snapshot());
        });
        show::efekti2();
        return at_pause;
    }
};

TEST_F(wave, traces_eight_arches_one_dot_a_column_three_times_alike)
{
    const std::uint64_t counts_before = lcd::machine().wait_counts();
    const std::vector<page> passes = play();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_TRUE(lcd::same_screen(passes[1], passes[0], "the second pass"));
    EXPECT_TRUE(lcd::same_screen(passes[2], passes[0], "the third pass"));
    EXPECT_EQ(lcd::machine().wait_counts() - counts_before, 3u * 128 * 7000);

    // Screen rows of one period, from the left edge; the same every 16 columns.
    const int period[16] = {47, 46, 44, 41, 37, 34, 32, 31, 31, 32, 34, 37, 41, 44, 46, 47};
    page expected_dots(1024, 0);
    for (int x = 0; x < 128; x++) {
        const int X = 127 - x, Y = 63 - period[x % 16];
        expected_dots[std::size_t(64 * (X / 8) + Y)] |= std::uint8_t(1 << (X % 8));
    }
    // Below the text's three rows (screen rows 0 to 23) there is only the wave.
    page below_text = passes[0];
    for (int strip = 0; strip < 16; strip++)
        for (int Y = 40; Y < 64; Y++)
            below_text[std::size_t(64 * strip + Y)] = 0;
    EXPECT_TRUE(lcd::same_screen(below_text, expected_dots));
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0))) << "the scene ends on a clear display";
    EXPECT_EQ(lcd::machine().con.cursor().col, 0);
    EXPECT_EQ(lcd::machine().con.cursor().row, 0);
}

TEST_F(wave, its_text_takes_three_console_rows)
{
    const std::vector<page> passes = play();
    ASSERT_FALSE(passes.empty());
    dev::clrscr();
    const char* const rows[3] = {"No sin nor cos,      ", " althoug this is a   ", "     CALC"};
    for (int r = 0; r < 3; r++) {
        lcd::machine().con.set_cursor(0, r);
        dev::printf(rows[r]);
    }
    page text = snapshot();
    page top_of_pass = passes[0];
    for (int strip = 0; strip < 16; strip++)
        for (int Y = 0; Y < 40; Y++)
            top_of_pass[std::size_t(64 * strip + Y)] = text[std::size_t(64 * strip + Y)] = 0;
    EXPECT_TRUE(lcd::same_screen(top_of_pass, text));
}

} // namespace
