// The trace of the show: its byte changes, applied in order to the display at
// power-on, give display memory at every pause; no byte changes without a call
// that says so and wrote it; every pixel's last writer gives its value; a
// picture copied over itself, a line drawn twice and a character printed over
// the same character are writes all the same; the title's K is its runs; a
// pixel's road goes from main down to its bit at the address that the layout
// gives; stepping back and forth is exact.
#include <map>
#include <vector>

#include "device/player.h"
#include "device/services.h"
#include "device/trace.h"
#include "display/display.h"
#include "pictures/pictures.h"
#include "player/study.h"
#include "show/show.h"
#include "tests/study_support.h"
#include "tests/support.h"

namespace {

constexpr std::int64_t clock_1000 = 1000;

const dev::trace& whole_show()
{
    static const dev::trace t = dev::trace_show(show::program, clock_1000);
    return t;
}

// Display memory as the show leaves it at each of its pauses, played without a
// trace, with the device time of each.
struct pause_seen {
    std::uint64_t at;
    lcd::page page;
};
std::vector<pause_seen> pauses_played()
{
    std::vector<pause_seen> seen;
    lcd::power_on({.key = 'q', .clock = clock_1000});
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::sleep)
            seen.push_back({lcd::cycles(), lcd::snapshot()});
    });
    lcd::play_show();
    lcd::power_off();
    return seen;
}

TEST(trace, its_byte_changes_give_display_memory_at_every_pause)
{
    const dev::trace& t = whole_show();
    const std::vector<pause_seen> pauses = pauses_played();
    ASSERT_EQ(pauses.size(), 27u) << "the show's sleeps: 8 in the title, 11 of main's, 5 in the cells, 3 in the wave";
    std::vector<std::uint8_t> pages(dev::page_count * dev::page_bytes, 0);
    long at = -1;
    for (const pause_seen& p : pauses) {
        // The pause begins once every call before it has ended.
        const long to = t.position_at(p.at);
        t.move(pages.data(), at, to);
        at = to;
        ASSERT_TRUE(lcd::same_screen(lcd::page(pages.begin(), pages.begin() + dev::page_bytes), p.page,
                                     "the display from the trace at " + std::to_string(lcd::seconds_of(p.at)) + " s"));
    }
    // Every change is the one call's: a byte changes from the value that the
    // change before it left, and only in bits that the call wrote.
    std::vector<int> value(dev::page_count * dev::page_bytes, 0);
    std::size_t w = 0;
    for (const dev::byte_change& ch : t.changes()) {
        ASSERT_EQ(ch.before, value[ch.offset]) << "a byte changed with no call that says so, before call " << ch.call;
        ASSERT_NE(ch.before, ch.after);
        value[ch.offset] = ch.after;
        while (w < t.writes().size() && t.writes()[w].call < ch.call)
            w++;
        std::uint8_t written = 0;
        for (std::size_t k = w; k < t.writes().size() && t.writes()[k].call == ch.call; k++)
            if (t.writes()[k].covers(ch.offset, 0xFF))
                written |= t.writes()[k].whole_page ? 0xFF : t.writes()[k].mask;
        ASSERT_EQ((ch.before ^ ch.after) & ~written, 0)
            << "call " << ch.call << " (" << dev::routine_name(t.calls()[ch.call].what) << ") changed bits of byte "
            << ch.offset << " that it is not said to have written";
    }
}

