// The player: the scenes it maps, seeks that land on the display that playing
// there gives and stop at the show's ends, the scene keys on both sides of their
// 2 s, seek_to events, restart with the keys kept, speed changes that keep pace
// and the speed ladder to its ends, a frame step in the show's pauses, its
// counted waits and its final key wait, --start and --until, at the ends too,
// and the times in its words, rounded at the edges. Against a host of the
// test's own whose waits move its clock to the deadline. (A recording across a
// seek: recording_clock_test.cpp.)
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pictures/pictures.h"
#include "player/words.h"
#include "tests/player_host.h"

namespace {

using lcd::asking;
using lcd::cps;
using lcd::ending;
using lcd::page;
using lcd::paused_at;
using lcd::scripted_host;
using lcd::second;
using lcd::sought;

constexpr std::uint64_t frame = cps / 60;  // a frame of device time: 1/60 s

dev::player& m() { return lcd::test_machine(); }

// The scenes as the player maps them for the tests' calendar clock.
struct show_map {
    std::vector<dev::scene> scenes;
    std::uint64_t closing = 0;

    std::uint64_t at(const char* name) const
    {
        for (const dev::scene& s : scenes)
            if (std::string(s.name) == name)
                return s.at_cycles;
        ADD_FAILURE() << "no scene " << name;
        return 0;
    }
};

const show_map& mapped()
{
    static const show_map map = [] {
        lcd::quiet_host quiet;
        dev::player_settings s;
        s.power.calendar = 1'000'000;
        m().start(&quiet, s, show::program);
        m().power_off();
        show_map out;
        for (int i = 0; i < m().scene_count(); i++)
            out.scenes.push_back(m().scene_at(i));
        out.closing = m().closing_cycles();
        return out;
    }();
    return map;
}

// A device time as the viewer reads it, with the scene on view then:
// "0:24.78 honeycomb".
std::string when(std::uint64_t cycles)
{
    const show_map& map = mapped();
    const char* scene = "";
    for (const dev::scene& s : map.scenes)
        if (s.at_cycles <= cycles)
            scene = s.name;
    return ::player::format_time(cycles, 2) + " " + scene;
}

// Display memory after playing to `cycles`, played once for each time asked;
// at 0, the first frame that the show presents.
const page& display_at(std::uint64_t cycles)
{
    static std::map<std::uint64_t, page> played;
    auto it = played.find(cycles);
    if (it == played.end()) {
        page p;
        if (cycles) {
            p = lcd::played_to(cycles);
        } else {
            lcd::scripted_host h;
            h.script = [](lcd::scripted_host&) { return lcd::ending(); };
            lcd::play(h, {});
            p = h.frames.front();
        }
        m().power_off();
        it = played.emplace(cycles, p).first;
    }
    return it->second;
}

// What the viewer has before them when the player next waits after an ask: the
// shown time, the page presented last and what the player said since; with
// device time as far as the show has run.
struct moment {
    std::uint64_t shown = 0;
    std::uint64_t device = 0;
    bool paused = false;
    bool key_wait = false;
    page presented;
    std::vector<dev::report> heard;
};

struct settled {
    std::vector<moment> after;  // after[i]: at the wait after asks[i] was acted on
    int result = 0;             // what lcd::play returned
    std::vector<page> frames;   // every page presented
};

// Plays as `how` says and hands the waits `asks`, one a wait from the first wait
// on, noting the moment at the wait after each; the show is ended after the
// last unless it ends before.
settled settle(const std::vector<dev::event_list>& asks, const lcd::player_start& how = {})
{
    lcd::scripted_host h;
    settled out;
    std::size_t next = 0, heard = 0;
    h.script = [&](lcd::scripted_host& host) {
        if (next > out.after.size()) {
            moment now;
            now.shown = m().shown_cycles();
            now.device = m().device().cycles();
            now.paused = m().view().paused();
            now.key_wait = m().view().key_wait;
            now.presented = host.frames.empty() ? lcd::blank() : host.frames.back();
            now.heard.assign(host.reports.begin() + std::ptrdiff_t(heard), host.reports.end());
            heard = host.reports.size();
            out.after.push_back(now);
        }
        if (next < asks.size())
            return asks[next++];
        return lcd::ending();
    };
    out.result = lcd::play(h, how);
    out.frames = h.frames;
    m().power_off();
    return out;
}

const char* request_name(dev::request r)
{
    switch (r) {
    case dev::request::back: return "back";
    case dev::request::forward: return "forward";
    case dev::request::previous_scene: return "previous scene";
    case dev::request::next_scene: return "next scene";
    case dev::request::restart: return "restart";
    case dev::request::closing: return "closing";
    case dev::request::step: return "step";
    default: return "another request";
    }
}

// The last report of a kind among what was heard, or nullptr.
const dev::report* last_of(const moment& seen, dev::report::kind k)
{
    const dev::report* found = nullptr;
    for (const dev::report& r : seen.heard)
        if (r.what == k)
            found = &r;
    return found;
}

// A seek from `from` by `r`, paused: where the player lands, what it says, and
// the display, against where the viewer should be.
struct visit {
    std::uint64_t from;
    dev::request r;
    std::uint64_t want;
    const char* why;
};

void expect_visits(const std::vector<visit>& visits)
{
    std::vector<dev::event_list> asks;
    for (const visit& v : visits) {
        asks.push_back(asks.empty() ? paused_at(v.from) : sought(v.from));
        asks.push_back(asking(v.r));
    }
    const settled got = settle(asks);
    ASSERT_EQ(got.after.size(), asks.size()) << "the show ended before every seek was asked";
    for (std::size_t i = 0; i < visits.size(); i++) {
        const visit& v = visits[i];
        const moment& before = got.after[2 * i];
        const moment& after = got.after[2 * i + 1];
        const std::string what = std::string(request_name(v.r)) + " from " + when(v.from) + " (" + v.why + ")";
        ASSERT_EQ(before.shown, v.from) << "seek_to " << when(v.from) << " landed at " << when(before.shown);
        EXPECT_EQ(after.shown, v.want) << what << " landed at " << when(after.shown) << "; the viewer should be at "
                                       << when(v.want);
        EXPECT_TRUE(after.paused) << what << ": the player plays on after a seek asked while paused";
        const dev::report* told = last_of(after, dev::report::kind::seek);
        ASSERT_NE(told, nullptr) << what << ": nothing said";
        dev::report right{dev::report::kind::seek};
        right.how = v.r;
        right.at = v.want;
        right.scene = m().scene_at(m().scene_of(v.want)).name;
        EXPECT_EQ(::player::notice(*told), ::player::notice(right)) << what;
        EXPECT_TRUE(lcd::same_screen(after.presented, display_at(v.want), what + ", the display landed on"));
    }
}

class player : public ::testing::Test {
protected:
    void TearDown() override { m().power_off(); }

