// The terminal's frames: only what changed is written, nothing when nothing did.
#include "host/terminal/terminal_frame.h"
#include "pictures/pictures.h"
#include "tests/support.h"
#include "tests/terminal_model.h"

namespace {

using koopwind::terminal_frame;

std::string frame_of(terminal_frame& t, const lcd::page& p)
{
    std::string out;
    t.encode(p.data(), out);
    return out;
}

TEST(terminal_frame, writes_only_changed_cells_and_nothing_when_nothing_changed)
{
    terminal_frame t;
    t.relayout(140, 40);  // the LCD's 128 x 32 cells start at column 7, row 5 (1-based 7, 5)
    lcd::page p(1024, 0);
    const std::string first = frame_of(t, p);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the first frame clears the screen";
    EXPECT_EQ(frame_of(t, p), "") << "an unchanged display costs no bytes";

    p[1023] = 0x80;  // screen pixel (0, 0): the top half of the first cell
    const std::string one = frame_of(t, p);
    EXPECT_NE(one.find("\x1b[5;7H\xe2\x96\x80"), std::string::npos) << one;
    EXPECT_LT(one.size(), 60u) << "one changed cell is a few bytes";
    EXPECT_EQ(one.rfind("\x1b[?2026h", 0), 0u) << "inside the synchronized update";
    EXPECT_EQ(frame_of(t, p), "");

    lcd::page full(hexa, hexa + 1024);
    const std::string all = frame_of(t, full);
    EXPECT_GT(all.size(), 1000u);
    EXPECT_EQ(frame_of(t, full), "");
}

TEST(terminal_frame, smaller_terminals_get_braille_or_a_message)
{
    terminal_frame t;
    lcd::page p(hexa, hexa + 1024);
    t.relayout(80, 24);
    EXPECT_EQ(t.shape(), terminal_frame::layout::braille);
    const std::string braille = frame_of(t, p);
    EXPECT_NE(braille.find("\xe2\xa0"), std::string::npos);
    EXPECT_EQ(braille.find("\xe2\x96\x80"), std::string::npos);

    t.relayout(40, 10);
    EXPECT_EQ(t.shape(), terminal_frame::layout::too_small);
    const std::string message = frame_of(t, p);
    EXPECT_NE(message.find("of at least 64 x 16"), std::string::npos);
    EXPECT_NE(message.find("this one is 40 x 10."), std::string::npos);
    EXPECT_EQ(frame_of(t, p), "");

    t.relayout(128, 32);  // exactly big enough for half blocks
    EXPECT_EQ(t.shape(), terminal_frame::layout::half_blocks);
}

// Successive frames replayed through a model terminal: after each one the cells
// show the page, in the LCD's colours, and nothing else was written.
TEST(terminal_frame, a_terminal_replaying_the_frames_shows_each_page)
{
    // Pages that change a little and a lot: one pixel, the pictures, a fill over
    // the honeycomb, single pixels at the corners and a row of gaps.
    std::vector<std::pair<std::string, lcd::page>> pages;
    lcd::page p = lcd::blank();
    pages.push_back({"a blank display", p});
    lcd::set_px(p, 0, 0, 1);
    pages.push_back({"the top-left pixel", p});
    p.assign(hexa, hexa + 1024);
    pages.push_back({"the honeycomb", p});
    for (int x = 2; x <= 45; x++)
        for (int y = 24; y <= 41; y++)
            lcd::set_px(p, x, y, 1);
    pages.push_back({"a cell filled", p});
    for (int x = 0; x < 128; x += 3)
        lcd::set_px(p, x, 63, 0), lcd::set_px(p, x, 62, 1);
    pages.push_back({"gaps along the bottom rows", p});
    lcd::set_px(p, 127, 0, 1), lcd::set_px(p, 127, 63, 0), lcd::set_px(p, 126, 63, 1);
    pages.push_back({"the corners", p});
    pages.push_back({"the photograph", lcd::page(tits, tits + 1024)});
    pages.push_back({"the closing picture", lcd::page(test, test + 1024)});

    const struct {
        int cols, rows;
        bool braille;
        int left, top;  // where the LCD's cells begin, 0-based
    } terminals[] = {{140, 40, false, 6, 4}, {128, 32, false, 0, 0}, {80, 24, true, 8, 4}, {64, 16, true, 0, 0}};
    for (const auto& t : terminals) {
        SCOPED_TRACE(testing::Message() << "a terminal of " << t.cols << " x " << t.rows);
        terminal_frame frame;
        frame.relayout(t.cols, t.rows);
        lcd::terminal_model term(t.cols, t.rows);
        for (int round = 0; round < 2; round++) {
            for (const auto& [what, page] : pages) {
                term.feed(frame_of(frame, page));
                const std::string shown = what + " in the terminal" + (round ? ", after a resize" : "");
                std::string odd;
                ASSERT_TRUE(lcd::same_screen(term.lcd_shown(t.left, t.top, t.braille, &odd), page, shown));
                EXPECT_EQ(odd, "") << shown;
                EXPECT_EQ(term.cells_not_in(235, 151, t.left, t.top, t.braille ? 64 : 128, t.braille ? 16 : 32), 0)
                    << shown << ": cells not in the LCD's colours";
                ASSERT_EQ(term.faults, std::vector<std::string>{}) << shown;
                EXPECT_FALSE(term.in_update) << shown << ": the synchronized update is left open";
            }
            frame.relayout(t.cols, t.rows);  // a resize to the same size: all drawn again
        }
    }
}

// The status line under the picture: centred there; a longer line takes the
// whole row; one longer than the row keeps its start and the end that names a
// saved file.
TEST(terminal_frame, the_status_line_keeps_the_end_of_a_long_notice)
{
    const auto row_of = [](const lcd::terminal_model& term, int row, int cols) {
        std::string s;
        for (int c = 0; c < cols; c++)
            s += char(term.at(row, c).ch);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    const std::string name = "/home/someone/a/folder/of/many/names/koopwind-20261222-151724.png";
    const struct {
        std::string text;
        std::string shown;  // the row, without the blanks at its end
    } rows[] = {
        {"paused", std::string(6 + 61, ' ') + "paused"},
        {"saved " + std::string(124, 'x') + ".png", std::string(3, ' ') + "saved " + std::string(124, 'x') + ".png"},
        {"screenshot saved in " + name + name, "screenshot saved in /home/someone/a/folder/of..." + (name + name).substr(2 * name.size() - 92)},
    };
    for (const auto& r : rows) {
        terminal_frame frame;
        frame.relayout(140, 40);
        lcd::terminal_model term(140, 40);
        std::string out;
        frame.encode(lcd::blank().data(), out);
        frame.set_status(r.text, out);
        term.feed(out);
        EXPECT_EQ(row_of(term, 36, 140), r.shown) << r.text;  // the row under the LCD's 32
        EXPECT_EQ(term.faults, std::vector<std::string>{});
    }
    // A shorter line after a longer one leaves nothing of it.
    terminal_frame frame;
    frame.relayout(140, 40);
    lcd::terminal_model term(140, 40);
    std::string out;
    frame.encode(lcd::blank().data(), out);
    frame.set_status("saved " + std::string(130, 'x'), out);
    frame.set_status("paused", out);
    term.feed(out);
    EXPECT_EQ(row_of(term, 36, 140), std::string(67, ' ') + "paused");
}

} // namespace
