// Real pixels in the terminal: the terminal's answers as the key parser reads
// them (whole, split anywhere, late and in pieces, mixed with keys), the choice they lead to,
// and the sixel and kitty pictures replayed through a model terminal at moments
// of the show, at two scales and after a resize, against display memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/cost.h"
#include "host/common/messages.h"
#include "host/terminal/terminal_frame.h"
#include "host/terminal/terminal_graphics.h"
#include "host/terminal/terminal_keys.h"
#include "pictures/pictures.h"
#include "tests/support.h"
#include "tests/terminal_model.h"

namespace {

using player::terminal_graphics;
using koopwind::terminal_replies;

std::string keys_of(const std::vector<koopwind::terminal_key>& keys)
{
    std::string s;
    for (const auto& k : keys)
        s += k.key == player::named_key::none ? std::string(1, char(k.code)) : "<" + std::to_string(int(k.key)) + ">";
    return s;
}

// What the terminal said, as the table below writes it.
std::string said(const terminal_replies& r)
{
    std::string s;
    if (r.kitty_graphics)
        s += "kitty ";
    if (r.attributes)
        s += r.sixel ? "DA1+sixel " : "DA1 ";
    if (r.area_w)
        s += "area " + std::to_string(r.area_w) + "x" + std::to_string(r.area_h) + " ";
    if (r.cell_w)
        s += "cell " + std::to_string(r.cell_w) + "x" + std::to_string(r.cell_h) + " ";
    if (r.sixel_w)
        s += "sixel-max " + std::to_string(r.sixel_w) + "x" + std::to_string(r.sixel_h) + " ";
    return s.empty() ? s : s.substr(0, s.size() - 1);
}

// The bytes of `bytes` fed as the presenter reads them after its queries, in
// reads that end at the places in `cuts`. Between two reads the next byte is
// late, later than the lone Esc's wait: the presenter then gives the parser its
// timeout, as a slow link makes it do.
struct parsed {
    std::string keys, replies;
    bool still_expecting;
};
parsed read_late(const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    koopwind::terminal_keys p;
    p.expect_replies(true);
    std::vector<koopwind::terminal_key> keys;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); i++) {
        const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        p.feed(b + from, to - from, keys);
        from = to;
        if (p.waiting())
            p.timeout(keys);
    }
    return {keys_of(keys), said(p.replies()), p.expecting_replies()};
}