    // Plays with `host` at 1x (or as fast as possible with `max`) from `start`
    // (cycles) until `until` (0: the end); see lcd::play.
    int play(scripted_host& host, std::uint64_t start = 0, std::uint64_t until = 0, bool max = false)
    {
        return lcd::play(host, {.start = start, .until = until, .speed = max ? dev::pace() : dev::pace(1.0)});
    }

    lcd::page played_to(std::uint64_t cycles) { return lcd::played_to(cycles); }
};

// The scenes are mapped in order, and each begins with what it first shows.
TEST_F(player, scenes_begin_where_they_first_show_something)
{
    scripted_host h;
    h.script = [](scripted_host&) { return ending(); };
    play(h);
    ASSERT_EQ(m().scene_count(), 10);
    for (int i = 1; i < m().scene_count(); i++)
        EXPECT_GT(m().scene_at(i).at_cycles, m().scene_at(i - 1).at_cycles) << m().scene_at(i).name;
    EXPECT_EQ(m().closing_cycles(), m().scene_at(m().scene_count() - 1).at_cycles);
    EXPECT_NEAR(double(m().closing_cycles()) / cps, 96.0, 2.0);
    struct {
        const char* name;
        const std::uint8_t* picture;
    } pictures[] = {{"honeycomb", hexa}, {"maze", allyste}, {"photo", tits}, {"closing", test}};
    for (const auto& p : pictures) {
        const int i = m().scene_index(p.name);
        ASSERT_GE(i, 0) << p.name;
        EXPECT_TRUE(lcd::same_screen(played_to(m().scene_at(i).at_cycles + 1),
                                     lcd::page(p.picture, p.picture + 1024)))
            << p.name;
    }
    EXPECT_EQ(lcd::black_pixels(played_to(m().scene_at(m().scene_index("fans")).at_cycles + 1)), 0);
    EXPECT_EQ(m().scene_index("nothing"), -1);
}

// Each case plays to a device time, asks for a seek there, and compares the
// display landed on with the display that playing to the target gives.
TEST_F(player, seeking_lands_on_the_display_that_playing_there_gives)
{
    struct seek_case {
        double at_seconds;
        dev::request r;
    };
    const seek_case cases[] = {
        {3.0, dev::request::forward},          // within the title, ahead
        {14.5, dev::request::forward},         // from the flash into the fans
        {30.2, dev::request::back},            // back across a scene change
        {47.0, dev::request::back},            // back within the honeycomb
        {20.0, dev::request::next_scene},      // forward to a scene
        {62.0, dev::request::previous_scene},  // back to a scene
        {70.0, dev::request::closing},
    };
    for (const seek_case& c : cases) {
        scripted_host h;
        bool asked = false;
        std::size_t asked_at = 0;
        std::uint64_t target = 0;
        h.script = [&](scripted_host& host) {
            if (asked)
                return ending();
            if (m().shown_cycles() >= std::uint64_t(c.at_seconds * cps)) {
                asked = true;
                asked_at = host.frames.size();
                target = m().player_target(c.r, m().shown_cycles());
                return asking(c.r);
            }
            return dev::event_list{};
        };
        play(h);
        ASSERT_GT(h.frames.size(), asked_at) << c.at_seconds << ": nothing presented after the seek";
        EXPECT_EQ(h.frame_times[asked_at], target) << c.at_seconds;
        EXPECT_TRUE(lcd::same_screen(h.frames[asked_at], played_to(target))) << "seek at " << c.at_seconds << " s to "
                                                                       << ::player::format_time(target);
    }
}

TEST_F(player, restart_plays_the_first_frames_again_and_keys_survive)
{
    scripted_host first;
    first.script = [](scripted_host& h) { return h.frames.size() > 40 ? ending() : dev::event_list{}; };
    play(first);
    const std::vector<lcd::page> opening(first.frames.begin(), first.frames.begin() + 30);

    scripted_host again;
    int restarts = 0;
    std::size_t restarted_at = 0;
    again.script = [&](scripted_host& h) {
        dev::event_list w;
        if (h.frames.size() == 3)
            w.key('z');  // kept for the final key wait, across the restart
        if (restarts == 0 && m().shown_cycles() > 20 * cps) {
            restarts++;
            restarted_at = h.frames.size();
            w.ask(dev::request::restart);
        }
        return w;
    };
    EXPECT_EQ(play(again), 'z');
    ASSERT_GT(again.frames.size(), restarted_at + opening.size());
    for (std::size_t i = 0; i < opening.size(); i++)
        EXPECT_TRUE(lcd::same_screen(again.frames[restarted_at + i], opening[i])) << "frame " << i;
    EXPECT_TRUE(lcd::same_screen(lcd::snapshot(), lcd::page(test, test + 1024)));
}

// Doubling the speed halves the host time that device time takes from then on,
// with no burst to catch up and no lag.
TEST_F(player, speed_changes_keep_pace_without_a_burst)
{
    scripted_host h;
    std::vector<std::pair<std::int64_t, std::uint64_t>> seen;  // host time, shown time
    bool faster = false;
    h.script = [&](scripted_host& host) {
        seen.push_back({host.now, m().shown_cycles()});
        dev::event_list w;
        if (!faster && m().shown_cycles() >= 5 * cps) {
            faster = true;
            w.ask(dev::request::faster);
        } else if (m().shown_cycles() >= 30 * cps) {
            w.end(dev::end_reason::quit);
        }
        return w;
    };
    play(h);
    EXPECT_EQ(m().figures().max_lag_ns, 0);
    EXPECT_EQ(m().view().speed, dev::pace(2.0));
    const auto rate = [&](double from_s, double to_s) {
        std::size_t a = 0, b = 0;
        while (a < seen.size() && seen[a].second < from_s * cps)
            a++;
        while (b < seen.size() && seen[b].second < to_s * cps)
            b++;
        return double(seen[b].second - seen[a].second) / cps / (double(seen[b].first - seen[a].first) / second);
    };
    EXPECT_NEAR(rate(0.5, 4.5), 1.0, 0.05);
    EXPECT_NEAR(rate(6.0, 29.0), 2.0, 0.05);
    for (std::size_t i = 1; i < seen.size(); i++)
        EXPECT_LE(seen[i].second - seen[i - 1].second, 4 * cps + cps / 60) << "a jump of shown time at " << i;
}

// Shift+F6 undoes F6: paused in the flash (whose display changes from frame to
// frame), five frames forward and five back give the same frames in the other
// order, each showing what playing there shows, and the first frame back from a
// time between frames is the frame before it.
TEST_F(player, a_frame_back_retraces_the_frames_forward)
{
    scripted_host h;
    std::vector<std::uint64_t> forward, back;
    std::vector<lcd::page> forward_shown, back_shown;
    std::uint64_t paused_at = 0;
    constexpr std::uint64_t frame = cps / 60;
    h.script = [&](scripted_host&) {
        dev::event_list w;
        if (!m().view().paused() && forward.empty() && m().shown_cycles() >= 12 * cps + cps / 2) {
            w.ask(dev::request::pause);
        } else if (m().view().paused() && !paused_at) {
            paused_at = m().shown_cycles();
            w.ask(dev::request::step_back);
        } else if (m().view().paused() && forward.size() < 6) {
            forward.push_back(m().shown_cycles());
            forward_shown.push_back(lcd::snapshot());
            w.ask(dev::request::step);
        } else if (m().view().paused() && back.size() < 6) {
            back.push_back(m().shown_cycles());
            back_shown.push_back(lcd::snapshot());
            w.ask(dev::request::step_back);
        } else if (m().view().paused()) {
            w.end(dev::end_reason::quit);
        }
        return w;
    };
    play(h);
    ASSERT_EQ(forward.size(), 6u);
    ASSERT_EQ(back.size(), 6u);
    EXPECT_EQ(forward[0], (paused_at - 1) / frame * frame) << "the first frame back: the frame before the pause";
    // Forward from t0 to t6, each frame; back from t6 to t1, each frame.
    for (std::size_t i = 1; i < forward.size(); i++)
        EXPECT_EQ(forward[i], forward[i - 1] + frame);
    for (std::size_t i = 0; i < back.size(); i++) {
        SCOPED_TRACE(testing::Message() << "frame back " << i);
        EXPECT_EQ(back[i], forward[0] + (6 - i) * frame) << "F6 and Shift+F6 drifted apart";
        if (i)
            EXPECT_TRUE(lcd::same_screen(back_shown[i], forward_shown[6 - i], "a frame back"));
        EXPECT_TRUE(lcd::same_screen(back_shown[i], played_to(back[i]), "played there"));
    }
    EXPECT_FALSE(lcd::same_screen(forward_shown.front(), forward_shown.back(), "the flash moves")) << "a display that moves";
}

TEST_F(player, start_and_until_begin_and_end_where_they_say)
{
    scripted_host h;
    dev::player_settings s;
    s.power.calendar = 1'000'000;
    s.start_scene = ::player::scene_index(show::program, "maze");
    s.until_seconds = 0;
    m().start(&h, s, show::program);
    h.script = [](scripted_host&) { return ending(); };
    EXPECT_THROW(m().run(show::program), dev::show_ended);
    ASSERT_FALSE(h.frames.empty());
    EXPECT_TRUE(lcd::same_screen(h.frames.front(), lcd::page(allyste, allyste + 1024))) << "the first frame shown";

    scripted_host u;
    const std::uint64_t until = 33 * cps;
    EXPECT_EQ(play(u, 10 * cps, until), -2);
    EXPECT_EQ(lcd::machine().cycles(), until);
    EXPECT_EQ(u.frame_times.front(), 10 * cps);

    scripted_host late;
    EXPECT_EQ(play(late, 0, 500 * cps, true), -2) << "an end after the key wait ends there";
    EXPECT_TRUE(lcd::same_screen(lcd::snapshot(), lcd::page(test, test + 1024)));

    scripted_host bad;
    dev::player_settings wrong;
    wrong.start_seconds = 20;
    wrong.until_seconds = 10;
    EXPECT_THROW(m().start(&bad, wrong, show::program), dev::player_error);
}

// Back and forward never take the viewer past the start or the end, and the
// scene keys at the end stay at the closing picture.
TEST_F(player, seeks_near_the_start_and_the_end_stop_there)
{
    const show_map& map = mapped();
    const std::uint64_t end = map.closing;
    expect_visits({
        {0, dev::request::back, 0, "at the start"},
        {3 * cps, dev::request::back, 0, "3 s in: not 5 s back from it"},
        {5 * cps, dev::request::back, 0, "5 s in"},
        {5 * cps + 1, dev::request::back, 1, "a cycle after 5 s"},
        {end - 2 * cps, dev::request::forward, end, "2 s before the end"},
        {end - 5 * cps, dev::request::forward, end, "5 s before the end"},
        {end - 6 * cps, dev::request::forward, end - cps, "6 s before the end"},
        {end, dev::request::forward, end, "at the end"},
        {end, dev::request::back, end - 5 * cps, "at the end"},
        {map.at("photo") + cps, dev::request::next_scene, end, "in the last scene before the closing picture"},
        {end, dev::request::next_scene, end, "in the closing picture"},
        {end, dev::request::closing, end, "in the closing picture"},
        {0, dev::request::restart, 0, "at the start"},
        {end, dev::request::restart, 0, "in the closing picture"},
    });
}

// "Previous scene" goes to the start of the scene on view, or to the start of
// the one before within 2 s of it (the keys' table: Page Up); "next scene" to the start
// of the next one, from anywhere in a scene.
TEST_F(player, the_scene_keys_go_a_scene_back_only_within_2_s_of_its_start)
{
    const show_map& map = mapped();
    std::vector<visit> visits;
    for (std::size_t i = 0; i < map.scenes.size(); i++) {
        const std::uint64_t start = map.scenes[i].at_cycles, before = i ? map.scenes[i - 1].at_cycles : 0;
        const std::uint64_t next = i + 1 < map.scenes.size() ? map.scenes[i + 1].at_cycles : map.closing;
        visits.push_back({start, dev::request::next_scene, next, "at its start"});
        if (next > start)
            visits.push_back({next - 1, dev::request::next_scene, next, "a cycle before the next scene"});
        visits.push_back({start, dev::request::previous_scene, before, "at its start"});
        if (start + 2 * cps > map.closing)
            continue;
        visits.push_back({start + frame, dev::request::previous_scene, before, "a frame after its start"});
        visits.push_back({start + 2 * cps - 1, dev::request::previous_scene, before, "a cycle before 2 s in"});
        visits.push_back({start + 2 * cps, dev::request::previous_scene, start, "2 s in"});
        if (i + 1 < map.scenes.size())
            visits.push_back({map.scenes[i + 1].at_cycles - 1, dev::request::previous_scene, start,
                              "a cycle before the next scene"});
    }
    expect_visits(visits);
}

// A seek_to event (a moment chosen in a study of the show) goes exactly there,
// never past the end; a request in the same wait after it moves on from there,
// and one before it is overruled by it. Paused it lands paused and stays there.
TEST_F(player, seek_to_events_go_where_they_say_and_no_further_than_the_end)
{
    const show_map& map = mapped();
    dev::event_list then_forward = sought(30 * cps);
    then_forward.ask(dev::request::forward);
    dev::event_list forward_then = asking(dev::request::forward);
    forward_then.seek_to(50 * cps);
    const settled got = settle({paused_at(40 * cps), sought(map.closing + 100 * cps), dev::event_list{}, then_forward,
                                forward_then, sought(map.at("maze") + 3 * cps), sought(map.at("maze") + 1 * cps)});
    ASSERT_EQ(got.after.size(), 7u);
    struct expected {
        std::uint64_t at;
        const char* what;
    } rows[] = {
        {40 * cps, "seek_to 0:40, paused"},
        {map.closing, "seek_to 100 s past the end"},
        {map.closing, "a wait later, still paused"},
        {35 * cps, "seek_to 0:30 then forward in one wait"},
        {50 * cps, "forward then seek_to 0:50 in one wait"},
        {map.at("maze") + 3 * cps, "seek_to 3 s into the maze's pause"},
        {map.at("maze") + 1 * cps, "seek_to back within the maze's pause"},
    };
    for (std::size_t i = 0; i < got.after.size(); i++) {
        const moment& seen = got.after[i];
        EXPECT_EQ(seen.shown, rows[i].at) << rows[i].what << ": the viewer is at " << when(seen.shown)
                                          << " instead of " << when(rows[i].at);
        EXPECT_TRUE(seen.paused) << rows[i].what << ": the player plays on";
        EXPECT_TRUE(lcd::same_screen(seen.presented, display_at(rows[i].at), rows[i].what));
    }
    const dev::report* past = last_of(got.after[1], dev::report::kind::sought);
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(::player::notice(*past), "at " + ::player::format_time(map.closing) + "  closing");
    // One notice for the two of a wait: the place the viewer lands.
    for (std::size_t i : {3u, 4u}) {
        std::vector<std::string> said;
        for (const dev::report& r : got.after[i].heard)
            said.push_back(::player::notice(r));
        EXPECT_EQ(said.size(), 1u) << rows[i].what << ": " << ::testing::PrintToString(said);
    }
    EXPECT_TRUE(lcd::same_screen(got.after[1].presented, page(test, test + 1024), "past the end"));
}

// A seek_to while playing lands playing; the show goes on from there.
TEST_F(player, a_seek_to_while_playing_plays_on_from_there)
{
    const std::uint64_t wave = 47 * cps;  // the wave moves from frame to frame
    const settled got = settle({sought(wave), dev::event_list{}, dev::event_list{}});
    ASSERT_EQ(got.after.size(), 3u);
    EXPECT_FALSE(got.after[0].paused);
    EXPECT_GE(got.after[0].shown, wave) << "at " << when(got.after[0].shown);
    EXPECT_LE(got.after[0].shown, wave + frame) << "at " << when(got.after[0].shown);
    EXPECT_GT(got.after[2].shown, got.after[0].shown) << "the shown time stands still after the seek";
}

// --until stops a seek that would go past it, and a seek_to as well: the show
// ends there, on the display it has then.
TEST_F(player, a_seek_past_until_stops_at_until)
{
    const std::uint64_t until = 47 * cps;  // the wave is moving
    for (dev::event_list ask : {asking(dev::request::forward), asking(dev::request::closing), sought(60 * cps)}) {
        const settled got = settle({paused_at(44 * cps), ask, asking(dev::request::pause)}, {.until = until});
        ASSERT_EQ(got.after.size(), 2u);
        EXPECT_EQ(got.after[1].shown, until) << "a seek past --until 0:47 went to " << when(got.after[1].shown);
        EXPECT_TRUE(lcd::same_screen(got.after[1].presented, display_at(until), "paused at --until 0:47"));
        EXPECT_EQ(got.result, -2) << "played on, the show ends at --until";
        EXPECT_TRUE(lcd::same_screen(lcd::snapshot(), display_at(until), "the display at --until 0:47"));
    }
}

// --start at or past the end begins with the closing picture, in its key wait;
// an --until after it ends the show there at once.
TEST_F(player, a_start_at_or_past_the_end_is_the_closing_picture)
{
    const show_map& map = mapped();
    const struct {
        std::uint64_t start, until;
        int result;  // what lcd::play returns: -1 ended by the test, -2 by --until
    } cases[] = {
        {map.closing, 0, -1},
        {map.closing + 1, 0, -1},
        {map.closing + 200 * cps, 0, -1},
        {map.closing + 100 * cps, map.closing + 200 * cps, -2},
    };
    for (const auto& c : cases) {
        const std::string what = "--start " + ::player::format_time(c.start) +
                                 (c.until ? " --until " + ::player::format_time(c.until) : std::string());
        const settled got = settle({dev::event_list{}}, {.start = c.start, .until = c.until});
        ASSERT_FALSE(got.frames.empty()) << what << ": nothing shown";
        EXPECT_TRUE(lcd::same_screen(got.frames.front(), page(test, test + 1024), what + ", the first frame"));
        EXPECT_EQ(got.result, c.result) << what;
        if (c.until)
            continue;
        ASSERT_EQ(got.after.size(), 1u) << what;
        EXPECT_EQ(got.after[0].shown, map.closing) << what << ": at " << when(got.after[0].shown);
        EXPECT_TRUE(got.after[0].key_wait) << what;
    }
}

// A step is one frame of shown time, from wherever the viewer paused: inside a
// pause of the show only the shown time moves (the display is the pause's); as
// the pause ends the show runs on to the frame; inside its counted waits the
// show runs frame by frame; paused in the flash just after --start, the first
// step goes from the moment paused at to the next frame.
TEST_F(player, a_step_goes_one_frame_inside_pauses_and_counted_waits)
{
    const show_map& map = mapped();
    const std::uint64_t flash = map.at("flash");     // the end of the credits' 4 s pause
    const std::uint64_t last_before = flash / frame * frame;  // the pause's last frame
    struct step_case {
        const char* where;
        dev::event_list pause;    // the first wait's asks, which pause the viewer there
        lcd::player_start how;
        int steps;
        bool runs;  // whether the show runs (device time moves) to show the frame
    } cases[] = {
        {"inside the credits' pause", paused_at(9 * cps + 5), {}, 4, false},
        {"on the credits' pause's last frame", paused_at(last_before), {}, 2, true},
        {"in the ones' counted waits", paused_at(map.at("ones") + 2 * cps), {}, 5, true},
        {"in the wave's counted waits", paused_at(map.at("wave") + cps), {}, 3, true},
        {"in the flash, paused as it plays from --start 0:14", asking(dev::request::pause), {.start = 14 * cps}, 5, true},
    };
    for (const step_case& c : cases) {
        std::vector<dev::event_list> asks = {c.pause};
        for (int i = 0; i < c.steps; i++)
            asks.push_back(asking(dev::request::step));
        const settled got = settle(asks, c.how);
        ASSERT_EQ(got.after.size(), asks.size()) << c.where;
        for (int i = 1; i <= c.steps; i++) {
            const moment& was = got.after[std::size_t(i - 1)];
            const moment& now = got.after[std::size_t(i)];
            const std::uint64_t want = (was.shown / frame + 1) * frame;
            const std::string what =
                std::string("step ") + std::to_string(i) + " " + c.where + " from " + when(was.shown);
            EXPECT_EQ(now.shown, want) << what << " went to " << when(now.shown) << " instead of " << when(want);
            EXPECT_TRUE(now.paused) << what;
            const dev::report* told = last_of(now, dev::report::kind::frame);
            ASSERT_NE(told, nullptr) << what;
            EXPECT_EQ(::player::notice(*told), "frame at " + ::player::format_time(want, 2)) << what;
            if (!c.runs) {
                EXPECT_EQ(now.device, was.device) << what << ": the show ran on inside its pause";
            }
            EXPECT_TRUE(lcd::same_screen(now.presented, display_at(want), what));
        }
    }
}

// On the closing picture, sought to while paused (the show has not begun its
// key wait), and in the key wait itself: there is no frame further, and the
// notice says where the viewer stays. Played on, the show waits for its key.
TEST_F(player, a_step_at_the_end_has_no_frame_further_to_go)
{
    const show_map& map = mapped();
    const struct {
        const char* where;
        std::vector<dev::event_list> asks;  // the steps come after these
        bool key_wait;
    } at_the_end[] = {
        {"on the closing picture", {paused_at(map.closing + cps)}, false},
        {"in the final key wait",
         {paused_at(map.closing), asking(dev::request::pause), {}, {}, asking(dev::request::pause)},
         true},
    };
    for (const auto& c : at_the_end) {
        std::vector<dev::event_list> asks = c.asks;
        asks.insert(asks.end(), 2, asking(dev::request::step));
        const settled end = settle(asks);
        ASSERT_EQ(end.after.size(), asks.size()) << c.where;
        for (std::size_t i = c.asks.size(); i < asks.size(); i++) {
            const moment& now = end.after[i];
            EXPECT_EQ(now.shown, map.closing) << "a step " << c.where << " went to " << when(now.shown);
            EXPECT_TRUE(now.paused) << "a step " << c.where;
            EXPECT_EQ(now.key_wait, c.key_wait) << "a step " << c.where;
            const dev::report* told = last_of(now, dev::report::kind::frame);
            ASSERT_NE(told, nullptr) << c.where;
            EXPECT_EQ(::player::notice(*told), "frame at " + ::player::format_time(map.closing, 2))
                << "a step " << c.where;
            EXPECT_TRUE(lcd::same_screen(now.presented, page(test, test + 1024), std::string("a step ") + c.where));
        }
        asks.push_back(asking(dev::request::pause));
        dev::event_list key;
        key.key('q');
        asks.push_back(key);
        EXPECT_EQ(settle(asks).result, 'q')
            << "after a step " << c.where << " and playing on, a key does not end the show";
    }
}

// Playing, a step pauses first, on a frame.
TEST_F(player, a_step_while_playing_pauses_first)
{
    const settled playing = settle({asking(dev::request::step)});
    ASSERT_EQ(playing.after.size(), 1u);
    EXPECT_TRUE(playing.after[0].paused);
    ASSERT_NE(last_of(playing.after[0], dev::report::kind::paused), nullptr) << "a step while playing pauses";
    EXPECT_EQ(playing.after[0].shown % frame, 0u) << "at " << when(playing.after[0].shown);
}

// The speed ladder halves and doubles from 1/16x to 64x, then goes to as fast
// as possible, and back to 64x from there; from speeds off it (--speed takes any
// from 0.001 to 1000000) it halves and doubles what was chosen. What the viewer
// is told at each press, paused (a speed change does not move the show).
TEST_F(player, the_speed_ladder_halves_doubles_and_ends_where_it_says)
{
    using dev::request;
    struct ladder_case {
        dev::pace start;
        std::vector<request> presses;
        std::vector<std::string> told;
    } cases[] = {
        {1.0, std::vector<request>(8, request::faster),
         {"speed 2x", "speed 4x", "speed 8x", "speed 16x", "speed 32x", "speed 64x", "speed as fast as possible",
          "already as fast as possible"}},
        {1.0, std::vector<request>(5, request::slower),
         {"speed 0.5x", "speed 0.25x", "speed 1/8x", "speed 1/16x", "already the slowest speed, 1/16x"}},
        {64.0, {request::faster, request::faster, request::slower, request::slower},
         {"speed as fast as possible", "already as fast as possible", "speed 64x", "speed 32x"}},
        {1.0 / 16, {request::slower, request::faster}, {"already the slowest speed, 1/16x", "speed 1/8x"}},
        {1.0 / 8, {request::slower, request::slower}, {"speed 1/16x", "already the slowest speed, 1/16x"}},
        {dev::pace(), {request::faster, request::slower, request::slower},
         {"already as fast as possible", "speed 1x", "speed 0.5x"}},
        {100.0, {request::faster, request::slower}, {"speed as fast as possible", "speed 100x"}},
        {1e6, {request::slower, request::faster, request::faster, request::slower},
         {"speed 500000x", "speed as fast as possible", "already as fast as possible", "speed 500000x"}},
        {0.1, {request::slower, request::faster}, {"already the slowest speed, 1/10x", "speed 0.2x"}},
        {0.001, {request::slower, request::faster}, {"already the slowest speed, 1/1000x", "speed 1/500x"}},
        {0.75, {request::faster, request::slower}, {"speed 1.5x", "speed 0.75x"}},
    };
    for (const ladder_case& c : cases) {
        std::vector<dev::event_list> asks = {asking(dev::request::pause)};
        for (request r : c.presses)
            asks.push_back(asking(r));
        const settled got = settle(asks, {.speed = c.start});
        const std::string from = "from " + ::player::format_speed(c.start);
        ASSERT_EQ(got.after.size(), asks.size()) << from;
        std::vector<std::string> told;
        for (std::size_t i = 1; i < got.after.size(); i++)
            for (const dev::report& r : got.after[i].heard)
                told.push_back(::player::notice(r));
        EXPECT_EQ(told, c.told) << from;
        for (std::size_t i = 1; i < got.after.size(); i++)
            EXPECT_EQ(got.after[i].shown, got.after[0].shown) << from << ": a speed change moved the paused show";
    }
}

// Device times as the viewer reads them: minutes, seconds and tenths (or
// hundredths), the nearest, a half up, at the edges where a digit, the seconds
// or the minutes turn over; alike in the notices, the status line and the time
// in view, and for the show's length there.
TEST_F(player, times_read_as_minutes_seconds_and_tenths_rounded_to_the_nearest)
{
    const auto ms = [](std::uint64_t thousandths) { return thousandths * (cps / 1000); };
    const struct {
        std::uint64_t cycles;
        const char* tenths;
        const char* hundredths;
    } rows[] = {
        {0, "0:00.0", "0:00.00"},
        {1, "0:00.0", "0:00.00"},
        {65 * cps + cps / 3, "1:05.3", "1:05.33"},
        {ms(1'004) + ms(1) / 2, "0:01.0", "0:01.00"},
        {ms(1'005) - 1, "0:01.0", "0:01.00"},
        {ms(1'005), "0:01.0", "0:01.01"},
        {ms(1'049), "0:01.0", "0:01.05"},
        {ms(1'050) - 1, "0:01.0", "0:01.05"},
        {ms(1'050), "0:01.1", "0:01.05"},
        {ms(9'950) - 1, "0:09.9", "0:09.95"},
        {ms(9'950), "0:10.0", "0:09.95"},
        {ms(59'949), "0:59.9", "0:59.95"},
        {ms(59'950) - 1, "0:59.9", "0:59.95"},
        {ms(59'950), "1:00.0", "0:59.95"},
        {ms(59'995) - 1, "1:00.0", "0:59.99"},
        {ms(59'995), "1:00.0", "1:00.00"},
        {ms(60'000), "1:00.0", "1:00.00"},
        {ms(60'049), "1:00.0", "1:00.05"},
        {ms(60'050), "1:00.1", "1:00.05"},
        {ms(119'950) - 1, "1:59.9", "1:59.95"},
        {ms(119'950), "2:00.0", "1:59.95"},
        {ms(599'950), "10:00.0", "9:59.95"},
        {ms(3'599'995), "60:00.0", "60:00.00"},
    };
    const dev::scene scenes[] = {{"wave", 0}};
    for (const auto& r : rows) {
        char seconds[40];
        std::snprintf(seconds, sizeof seconds, "%.7f", double(r.cycles) / cps);
        const std::string cycles = "at device time " + std::string(seconds) + " s (" + std::to_string(r.cycles) + " cycles)";
        EXPECT_EQ(::player::format_time(r.cycles), r.tenths) << cycles;
        EXPECT_EQ(::player::format_time(r.cycles, 2), r.hundredths) << cycles;
        const std::string t = r.tenths;
        dev::report paused(dev::report::kind::paused), frame(dev::report::kind::frame), back(dev::report::kind::seek);
        paused.at = frame.at = back.at = r.cycles;
        paused.scene = back.scene = "wave";
        back.how = dev::request::back;
        EXPECT_EQ(::player::notice(paused), "paused at " + t + "  wave (F5 plays on, F6 a frame)") << cycles;
        EXPECT_EQ(::player::notice(frame), "frame at " + std::string(r.hundredths)) << cycles;
        EXPECT_EQ(::player::notice(back), "back to " + t + "  wave") << cycles;
        // Held there, at the show's end as long as the show.
        dev::player_view v;
        v.state = dev::pace_state::paused;
        v.held_cycles = v.device_cycles = v.closing_cycles = r.cycles;
        v.scenes = scenes;
        v.scene_count = 1;
        EXPECT_EQ(::player::time_line(v, 0), t + " / " + t + "  wave  1x  paused") << cycles;
        EXPECT_EQ(::player::status_line(v, 0), "scene: wave  " + t + " / " + t + "  1x  paused") << cycles;
    }
}
} // namespace