// At every pause every pixel's value is the one its last write left (a pixel
// never written is white), over the whole display in one pass of the trace,
// and a pixel's history says so, for a few pixels a pause.
TEST(trace, every_pixel_at_every_pause_has_the_value_its_last_writer_left)
{
    const dev::trace& t = whole_show();
    std::vector<std::uint8_t> memory(dev::page_count * dev::page_bytes, 0);
    std::vector<int> left(dev::page_bytes * 8, 0);  // by byte and bit: the value after the last write
    std::size_t c = 0, w = 0;
    long done = -1;
    for (const pause_seen& p : pauses_played()) {
        const long at = t.position_at(p.at);
        for (; done < at; done++) {
            const std::uint32_t call = std::uint32_t(done + 1);
            for (; c < t.changes().size() && t.changes()[c].call == call; c++)
                memory[t.changes()[c].offset] = t.changes()[c].after;
            for (; w < t.writes().size() && t.writes()[w].call == call; w++) {
                const dev::pixel_write& wr = t.writes()[w];
                if (wr.offset >= dev::page_bytes)
                    continue;
                for (int b = 0; b < dev::page_bytes; b++)
                    for (int bit = 0; bit < 8; bit++)
                        if (wr.covers(std::uint16_t(b), std::uint8_t(1 << bit)))
                            left[std::size_t(8 * b + bit)] = (memory[std::size_t(b)] >> bit) & 1;
            }
        }
        int wrong = 0;
        for (int b = 0; b < dev::page_bytes; b++)
            for (int bit = 0; bit < 8; bit++)
                wrong += left[std::size_t(8 * b + bit)] != ((p.page[std::size_t(b)] >> bit) & 1);
        EXPECT_EQ(wrong, 0) << "pixels whose last write did not leave the value they have at the pause at "
                            << lcd::seconds_of(p.at) << " s";
        for (int k = 0; k < 16; k++) {
            const int x = (37 * k + 5) % dev::lcd_width, y = (11 * k + 3) % dev::lcd_height;
            const std::vector<dev::pixel_event> h = t.pixel_history(x, y, at);
            EXPECT_EQ(h.empty() ? 0 : int(h.front().after), dev::screen_pixel(p.page.data(), x, y))
                << "screen (" << x << ", " << y << ") at " << lcd::seconds_of(p.at) << " s";
            for (std::size_t e = 0; e + 1 < h.size(); e++)
                EXPECT_TRUE(h[e].before == h[e + 1].after && h[e].call > h[e + 1].call)
                    << "the history of screen (" << x << ", " << y << ") is not one write after another";
        }
    }
}

// A small show that writes pixels with the value they have: a line over part
// of another, a picture copied twice, the same character printed twice at the
// same place, a pixel cleared that was white.
int written_twice()
{
    segm_video = 0x1A20;
    line(0, 0, 9, 0);    // device (0..9, 0)
    line(5, 0, 20, 0);   // (5..9, 0) again
    dev::printf("A\r");
    dev::printf("A");
    Qlix_Wpixel(40, 40);
    disp_bmp(test, 0);
    disp_bmp(test, 0);
    return 0;
}
constexpr dev::timeline_step twice_steps[] = {{"segm_video", "written twice"}};
void load_twice() { segm_video = 0; }
const dev::show_program twice = {written_twice, load_twice, twice_steps, 1, nullptr, 0};

TEST(trace, a_write_that_changes_nothing_is_in_the_history_all_the_same)
{
    const dev::trace t = dev::trace_show(twice, 0);
    const auto& calls = t.calls();
    ASSERT_EQ(calls.size(), 7u);
    const auto history = [&](int X, int Y, long upto) { return t.pixel_history(127 - X, 63 - Y, upto); };
    const auto said = [&](const std::vector<dev::pixel_event>& h) {
        std::string out;
        for (const dev::pixel_event& e : h)
            out += std::string(out.empty() ? "" : ", ") + dev::routine_name(calls[e.call].what) + " " + player::write_words(e);
        return out;
    };
    // Device (7, 0): both lines wrote it, the second black over black.
    EXPECT_EQ(said(history(7, 0, 1)), "line wrote black over black (no change), line white to black");
    EXPECT_EQ(said(history(3, 0, 1)), "line white to black") << "a pixel of the first line alone";
    EXPECT_EQ(said(history(15, 0, 1)), "line white to black") << "a pixel of the second line alone";
    EXPECT_EQ(said(history(30, 0, 1)), "") << "a pixel of neither";
    // The character's cell, top-left cell of the screen: its pixels written by
    // both printfs, the second changing none; a pixel outside the cell by none.
    int ink = 0;
    for (int y = 0; y < dev::cell_height; y++)
        for (int x = 0; x < dev::cell_width; x++) {
            const std::vector<dev::pixel_event> h = t.pixel_history(x, y, 3);
            ASSERT_EQ(h.size(), 2u) << "screen (" << x << ", " << y << ") of the character's cell";
            EXPECT_EQ(h[0].before, h[0].after) << "the same character again changes nothing";
            ink += h[0].after;
        }
    EXPECT_GT(ink, 10) << "an A has ink";
    EXPECT_TRUE(t.pixel_history(dev::cell_width, 0, 3).empty()) << "the next cell was never drawn";
    EXPECT_EQ(said(history(40, 40, 4)), "Qlix_Wpixel wrote white over white (no change)");
    // The picture copied twice: its second copy is the last writer of every
    // pixel, changing none.
    for (const int x : {0, 44, 127}) {
        const std::vector<dev::pixel_event> h = t.pixel_history(x, 0, 6);
        ASSERT_GE(h.size(), 2u);
        EXPECT_EQ(h[0].call, 6u);
        EXPECT_EQ(h[1].call, 5u);
        EXPECT_EQ(h[0].before, h[0].after);
        EXPECT_EQ(h[0].after, dev::screen_pixel(test, x, 0) != 0);
    }
    // One mark for a whole page, not 1024 writes.
    const auto [first, last] = t.writes_of(5);
    EXPECT_EQ(last - first, 1u);
    EXPECT_TRUE(t.writes()[first].whole_page);
}