// Every answer that the presenter asks for, as terminals give it, whole, split
// at every byte, and in single bytes, each read late: never a key, always read.
TEST(terminal_graphics, answers_are_read_whole_and_split_anywhere_however_late_and_never_become_keys)
{
    const std::string kitty_ok = "\x1b_Gi=1787;OK\x1b\\";
    const struct {
        const char* terminal;
        std::string bytes;
        const char* replies;
        std::string keys;  // what reaches the show
    } rows[] = {
        {"xterm -ti vt340", "\x1b[?63;1;2;4;6;9;15;16;22;28c", "DA1+sixel", ""},
        {"xterm (no sixel)", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "DA1", ""},
        {"a VT100", "\x1b[?1;2c", "DA1", ""},
        {"a VT class 4 without sixel", "\x1b[?4;6c", "DA1", ""},
        {"a VT220 over a slow link", "\x1b[?62;4c", "DA1+sixel", ""},
        {"mlterm", "\x1b[4;528;800t\x1b[6;22;10t\x1b[?1;3;0S\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         "DA1+sixel area 800x528 cell 10x22", ""},
        {"xterm with its largest sixel", "\x1b[?2;0;1000;1000S\x1b[?63;4c", "DA1+sixel sixel-max 1000x1000", ""},
        {"kitty", kitty_ok + "\x1b[?62;c", "kitty DA1", ""},
        {"WezTerm (both)", kitty_ok + "\x1b[?65;4;6;18;22c", "kitty DA1+sixel", ""},
        {"the kitty answer to another program's id", "\x1b_Gi=31;OK\x1b\\\x1b[?62c", "DA1", ""},
        {"a kitty error", "\x1b_Gi=1787;ENOTSUPPORTED:no\x1b\\\x1b[?62c", "DA1", ""},
        {"keys typed before, between and after", "a" + kitty_ok + "b\x1b[A\x1b[?62;4cq", "kitty DA1+sixel",
         "ab<" + std::to_string(int(player::named_key::up)) + ">q"},
        {"Alt keys typed while the answers are awaited", "\x1bPq\x1b]\x1b_x\x1b[?62c", "DA1",
         "\x1bPq\x1b]\x1b_x"},
        {"no answer at all", "", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.terminal);
        std::vector<std::vector<std::size_t>> splits = {{}};
        std::vector<std::size_t> every;
        for (std::size_t at = 1; at < r.bytes.size(); at++) {
            splits.push_back({at});
            every.push_back(at);
        }
        splits.push_back(every);
        for (const std::vector<std::size_t>& cuts : splits) {
            const parsed got = read_late(r.bytes, cuts);
            const std::string how = cuts.size() == 1 ? "with a late byte " + std::to_string(cuts[0])
                                    : cuts.empty()   ? "whole"
                                                     : "one late byte at a time";
            EXPECT_EQ(got.keys, r.keys) << "the show got these keys from the answer read " << how;
            EXPECT_EQ(got.replies, r.replies) << "the answer read " << how << " was not understood";
            if (!r.bytes.empty())
                EXPECT_FALSE(got.still_expecting) << "the last answer came, read " << how;
        }
    }
}

// The terminal over ssh: Primary Device Attributes in two pieces, the
// second after the lone Esc's wait, and a key typed after. Then the presenter
// gives up on an answer that never comes: an Esc held meanwhile is the key.
TEST(terminal_graphics, an_answer_in_late_pieces_types_nothing_and_a_key_after_it_counts)
{
    EXPECT_EQ(read_late("\x1b[?62;4cq", {4}).keys, "q") << "'ESC [ ? 6', then '2;4c' at 250 ms, then q";

    koopwind::terminal_keys p;
    std::vector<koopwind::terminal_key> keys;
    p.expect_replies(true);
    const std::uint8_t esc = 0x1b;
    p.feed(&esc, 1, keys);
    EXPECT_FALSE(p.waiting()) << "an Esc while answers are awaited waits for what follows, however late";
    p.timeout(keys);
    EXPECT_EQ(keys_of(keys), "");
    p.expect_replies(false);
    ASSERT_TRUE(p.waiting()) << "given up on the answers, the Esc is the key after the usual wait";
    p.timeout(keys);
    EXPECT_EQ(keys_of(keys), "\x1b");
}

TEST(terminal_graphics, the_choice_follows_what_was_asked_and_what_the_terminal_said)
{
    terminal_replies none, da1, sixel, kitty, both;
    none = {};
    da1.attributes = true;
    sixel = da1, sixel.sixel = true;
    kitty = da1, kitty.kitty_graphics = true;
    both = sixel, both.kitty_graphics = true;
    const terminal_graphics A = terminal_graphics::automatic, K = terminal_graphics::kitty,
                            S = terminal_graphics::sixel, B = terminal_graphics::blocks,
                            R = terminal_graphics::braille;
    const struct {
        terminal_graphics asked;
        bool multiplexed;
        terminal_replies said;
        terminal_graphics chosen;
    } rows[] = {
        {A, false, none, B},  {A, false, da1, B},  {A, false, sixel, S}, {A, false, kitty, K},
        {A, false, both, K},  {A, true, both, B},  {A, true, none, B},   {S, true, none, S},
        {K, false, sixel, K}, {B, false, both, B}, {R, false, both, R},  {S, false, kitty, S},
    };
    for (const auto& r : rows)
        EXPECT_EQ(int(koopwind::chosen_graphics(r.asked, r.multiplexed, r.said)), int(r.chosen))
            << "asked " << int(r.asked) << (r.multiplexed ? " in tmux, " : ", ") << "the terminal said '"
            << said(r.said) << "'";

    // What is asked: nothing behind a multiplexer or for text; the sizes only
    // where the kernel keeps none; Primary Device Attributes always last.
    const std::string kitty_q = "\x1b_Gi=1787,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", sizes = "\x1b[14t\x1b[16t",
                      tail = "\x1b[?2;1S\x1b[c";
    const struct {
        terminal_graphics asked;
        bool multiplexed, kernel_pixels;
        std::string sent;
    } asks[] = {
        {A, false, true, kitty_q + tail}, {A, false, false, kitty_q + sizes + tail}, {A, true, true, ""},
        {S, true, true, tail},            {S, false, false, sizes + tail},          {K, false, true, ""},
        {K, false, false, sizes + tail},  {B, false, false, ""},                    {R, false, true, ""},
    };
    for (const auto& a : asks)
        EXPECT_EQ(koopwind::graphics_queries_for(a.asked, a.multiplexed, a.kernel_pixels), a.sent)
            << "asked " << int(a.asked) << (a.multiplexed ? " in tmux" : "")
            << (a.kernel_pixels ? ", the kernel knows the pixels" : "");

    EXPECT_TRUE(koopwind::behind_multiplexer("screen-256color", nullptr, nullptr));
    EXPECT_TRUE(koopwind::behind_multiplexer("tmux-256color", nullptr, nullptr));
    EXPECT_TRUE(koopwind::behind_multiplexer("xterm-256color", "/tmp/tmux-0/default,1,0", nullptr));
    EXPECT_TRUE(koopwind::behind_multiplexer("xterm", nullptr, "1234.pts-0.host"));
    EXPECT_FALSE(koopwind::behind_multiplexer("xterm-256color", "", ""));
    EXPECT_FALSE(koopwind::behind_multiplexer(nullptr, nullptr, nullptr));

    // KOOPWIND_TERMINAL_WAIT: whole milliseconds, else a second.
    const struct {
        const char* setting;
        std::int64_t ms;
    } waits[] = {{nullptr, 1000}, {"", 1000}, {"30000", 30000}, {"1", 1}, {"600000", 600000}, {"0", 1000},
                 {"600001", 1000}, {"-5", 1000}, {" 50", 1000}, {"50ms", 1000}, {"99999999999999999999", 1000}};
    for (const auto& w : waits)
        EXPECT_EQ(koopwind::answer_wait_ns(w.setting), w.ms * 1'000'000)
            << "KOOPWIND_TERMINAL_WAIT=" << (w.setting ? w.setting : "(unset)");

    int w = 0, h = 0;
    koopwind::cell_pixels(80, 24, 484, 316, none, w, h);  // xterm: the kernel's, borders and all
    EXPECT_EQ(w * 100 + h, 613);
    terminal_replies cells = da1;
    cells.cell_w = 10, cells.cell_h = 22;
    koopwind::cell_pixels(80, 24, 0, 0, cells, w, h);
    EXPECT_EQ(w * 100 + h, 1022);
    terminal_replies area = da1;
    area.area_w = 800, area.area_h = 480;
    koopwind::cell_pixels(80, 24, 0, 0, area, w, h);
    EXPECT_EQ(w * 100 + h, 1020);
    koopwind::cell_pixels(80, 24, 0, 0, da1, w, h);
    EXPECT_EQ(w * 100 + h, 0) << "neither knows";
}

// The show's display memory every half second of device time (it records
// itself at two samples a second).
class show_pages : public lcd::quiet_host, public dev::frame_sink {
public:
    std::vector<lcd::page> pages;
    void add(const std::uint8_t* page, std::uint64_t) override { pages.emplace_back(page, page + 1024); }
};

int sixel_colour(dev::rgb c)
{
    const auto back = [](int v) { return (v * 100 + 127) / 255 * 255 / 100; };
    return back(c.r) << 16 | back(c.g) << 8 | back(c.b);
}

int exact_colour(dev::rgb c) { return c.r << 16 | c.g << 8 | c.b; }

// The pictures of each protocol replayed through the model: after each frame the
// pixels are the page at a whole scale, centred above the status line, and the
// terminal was driven only with what it understands. Terminals of two sizes, and
// one resized to the other halfway.
TEST(terminal_graphics, a_terminal_replaying_the_pictures_shows_each_moment_of_the_show)
{
    show_pages host;
    lcd::power_on(lcd::headless{std::uint8_t('q')}, &host);
    lcd::test_machine().record(&host, 2);
    lcd::play_show();
    lcd::power_off();
    ASSERT_GT(host.pages.size(), 50u);
    std::vector<lcd::page> moments;
    for (std::size_t i = 0; i < host.pages.size(); i += 3)
        moments.push_back(host.pages[i]);
    moments.push_back(host.pages.back());

    const struct {
        int cols, rows, cell_w, cell_h;
        int scale;
    } terminals[] = {{80, 24, 6, 13, 3}, {100, 40, 9, 18, 7}};
    for (const koopwind::image_protocol protocol : {koopwind::image_protocol::sixel, koopwind::image_protocol::kitty})
        for (const dev::colour_scheme scheme : {dev::colour_scheme::lcd, dev::colour_scheme::mono})
            for (int first = 0; first < 2; first++) {
                const auto& a = terminals[first];
                const auto& b = terminals[1 - first];
                const char* name = protocol == koopwind::image_protocol::sixel ? "sixel" : "kitty";
                const dev::lcd_palette colours = dev::palette_of(scheme);
                const int ground = protocol == koopwind::image_protocol::sixel ? sixel_colour(colours.ground)
                                                                          : exact_colour(colours.ground);
                const int ink = protocol == koopwind::image_protocol::sixel ? sixel_colour(colours.ink)
                                                                       : exact_colour(colours.ink);
                koopwind::terminal_image image(protocol, colours);
                // The model is as large as the larger terminal; the picture is
                // laid out for the one of now.
                lcd::terminal_model term(100, 40, 9, 18);
                std::size_t sent = 0, frames = 0;
                for (std::size_t m = 0; m < moments.size(); m++) {
                    const auto& t = m < moments.size() / 2 ? a : b;
                    if (m == 0 || m == moments.size() / 2) {
                        term = lcd::terminal_model(t.cols, t.rows, t.cell_w, t.cell_h);
                        ASSERT_TRUE(image.relayout(t.cols, t.rows, t.cell_w, t.cell_h));
                        EXPECT_EQ(image.scale(), t.scale) << name << " in " << t.cols << " x " << t.rows;
                    }
                    std::string out;
                    image.encode(moments[m].data(), out);
                    sent += out.size();
                    frames += !out.empty();
                    term.feed(out);
                    const std::string shown = std::string(name) + (scheme == dev::colour_scheme::mono ? " mono" : "") +
                                              " in " + std::to_string(t.cols) + " x " + std::to_string(t.rows) +
                                              ", moment " + std::to_string(m);
                    int scale = 0;
                    std::string problem;
                    const lcd::page seen = term.lcd_in_pixels(ground, ink, scale, problem);
                    if (lcd::black_pixels(moments[m]) == 0 || lcd::black_pixels(moments[m]) == 8192) {
                        EXPECT_TRUE(scale == t.scale || !problem.empty()) << shown;  // a box of one colour
                    } else {
                        ASSERT_EQ(problem, "") << shown;
                        EXPECT_EQ(scale, t.scale) << shown;
                        ASSERT_TRUE(lcd::same_screen(seen, moments[m], shown));
                        // Centred above the status line, to the pixel.
                        EXPECT_EQ(term.lcd_left, (t.cols * t.cell_w - 128 * scale) / 2) << shown;
                        EXPECT_LE(std::abs(term.lcd_top - ((t.rows - 1) * t.cell_h - 64 * scale) / 2), 5) << shown;
                    }
                    ASSERT_EQ(term.faults, std::vector<std::string>{}) << shown;
                    EXPECT_LE(term.placements.size(), 9u) << shown << ": pictures pile up";
                    std::string again;
                    image.encode(moments[m].data(), again);
                    EXPECT_EQ(again, "") << shown << ": the same page drawn twice";
                }
                EXPECT_GT(frames, moments.size() / 2);
                std::string bye;
                image.remove(bye);
                term.feed(bye);
                EXPECT_TRUE(term.placements.empty() && term.kitty_pictures.empty()) << name << ": pictures left";
                RecordProperty(std::string(name) + "_bytes_a_frame", int(sent / std::max<std::size_t>(frames, 1)));
            }
}

// Sixel draws the cell rows that changed, not the whole picture, kitty the
// strips that changed; and a picture
// that does not fit at one pixel a pixel is refused, so that the presenter draws
// text.
TEST(terminal_graphics, sixel_sends_the_rows_that_changed_and_refuses_what_does_not_fit)
{
    const dev::lcd_palette colours = dev::palette_of(dev::colour_scheme::lcd);
    koopwind::terminal_image image(koopwind::image_protocol::sixel, colours);
    ASSERT_TRUE(image.relayout(80, 24, 6, 13));
    lcd::page p(hexa, hexa + 1024);
    std::string whole, one;
    image.encode(p.data(), whole);
    lcd::set_px(p, 60, 30, !lcd::px(p, 60, 30));
    image.encode(p.data(), one);
    EXPECT_LT(one.size() * 5, whole.size()) << "one pixel changed costs a fifth of the picture at most";
    lcd::terminal_model term(80, 24, 6, 13);
    term.feed(one);
    int changed = 0;
    for (int y = 0; y < 24 * 13; y++)
        for (int x = 0; x < 480; x++)
            changed += term.pixel(x, y) != -1;
    EXPECT_LE(changed, 384 * 2 * 13) << "at most the two cell rows that the pixel lies in";
    EXPECT_EQ(term.faults, std::vector<std::string>{});

    // Kitty: the strip that the pixel lies in, not the picture; and when all
    // changes, the whole picture in one.
    koopwind::terminal_image kitty(koopwind::image_protocol::kitty, colours);
    ASSERT_TRUE(kitty.relayout(140, 40, 16, 32));
    lcd::page k(hexa, hexa + 1024);
    std::string kitty_whole, kitty_one, kitty_all;
    kitty.encode(k.data(), kitty_whole);
    lcd::set_px(k, 60, 30, !lcd::px(k, 60, 30));
    kitty.encode(k.data(), kitty_one);
    for (auto& b : k)
        b = std::uint8_t(~b);
    kitty.encode(k.data(), kitty_all);
    EXPECT_LT(kitty_one.size() * 3, kitty_whole.size());
    EXPECT_EQ(kitty_all.find("i=1795,z=0"), kitty_all.rfind("i=")) << "one picture, the whole";
    lcd::terminal_model kterm(140, 40, 16, 32);
    kterm.feed(kitty_whole + kitty_one + kitty_all);
    int scale = 0;
    std::string problem;
    EXPECT_TRUE(lcd::same_screen(kterm.lcd_in_pixels(exact_colour(colours.ground), exact_colour(colours.ink), scale,
                                                     problem),
                                 k, "kitty after three frames"));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(kterm.faults, std::vector<std::string>{});

    EXPECT_FALSE(image.relayout(20, 5, 6, 13)) << "120 x 52 pixels hold no LCD";
    EXPECT_FALSE(image.relayout(80, 24, 0, 0)) << "no size in pixels known";
    ASSERT_TRUE(image.relayout(200, 60, 10, 20, 1000, 1000));
    EXPECT_EQ(image.scale(), 7) << "xterm's largest sixel picture, 1000 x 1000, holds 7x but not 8x";
}

// The player's text on the status line: a name from outside with escape codes in
// it is shown escaped, and a line cut to the terminal's width never splits a
// character, counting wide characters as two columns.
TEST(terminal_graphics, the_status_line_shows_outside_text_safely)
{
    const struct {
        std::string text;
        int cols;
        std::string shown;  // the status row, without the blanks at its end
    } rows[] = {
        {"saved esc\x1b]2;PWNED\x07\x1b[31mRED/k.png", 140, "saved esc\\x1b]2;PWNED\\x07\\x1b[31mRED/k.png"},
        {"line\nbreak\ttab", 140, "line\\x0abreak\\x09tab"},
        {"broken \xff\xfe UTF-8", 140, "broken \\xff\\xfe UTF-8"},
        {"saved in " + std::string(40, 'x') + "/\xc3\xa9l\xc3\xa8ve/koopwind-1.png", 40,
         "saved in xxx...xxxx/\xc3\xa9l\xc3\xa8ve/koopwind-1.png"},
        {"\xe5\xb1\x8f\xe5\xb9\x95 " + std::string(60, 'w') + " \xe4\xbf\x9d\xe5\xad\x98", 40,
         "\xe5\xb1\x8f\xe5\xb9\x95 wwwwwww..." + std::string(20, 'w') + " \xe4\xbf\x9d\xe5\xad\x98"},
    };
    for (const auto& r : rows) {
        koopwind::terminal_frame frame;
        frame.set_picture(koopwind::cell_picture::none);
        frame.relayout(r.cols, 20);
        lcd::terminal_model term(r.cols, 20);
        std::string out;
        frame.encode(lcd::blank().data(), out);
        frame.set_status(r.text, out);
        term.feed(out);
        std::string row;
        for (int c = 0; c < r.cols; c++) {
            const char32_t ch = term.at(19, c).ch;
            if (ch < 0x80) {
                row += char(ch);
            } else if (ch < 0x800) {
                row += char(0xC0 | (ch >> 6)), row += char(0x80 | (ch & 0x3F));
            } else {
                // The model gives a wide character one cell, so the row is
                // compared without its blanks.
                row += char(0xE0 | (ch >> 12)), row += char(0x80 | ((ch >> 6) & 0x3F)), row += char(0x80 | (ch & 0x3F));
            }
        }
        row = row.substr(0, row.find_last_not_of(' ') + 1);
        const std::size_t start = row.find_first_not_of(' ');
        EXPECT_EQ(start == std::string::npos ? row : row.substr(start), r.shown) << koopwind::printable(r.text);
        EXPECT_EQ(term.faults, std::vector<std::string>{}) << koopwind::printable(r.text);
        EXPECT_LE(koopwind::text_width(r.shown), r.cols);
    }
}

} // namespace
