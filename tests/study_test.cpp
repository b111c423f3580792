// The study of the show, on the trace of a whole show: stepped call by call both
// ways it shows at every pause the display played there; by step and by routine
// it goes to the ends of the trace; the calls around the place keep to the
// trace; the place at a moment counts the call that ends then; and the player
// after a seek_to a moment shows what the study shows there; the place names
// the source line of a call of every routine, and a pixel's words say where the
// layout puts it, for pixels across the screen. (The trace itself:
// trace_test.cpp.)
#include <set>
#include <string>
#include <vector>

#include "device/trace.h"
#include "pictures/pictures.h"
#include "player/study.h"
#include "player/words.h"
#include "tests/player_host.h"
#include "tests/study_support.h"

namespace {

using lcd::cps;
using lcd::page;

dev::player& m() { return lcd::test_machine(); }

constexpr std::int64_t study_clock = 1000;

const player::study& whole_study()
{
    static const player::study s(show::program, study_clock);
    return s;
}

// Display memory at each of the show's pauses, played, with where the pause
// begins.
struct pause_seen {
    std::uint64_t at;
    unsigned seconds;
    page display;
};
const std::vector<pause_seen>& pauses()
{
    static const std::vector<pause_seen> seen = [] {
        std::vector<pause_seen> out;
        lcd::power_on({.key = 'q', .clock = study_clock});
        lcd::observe_services([&](const lcd::service_call& c) {
            if (c.what == lcd::service::sleep)
                out.push_back({lcd::cycles(), c.seconds, lcd::snapshot()});
        });
        lcd::play_show();
        lcd::power_off();
        return out;
    }();
    return seen;
}

page page_zero(const player::study& s) { return page(s.pages(), s.pages() + dev::page_bytes); }

// Call by call forward from power-on to the last call and back again, the study
// shows at every pause the display played there; stepping past either end stays
// at the end.
TEST(study, stepping_by_call_both_ways_shows_the_display_played_at_every_pause)
{
    player::study s(show::program, study_clock);
    const long last = long(s.traced().calls().size()) - 1;
    s.step_back();
    EXPECT_EQ(s.position(), -1) << "a step back from power-on";
    EXPECT_EQ(s.current(), nullptr);
    EXPECT_EQ(s.cycles(), 0u);
    const std::vector<pause_seen>& seen = pauses();
    ASSERT_FALSE(seen.empty());
    std::vector<long> at;
    for (const pause_seen& p : seen)
        at.push_back(s.traced().position_at(p.at));
    std::size_t k = 0;
    while (s.position() < last) {
        s.step_forward();
        for (; k < at.size() && at[k] == s.position(); k++)
            ASSERT_TRUE(lcd::same_screen(page_zero(s), seen[k].display,
                                         "stepping forward, the pause at " + player::format_time(seen[k].at, 2)));
    }
    EXPECT_EQ(k, at.size()) << "stepping forward passed pauses by";
    s.step_forward();
    EXPECT_EQ(s.position(), last) << "a step forward from the last call";
    EXPECT_TRUE(lcd::same_screen(page_zero(s), page(test, test + 1024), "after the last call"));
    while (s.position() > -1) {
        for (; k > 0 && at[k - 1] == s.position(); k--)
            ASSERT_TRUE(lcd::same_screen(page_zero(s), seen[k - 1].display,
                                         "stepping back, the pause at " + player::format_time(seen[k - 1].at, 2)));
        s.step_back();
    }
    EXPECT_EQ(k, 0u) << "stepping back passed pauses by";
    EXPECT_EQ(std::vector<std::uint8_t>(s.pages(), s.pages() + dev::page_count * dev::page_bytes),
              std::vector<std::uint8_t>(dev::page_count * dev::page_bytes, 0))
        << "back at power-on, every page is blank again";
}

// Going to the next step lands on the last call of each step in turn; to the
// routine's end on the last call of the show's own routine that the place is
// in (in main's own calls, of the step); at the end of the trace both stay.
TEST(study, by_step_and_by_routine_to_the_end)
{
    player::study s(show::program, study_clock);
    const auto& calls = s.traced().calls();
    const long last = long(calls.size()) - 1;
    std::vector<int> steps;
    while (s.position() < last) {
        const long from = s.position();
        s.to_next_step();
        ASSERT_GT(s.position(), from) << "to the next step from call " << from;
        const int step = calls[std::size_t(from + 1)].step;
        EXPECT_EQ(s.current()->step, step) << "to the next step from call " << from << " left the step it was in";
        if (s.position() < last) {
            EXPECT_NE(calls[std::size_t(s.position() + 1)].step, step)
                << "to the next step from call " << from << " stopped at call " << s.position()
                << " with more of step " << step << " after it";
        }
        steps.push_back(step);
    }
    for (std::size_t i = 1; i < steps.size(); i++)
        EXPECT_GT(steps[i], steps[i - 1]) << "the steps visited, in order";
    s.to_next_step();
    EXPECT_EQ(s.position(), last) << "to the next step at the end";

    // Inside the title's K and O, to the end of the show's routine that draws
    // their runs (draw_runs), not of the toolkit's hline: the call after it is
    // the glyph's own sleep.
    const auto function_of = [&](long i) { return std::string(s.traced().site_of(calls[std::size_t(i)]).function); };
    std::vector<long> froms = {-1, 0, 1, 2, 5};
    for (long i = 0; i <= last; i++)
        if (calls[std::size_t(i)].what == dev::routine::inv_pixel && calls[std::size_t(i)].step == 3 &&
            calls[std::size_t(i)].args[0] == 29 && calls[std::size_t(i)].args[1] == 2)
            froms.push_back(i);
    ASSERT_EQ(froms.size(), 6u) << "the O's inv_pixel(29, 2)";
    for (long from : froms) {
        s.go_to(from);
        s.to_routine_end();
        const long p = s.position();
        ASSERT_GT(p, from) << "to the routine's end from call " << from;
        const dev::traced_call& after = calls[std::size_t(p + 1)];
        EXPECT_EQ(after.what, dev::routine::sleep)
            << "to the routine's end from call " << from << " stopped before "
            << player::call_text(s.traced(), after) << ", not before the glyph's sleep";
        EXPECT_EQ(function_of(p + 1), from == froms.back() ? "O" : "K");
        for (long i = from + 1; i <= p; i++)
            if (calls[std::size_t(i)].depth == 0)
                EXPECT_EQ(function_of(i).substr(0, 9), "draw_runs") << "passed call " << i;
    }
    // In a call of main's own (the honeycomb's picture), to the end of the step.
    long hexa_at = 0;
    while (calls[std::size_t(hexa_at)].step != 18)
        hexa_at++;
    s.go_to(hexa_at - 1);
    s.to_routine_end();
    EXPECT_EQ(calls[std::size_t(s.position() + 1)].step, 19) << "from main's disp_bmp(hexa, 0), to the step's end";
    s.go_to(last);
    s.to_routine_end();
    EXPECT_EQ(s.position(), last) << "to the routine's end at the end";
    s.go_to(last + 10);
    EXPECT_EQ(s.position(), last) << "going past the end";
    s.go_to(-10);
    EXPECT_EQ(s.position(), -1) << "going before power-on";
}

// The list of calls around the place keeps to the trace at both ends.
TEST(study, the_calls_around_the_place_keep_to_the_trace)
{
    player::study s(show::program, study_clock);
    const long last = long(s.traced().calls().size()) - 1;
    struct row {
        long at;
        long first, last;  // the positions listed, with 3 before and 3 after
    } rows[] = {{-1, 0, 2}, {0, 0, 3}, {2, 0, 5}, {10, 7, 13}, {last - 1, last - 4, last}, {last, last - 3, last}};
    for (const row& r : rows) {
        s.go_to(r.at);
        const std::vector<player::study::listed_call> list = s.calls_around(3, 3);
        ASSERT_FALSE(list.empty()) << "around call " << r.at;
        EXPECT_EQ(list.front().position, r.first) << "around call " << r.at;
        EXPECT_EQ(list.back().position, r.last) << "around call " << r.at;
        EXPECT_EQ(long(list.size()), r.last - r.first + 1) << "around call " << r.at;
    }
    s.go_to(-1);
    EXPECT_TRUE(s.current_writes().empty());
    EXPECT_EQ(s.source_file_now(), "");
    EXPECT_NE(s.describe_pixel(8, 2).find("as the device powered on"), std::string::npos) << s.describe_pixel(8, 2);
}

// A study opened at a moment shows what the player shows there after a seek_to
// of that moment: at the middle of every pause of the show (no call is then
// half done), in an order that seeks both ways.
TEST(study, the_player_after_a_seek_to_shows_what_the_study_shows)
{
    const std::vector<pause_seen>& seen = pauses();
    std::vector<std::uint64_t> moments;
    for (std::size_t i = 0; i < seen.size(); i++) {
        const pause_seen& p = seen[i % 2 ? i : seen.size() - 1 - i];
        moments.push_back(p.at + p.seconds * cps / 2);
    }
    std::vector<dev::event_list> asks;
    for (std::uint64_t at : moments)
        asks.push_back(asks.empty() ? lcd::paused_at(at) : lcd::sought(at));
    lcd::scripted_host h;
    std::size_t next = 0;
    std::vector<std::pair<std::uint64_t, page>> shown;
    h.script = [&](lcd::scripted_host& host) {
        if (next > 0 && shown.size() < next)
            shown.push_back({m().shown_cycles(), host.frames.back()});
        return next < asks.size() ? asks[next++] : lcd::ending();
    };
    dev::player_settings s;
    s.power.calendar = study_clock;
    m().start(&h, s, show::program);
    EXPECT_THROW(m().run(show::program), dev::show_ended);
    ASSERT_EQ(shown.size(), moments.size());
    player::study study(show::program, study_clock);
    for (std::size_t i = 0; i < moments.size(); i++) {
        study.open_at(moments[i]);
        EXPECT_EQ(shown[i].first, moments[i]) << "seek_to " << player::format_time(moments[i], 2);
        EXPECT_TRUE(lcd::same_screen(shown[i].second, page_zero(study),
                                     "the player after seek_to " + player::format_time(moments[i], 2) +
                                         " against the study there"));
    }
}

// The place at a moment is after every call ended by then: a call is in it at
// the moment it ends, and not a cycle before.
TEST(study, the_place_at_a_moment_counts_the_call_that_ends_then)
{
    const dev::trace& t = whole_study().traced();
    const auto& calls = t.calls();
    int checked = 0;
    for (std::size_t i = 0; i + 1 < calls.size(); i += 499) {
        // Calls that call none (the next is no deeper), ending after the one before.
        if (calls[i + 1].depth > calls[i].depth || calls[i].cost == 0)
            continue;
        const std::uint64_t end = calls[i].end();
        const std::string what = std::string(dev::routine_name(calls[i].what)) + ", call " + std::to_string(i) +
                                 ", ending at " + player::format_time(end, 2);
        EXPECT_GE(t.position_at(end), long(i)) << what << ": not in the place at its end";
        EXPECT_LT(t.position_at(end - 1), long(i)) << what << ": in the place a cycle before its end";
        checked++;
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(t.position_at(~std::uint64_t(0)), long(calls.size()) - 1);
    EXPECT_EQ(t.position_at(0), -1) << "at power-on, before any call has ended";
}

// At the first call of every routine that the show calls, the study's place
// names the call and the source line it was made from, and that line calls the
// routine, in the function the trace names.
TEST(study, the_place_names_the_source_line_of_a_call_of_every_routine)
{
    player::study s(show::program, study_clock);
    const dev::trace& t = s.traced();
    std::set<dev::routine> seen;
    for (std::size_t i = 0; i < t.calls().size(); i++) {
        const dev::traced_call& c = t.calls()[i];
        if (!seen.insert(c.what).second)
            continue;
        s.go_to(long(i));
        const std::string file = s.source_file_now(), line = std::to_string(s.source_line_now());
        const char* routine = dev::routine_name(c.what);
        EXPECT_EQ(lcd::site_problem(file, s.source_line_now(), routine, t.site_of(c).function), "")
            << "the study at call " << i << ", " << player::call_text(t, c) << ", shows " << file << " line " << line;
        const std::string place = s.place_words();
        EXPECT_NE(place.find(player::call_with_frame(t, c) + " at " + file + ":" + line), std::string::npos)
            << "the study's place after call " << i << ": " << place;
    }
    EXPECT_EQ(seen.size(), 14u) << "the routines that the show calls";
}

// A pixel in each byte column of each band of rows, the screen's and the
// device's coordinates of each different: its words say the byte and the bit
// where the layout puts it and the value there, at the closing picture (as
// --explain prints them) and half a second in (as the views open there), and
// every road of its history ends at that byte and bit.
TEST(study, a_pixels_words_say_where_the_layout_puts_it_across_the_screen)
{
    player::study s(show::program, study_clock);
    const dev::trace& t = s.traced();
    const std::uint64_t closing = t.calls().back().end();
    s.open_at(cps / 2);
    for (const lcd::laid_out_pixel& p : lcd::pixels_across_the_screen()) {
        const std::string explained = player::explain(t, p.x, p.y, closing);
        const std::string closing_words = p.words() + (((test[p.byte] >> p.bit) & 1) ? "; black" : "; white");
        EXPECT_NE(explained.find(closing_words), std::string::npos)
            << "--explain " << p.x << "," << p.y << " says: " << explained.substr(0, explained.find('\n'));
        int roads = 0;
        for (std::size_t at = explained.find(" > "); at != std::string::npos; at = explained.find(" > ", at + 1)) {
            const std::size_t end = explained.find('\n', at);
            if (explained.rfind(" > ", end - 1) != at)
                continue;  // not a road's last step
            roads++;
            EXPECT_EQ(explained.substr(at + 3, end - at - 3), p.road_end())
                << "a road of screen (" << p.x << ", " << p.y << ")";
        }
        EXPECT_GT(roads, 0) << "screen (" << p.x << ", " << p.y << ") has no road";
        const std::string viewed = s.describe_pixel(p.x, p.y);
        const std::string value = ((s.pages()[p.byte] >> p.bit) & 1) ? "; black" : "; white";
        EXPECT_NE(viewed.find(p.words() + value), std::string::npos)
            << "the views half a second in: " << viewed.substr(0, viewed.find('\n'));
    }
}

} // namespace

namespace {

// The study opened where the show was paused, at any wait of the pacing,
// shows the display on view. Paused at 1x as each wait begins, the frame on
// view was drawn up to a frame past the shown time (the pacing presents each
// frame as device time reaches it; as fast as possible the two are one), and a
// printf's text as far as it was drawn (the credits, the wave's joke and the
// rows of ones are printed over several frames).
TEST(study, opened_where_the_show_was_paused_it_shows_the_display_on_view)
{
    // Opens the study at each wait as it begins, the host's clock at the
    // deadline of the wait before (the frames are not kept: the page's build of
    // the tests has little memory).
    struct frame_host final : dev::host {
        explicit frame_host(player::study& s) : study(s) {}
        player::study& study;
        std::int64_t now = 0;
        page shown = page(dev::page_bytes, 0);
        int ahead = 0, in_printf = 0;
        bool failed = false;
        std::int64_t now_ns() override { return now; }
        void present(const std::uint8_t* p) override { shown.assign(p, p + dev::page_bytes); }
        bool keys_can_come() const override { return true; }
        bool watched() const override { return true; }
        void wait(std::int64_t deadline, const dev::player_view& v, dev::event_list& out) override
        {
            const std::uint64_t at = v.shown_at(now);
            study.open_at(at, v.device_cycles);
            ahead += study.cycles() > at;
            const long under = study.under_way();
            in_printf += under >= 0 && study.traced().calls()[std::size_t(under)].what == dev::routine::printf;
            if (!failed) {
                EXPECT_TRUE(lcd::same_screen(page_zero(study), shown,
                                             "the study opened at " + player::format_time(at, 2) +
                                                 " with the frame drawn to " + player::format_time(v.device_cycles, 2) +
                                                 ", " + study.place_words()));
                failed = page_zero(study) != shown;
            }
            if (deadline < 0)
                out.end(dev::end_reason::quit);  // the final key wait
            else
                now = std::max(now, deadline);
        }
    };
    player::study study(show::program, study_clock);
    frame_host h(study);
    dev::player p;
    dev::player_settings s;
    s.power.calendar = study_clock;
    p.start(&h, s, show::program);
    EXPECT_THROW(p.run(show::program), dev::show_ended);
    p.power_off();
    EXPECT_GT(h.in_printf, 20) << "frames within a printf";
    EXPECT_GT(h.ahead, 100) << "frames drawn past the shown time";
}

} // namespace