// Every call of the whole show was made where the trace says: the line at its
// file and line calls its routine, inside the function it names, in the show's
// sources and the toolkit's.
TEST(trace, every_call_is_made_where_its_site_says_in_the_sources)
{
    const dev::trace& t = whole_show();
    // Each place once, with the routine called there and how many calls say so.
    struct said {
        const dev::traced_call* first;
        std::size_t calls;
    };
    std::map<std::pair<std::uint16_t, dev::routine>, said> places;
    for (const dev::traced_call& c : t.calls())
        places.try_emplace({c.site, c.what}, said{&c, 0}).first->second.calls++;
    for (const auto& [place, s] : places) {
        const dev::call_site& at = t.site_of(*s.first);
        const std::string file = player::source_file(at.file);
        const char* routine = dev::routine_name(s.first->what);
        EXPECT_EQ(lcd::site_problem(file, at.line, routine, at.function), "")
            << s.calls << " calls of " << routine << " are said to be made at " << file << ":" << at.line << " in "
            << at.function;
    }
}

TEST(trace, the_title_K_is_its_runs_and_a_pixel_of_it_has_its_road)
{
    const dev::trace& t = whole_show();
    const show::glyph k = show::title_glyph(1);
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < t.calls().size(); i++)
        if (t.calls()[i].step == 2 && t.calls()[i].what == dev::routine::hline)
            runs.push_back(i);
    ASSERT_EQ(runs.size(), std::size_t(k.count)) << "one hline a run of the K";
    for (int r = 0; r < k.count; r++) {
        const dev::traced_call& h = t.calls()[runs[std::size_t(r)]];
        EXPECT_EQ(h.depth, 0);
        EXPECT_EQ((std::vector<int>{h.args[0], h.args[1], h.args[2]}),
                  (std::vector<int>{k.runs[r].first, k.runs[r].last, k.runs[r].row}));
        // Its inv_pixels follow it, one a column, one deeper.
        for (int x = k.runs[r].first; x <= k.runs[r].last; x++) {
            const dev::traced_call& p = t.calls()[runs[std::size_t(r)] + std::size_t(x - k.runs[r].first) + 1];
            EXPECT_EQ(p.what, dev::routine::inv_pixel);
            EXPECT_EQ(p.depth, 1);
            EXPECT_EQ(p.args[0], x);
            EXPECT_EQ(p.args[1], k.runs[r].row);
        }
    }
    // The K's first pixel, screen (8, 2): device (119, 61), byte 64 * 14 + 61, bit 7.
    const std::vector<dev::pixel_event> history = t.pixel_history(8, 2, t.position_at(dev::cost::cycles_per_second / 2));
    ASSERT_EQ(history.size(), 1u);
    const auto [first, last] = t.changes_of(history[0].call);
    ASSERT_EQ(last - first, 1u);
    const dev::byte_change& ch = t.changes()[first];
    EXPECT_EQ(ch.offset, 64 * (119 / 8) + 61);
    EXPECT_EQ(ch.before ^ ch.after, 1 << (119 % 8));
    EXPECT_EQ(player::place_of_pixel(8, 2).offset, ch.offset);
    for (int x = 0; x < dev::lcd_width; x += 9)
        for (int y = 0; y < dev::lcd_height; y += 7)
            EXPECT_EQ(player::pixel_of_place(player::place_of_pixel(x, y)), std::make_pair(x, y));
    const std::vector<std::size_t> road = t.road(ch.call);
    ASSERT_EQ(road.size(), 2u);
    EXPECT_EQ(t.calls()[road[0]].what, dev::routine::hline);
    EXPECT_EQ(t.calls()[road[1]].what, dev::routine::inv_pixel);
    const std::vector<std::string> words = player::road_words(t, history[0].call, 8, 2);
    EXPECT_EQ(words, (std::vector<std::string>{"main", "step 2, the title's K", "K", "draw_runs",
                                               "hline(8, 11, 2) at show/opening.cpp:" + std::to_string(t.site_of(t.calls()[road[0]]).line),
                                               "inv_pixel(8, 2) at display/pixels.cpp:" + std::to_string(t.site_of(t.calls()[road[1]]).line),
                                               "byte 1A20:03BD, bit 7"}));
}

