// The terminal's frames: only what changed is written, nothing when nothing did.
#include "host/terminal_frame.h"
#include "pictures/pictures.h"
#include "tests/support.h"

namespace {

using dev::terminal_frame;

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

} // namespace
