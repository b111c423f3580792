// The rows of ones: where the passes begin on the 21-column console, where the
// cursor ends, and the picture underneath scrolling away with the text.
#include "device/console.h"
#include "device/wait_counter.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

class ones : public lcd::device {};

TEST_F(ones, passes_begin_three_columns_apart_and_end_nine_into_a_row)
{
    struct place {
        int col;
        std::uint64_t text_row;  // counted from the first row, scrolled ones included
    };
    std::vector<place> pass_starts;
    int strings = 0;
    std::size_t characters = 0;
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what != lcd::service::printf)
            return;
        if (strings++ % 4 == 0) {
            const dev::cursor_place at = lcd::machine().con.cursor();
            pass_starts.push_back({at.col, std::uint64_t(at.row) + lcd::machine().con.scrolls()});
        }
        characters += std::strlen(c.text);
    });
    const std::uint64_t counts_before = lcd::machine().wait_counts();
    show::efekti3();

    EXPECT_EQ(strings, 180);
    EXPECT_EQ(characters, 4860u);
    EXPECT_EQ(lcd::machine().wait_counts() - counts_before, 180u * 30000);
    ASSERT_EQ(pass_starts.size(), 45u);
    const struct {
        int pass, col;
        std::uint64_t row;
    } expected[] = {{1, 0, 0}, {2, 3, 5}, {3, 6, 10}, {8, 0, 36}};
    for (const auto& e : expected) {
        EXPECT_EQ(pass_starts[std::size_t(e.pass - 1)].col, e.col) << "pass " << e.pass;
        EXPECT_EQ(pass_starts[std::size_t(e.pass - 1)].text_row, e.row) << "pass " << e.pass;
    }
    EXPECT_EQ(lcd::machine().con.cursor().col, 9);
    EXPECT_EQ(std::uint64_t(lcd::machine().con.cursor().row) + lcd::machine().con.scrolls(), 231u);
}

TEST_F(ones, start_where_the_cursor_stands_and_scroll_the_maze_away)
{
    disp_bmp(allyste, 0);
    const page maze = snapshot();
    std::vector<page> at_string;
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::printf)
            at_string.push_back(snapshot());
    });
    show::efekti3();

    // Until the console first scrolls, the maze shows in the two columns right of
    // the 21 text cells. Seven strings are 190 characters, nine full rows: the
    // console has scrolled twice, so there the maze has moved up two text rows and
    // the rows scrolled in are blank.
    ASSERT_GT(at_string.size(), 7u);
    const page before_scroll = at_string[6], after_scroll = at_string[7];
    for (int y = 0; y < 64; y++)
        for (int x = 126; x < 128; x++) {
            EXPECT_EQ(lcd::px(before_scroll, x, y), lcd::px(maze, x, y)) << x << ", " << y;
            EXPECT_EQ(lcd::px(after_scroll, x, y), y < 48 ? lcd::px(maze, x, y + 16) : 0) << x << ", " << y;
        }
    // The first string's cells replaced the maze's pixels at the top-left cell.
    EXPECT_NE(at_string[1], maze);
}

} // namespace