// The last writer of a pixel: a cell's fill, a character of the ones, the
// pictures, whether or not they changed the pixel.
TEST(trace, each_scene_pixel_has_the_writer_it_should)
{
    const dev::trace& t = whole_show();
    const auto last_writer = [&](int x, int y, std::uint64_t at) -> const dev::traced_call& {
        const std::vector<dev::pixel_event> h = t.pixel_history(x, y, t.position_at(at));
        EXPECT_FALSE(h.empty());
        return t.calls()[h.front().call];
    };
    constexpr std::uint64_t s = dev::cost::cycles_per_second;
    // The first cell's fill (flipflop(125, 31) in the device frame): screen (20, 32).
    const dev::traced_call& fill = last_writer(127 - 110, 63 - 31, 36 * s);
    EXPECT_EQ(fill.what, dev::routine::line);
    EXPECT_EQ(fill.step, 19);
    EXPECT_STREQ(t.site_of(fill).function, "flipflop");
    // A character of the ones, printed through the console.
    const dev::traced_call& ones = last_writer(1, 1, 80 * s);
    EXPECT_EQ(ones.what, dev::routine::printf);
    EXPECT_EQ(ones.step, 27);
    // The pictures, inside the pause after each: every pixel's last writer is
    // the copy, white over white where the picture is white over white.
    const struct {
        int step;
        const unsigned char* picture;
        std::uint64_t at;
    } pictures[] = {{26, allyste, 63 * s}, {28, tits, 90 * s}, {29, test, t.calls().back().begin}};
    for (const auto& p : pictures)
        for (const auto& [x, y] : {std::pair{60, 30}, std::pair{0, 0}, std::pair{127, 63}}) {
            const dev::traced_call& c = last_writer(x, y, p.at);
            EXPECT_EQ(c.what, dev::routine::disp_bmp) << "screen (" << x << ", " << y << ") in step " << p.step;
            EXPECT_EQ(c.step, p.step);
            EXPECT_EQ(t.data_of(c), p.picture);
        }
}

TEST(trace, stepping_back_and_forth_is_exact)
{
    const dev::trace& t = whole_show();
    std::vector<std::uint8_t> forward(dev::page_count * dev::page_bytes, 0), there;
    const long a = 150000, b = 150040;  // inside the flash
    t.move(forward.data(), -1, b);
    there = forward;
    t.move(forward.data(), b, a);
    std::vector<std::uint8_t> direct(dev::page_count * dev::page_bytes, 0);
    t.move(direct.data(), -1, a);
    EXPECT_EQ(forward, direct) << "back from b to a is a played from the start";
    t.move(forward.data(), a, b);
    EXPECT_EQ(forward, there) << "and forth again";
}

} // namespace
