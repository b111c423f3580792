// The player at the edges of the show and of its scenes: seeks whose target
// would fall before the start or past the end, "previous scene" on both sides of
// its 2 s, a frame step inside one of the show's pauses, its counted waits and
// its final key wait, seek_to events and --start and --until at the ends, the
// ends of the speed ladder, and the recordings' clock across a seek that lands on
// the display it left. Then the study of the show stepped call by call both ways
// and by step and routine to the ends of the trace, and the numeric options at
// and just past their limits.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/trace.h"
#include "pictures/pictures.h"
#include "player/options.h"
#include "player/study.h"
#include "player/words.h"
#include "tests/player_host.h"

namespace {

using lcd::cps;
using lcd::page;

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
    return player::format_time(cycles, 2) + " " + scene;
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
            now.paused = m().paused();
            now.key_wait = m().in_key_wait();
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

dev::event_list asking(dev::request r) { return lcd::asking(r); }

dev::event_list sought(std::uint64_t at)
{
    dev::event_list w;
    w.seek_to(at);
    return w;
}

// The first ask of a paused test: pause, and be at `at`.
dev::event_list paused_at(std::uint64_t at)
{
    dev::event_list w;
    w.ask(dev::request::pause);
    w.seek_to(at);
    return w;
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
        EXPECT_EQ(player::notice(*told), player::notice(right)) << what;
        EXPECT_TRUE(lcd::same_screen(after.presented, display_at(v.want), what + ", the display landed on"));
    }
}

class edges : public ::testing::Test {
protected:
    void TearDown() override { m().power_off(); }
};

// Back and forward never take the viewer past the start or the end, and the
// scene keys at the end stay at the closing picture.
TEST_F(edges, seeks_near_the_start_and_the_end_stop_there)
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
TEST_F(edges, the_scene_keys_go_a_scene_back_only_within_2_s_of_its_start)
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
TEST_F(edges, seek_to_events_go_where_they_say_and_no_further_than_the_end)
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
    EXPECT_EQ(player::notice(*past), "at " + player::format_time(map.closing) + "  closing");
    // One notice for the two of a wait: the place the viewer lands.
    for (std::size_t i : {3u, 4u}) {
        std::vector<std::string> said;
        for (const dev::report& r : got.after[i].heard)
            said.push_back(player::notice(r));
        EXPECT_EQ(said.size(), 1u) << rows[i].what << ": " << ::testing::PrintToString(said);
    }
    EXPECT_TRUE(lcd::same_screen(got.after[1].presented, page(test, test + 1024), "past the end"));
}

// A seek_to while playing lands playing; the show goes on from there.
TEST_F(edges, a_seek_to_while_playing_plays_on_from_there)
{
    const std::uint64_t wave = 47 * cps;  // the wave moves from frame to frame
    const settled got = settle({sought(wave), dev::event_list{}, dev::event_list{}});
    ASSERT_EQ(got.after.size(), 3u);
    EXPECT_FALSE(got.after[0].paused);
    EXPECT_GE(got.after[0].shown, wave) << "at " << when(got.after[0].shown);
    EXPECT_LE(got.after[0].shown, wave + frame) << "at " << when(got.after[0].shown);
    EXPECT_GT(got.after[2].shown, got.after[0].shown) << "the shown time stands still after the seek";
}

// A step is one frame of shown time: inside a pause of the show only the shown
// time moves (the display is the pause's); as the pause ends the show runs on to
// the frame; inside its counted waits the show runs frame by frame; in the final
// key wait there is no frame further to go.
TEST_F(edges, a_step_goes_one_frame_inside_pauses_counted_waits_and_the_key_wait)
{
    const show_map& map = mapped();
    const std::uint64_t flash = map.at("flash");     // the end of the credits' 4 s pause
    const std::uint64_t last_before = flash / frame * frame;  // the pause's last frame
    struct step_case {
        const char* where;
        std::uint64_t from;
        int steps;
        bool runs;  // whether the show runs (device time moves) to show the frame
    } cases[] = {
        {"inside the credits' pause", 9 * cps + 5, 4, false},
        {"on the credits' pause's last frame", last_before, 2, true},
        {"in the ones' counted waits", map.at("ones") + 2 * cps, 5, true},
        {"in the wave's counted waits", map.at("wave") + cps, 3, true},
    };
    for (const step_case& c : cases) {
        std::vector<dev::event_list> asks = {paused_at(c.from)};
        for (int i = 0; i < c.steps; i++)
            asks.push_back(asking(dev::request::step));
        const settled got = settle(asks);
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
            EXPECT_EQ(player::notice(*told), "frame at " + player::format_time(want, 2)) << what;
            if (!c.runs) {
                EXPECT_EQ(now.device, was.device) << what << ": the show ran on inside its pause";
            }
            EXPECT_TRUE(lcd::same_screen(now.presented, display_at(want), what));
        }
    }

    // On the closing picture, sought to while paused (the show has not begun
    // its key wait), and in the key wait itself: there is no frame further, and
    // the notice says where the viewer stays.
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
            EXPECT_EQ(player::notice(*told), "frame at " + player::format_time(map.closing, 2)) << "a step " << c.where;
            EXPECT_TRUE(lcd::same_screen(now.presented, page(test, test + 1024), std::string("a step ") + c.where));
        }
        // Played on, the show waits for its key, which ends it.
        asks.push_back(asking(dev::request::pause));
        dev::event_list key;
        key.key('q');
        asks.push_back(key);
        EXPECT_EQ(settle(asks).result, 'q')
            << "after a step " << c.where << " and playing on, a key does not end the show";
    }

    // Playing, a step pauses first.
    const settled playing = settle({asking(dev::request::step)});
    ASSERT_EQ(playing.after.size(), 1u);
    EXPECT_TRUE(playing.after[0].paused);
    ASSERT_NE(last_of(playing.after[0], dev::report::kind::paused), nullptr) << "a step while playing pauses";
    EXPECT_EQ(playing.after[0].shown % frame, 0u) << "at " << when(playing.after[0].shown);
}

// --until stops a seek that would go past it, and a seek_to as well: the show
// ends there, on the display it has then.
TEST_F(edges, a_seek_past_until_stops_at_until)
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
TEST_F(edges, a_start_at_or_past_the_end_is_the_closing_picture)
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
        const std::string what = "--start " + player::format_time(c.start) +
                                 (c.until ? " --until " + player::format_time(c.until) : std::string());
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

// The speed ladder at its ends, and from speeds off it (--speed takes any from
// 0.001 to 1000000): what the viewer is told at each press.
TEST_F(edges, the_speed_ladder_ends_where_it_says)
{
    using dev::request;
    struct ladder_case {
        dev::pace start;
        std::vector<request> presses;
        std::vector<std::string> told;
    } cases[] = {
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
    };
    for (const ladder_case& c : cases) {
        std::vector<dev::event_list> asks = {asking(dev::request::pause)};
        for (request r : c.presses)
            asks.push_back(asking(r));
        const settled got = settle(asks, {.speed = c.start});
        const std::string from = "from " + player::format_speed(c.start);
        ASSERT_EQ(got.after.size(), asks.size()) << from;
        std::vector<std::string> told;
        for (std::size_t i = 1; i < got.after.size(); i++)
            for (const dev::report& r : got.after[i].heard)
                told.push_back(player::notice(r));
        EXPECT_EQ(told, c.told) << from;
        for (std::size_t i = 1; i < got.after.size(); i++)
            EXPECT_EQ(got.after[i].shown, got.after[0].shown) << from << ": a speed change moved the paused show";
    }
}

// A seek inside one of the show's pauses lands on the display it left: the
// recording goes on with it, so that the display stands in the recording as long
// as it was watched, before the seek and after, with no sample twice or out of
// order. (A GIF then holds it as one frame.)
TEST_F(edges, a_recording_holds_a_display_as_long_as_it_was_watched_across_a_seek_within_it)
{
    const show_map& map = mapped();
    const std::uint64_t maze = map.at("maze"), ones = map.at("ones");  // the maze's 10 s pause
    struct seek_case {
        const char* what;
        std::uint64_t at;
        dev::request r;
    } cases[] = {
        {"back 5 s from 6 s into the maze", maze + 6 * cps, dev::request::back},
        {"forward 5 s from 1 s into the maze", maze + 1 * cps, dev::request::forward},
        {"forward 5 s from 4 s into the maze", maze + 4 * cps, dev::request::forward},
    };
    const page maze_picture(allyste, allyste + 1024);
    for (const seek_case& c : cases) {
        lcd::scripted_host h;
        h.wake_ns = lcd::second / 100;  // the viewer acts within a pause too
        lcd::kept_samples rec;
        std::uint64_t asked_at = 0, target = 0;
        h.script = [&](lcd::scripted_host&) {
            if (!asked_at && m().shown_cycles() >= c.at) {
                asked_at = m().shown_cycles();
                target = m().player_target(c.r, asked_at);
                return asking(c.r);
            }
            if (asked_at && m().shown_cycles() > ones + 2 * cps)
                return lcd::ending();
            return dev::event_list{};
        };
        lcd::play(h, {}, &rec);
        m().stop_recording(&rec);
        m().power_off();
        ASSERT_TRUE(asked_at) << c.what;
        ASSERT_TRUE(target > maze && target < ones) << c.what << ": the seek leaves the maze, to " << when(target);
        const std::uint64_t watched = (asked_at - maze) + (ones - target);
        const auto& s = rec.samples;
        for (std::size_t i = 1; i < s.size(); i++)
            ASSERT_GT(s[i].first, s[i - 1].first) << c.what << ": sample " << i << " at "
                                                 << player::format_time(s[i].first, 2) << " is not after the one before";
        // Where the maze stands in the recording: from its first sample to the
        // first sample of something else after it.
        std::size_t first = 0;
        while (first < s.size() && s[first].second != maze_picture)
            first++;
        ASSERT_LT(first, s.size()) << c.what << ": the maze is not in the recording";
        std::size_t last = first;
        while (last < s.size() && s[last].second == maze_picture)
            last++;
        ASSERT_LT(last, s.size()) << c.what << ": the recording ends in the maze";
        const std::uint64_t held = s[last].first - s[first].first;
        EXPECT_NEAR(double(held) / cps, double(watched) / cps, 0.021)
            << c.what << ": the maze stands " << player::format_time(held, 2) << " in the recording; it was watched "
            << player::format_time(watched, 2);
    }
}

// A recording that runs while the paused viewer goes to the end, back a scene
// from it, or to the start, goes on with the display gone to at the moment of
// the seek. (Played on into the key wait, the recording's clock stands, as
// device time does there: what follows is the recording's final hold.)
TEST_F(edges, a_recording_goes_on_with_the_display_a_seek_lands_on_at_once)
{
    const show_map& map = mapped();
    const page closing(test, test + 1024);
    struct seek_case {
        const char* what;
        dev::request r;
        page want;
    } cases[] = {
        {"the end", dev::request::closing, closing},
        {"the photograph's start", dev::request::previous_scene, page(tits, tits + 1024)},
        {"the start", dev::request::restart, display_at(0)},
    };
    for (const seek_case& c : cases) {
        lcd::scripted_host h;
        h.wake_ns = lcd::second / 100;
        lcd::kept_samples rec;
        std::uint64_t asked_at = 0;
        int waits_after = 0;
        h.script = [&](lcd::scripted_host&) {
            dev::event_list w;
            if (!asked_at && m().shown_cycles() >= 50 * cps) {
                if (!m().paused()) {
                    w.ask(dev::request::pause);
                    return w;
                }
                asked_at = m().recording_now();
                // From the closing picture, previous scene goes to the photograph.
                if (c.r == dev::request::previous_scene)
                    w.seek_to(map.closing);
                w.ask(c.r);
                return w;
            }
            if (asked_at && ++waits_after > 200)
                return lcd::ending();
            return w;
        };
        lcd::play(h, {}, &rec);
        const std::uint64_t end = m().stop_recording(&rec);
        const page last_shown(m().presented(), m().presented() + dev::page_bytes);  // what a recording ends with
        m().power_off();
        ASSERT_TRUE(asked_at) << c.what;
        const auto& s = rec.samples;
        std::size_t after = 0;
        while (after < s.size() && s[after].first < asked_at)
            after++;
        if (after < s.size()) {
            EXPECT_LE(s[after].first - asked_at, cps / 50)
                << "a seek to " << c.what << " at " << player::format_time(asked_at, 2)
                << " in the recording: the next sample comes at " << player::format_time(s[after].first, 2);
        } else {
            EXPECT_EQ(end, asked_at) << "a seek to " << c.what << " at " << player::format_time(asked_at, 2)
                                     << ": the recording runs on to " << player::format_time(end, 2)
                                     << " with nothing given after the seek";
        }
        EXPECT_TRUE(lcd::same_screen(after < s.size() ? s[after].second : last_shown, c.want,
                                     std::string("the recording just after a seek to ") + c.what));
    }
}

// A recording begun while paused (F9) exactly on one of its sample boundaries,
// and a seek at once after it: the display sought to follows the one the
// recording began with, never at the same moment (a GIF's frame of no time).
TEST_F(edges, a_recording_begun_on_a_boundary_goes_on_after_a_seek_without_a_sample_twice)
{
    constexpr std::uint64_t sample = cps / 50;
    for (dev::request r : {dev::request::forward, dev::request::back, dev::request::next_scene}) {
        lcd::scripted_host h;
        lcd::kept_samples rec;
        int waits = 0, steps = 0;
        std::uint64_t began = 1;  // where the recording began, on the recordings' clock
        h.script = [&](lcd::scripted_host&) {
            const int wait = waits++;
            if (wait == 0)
                return paused_at(4 * cps);  // inside one of the title's pauses
            if (wait == 1) {
                // A place from which one or two steps land the recordings' clock
                // on a sample boundary: the first step goes up to the frame at 5 s.
                const std::uint64_t now = m().recording_now(), to_boundary = (now / sample + 1) * sample - now;
                steps = to_boundary > frame ? 2 : 1;
                return sought(300 * frame - (to_boundary - std::uint64_t(steps - 1) * frame));
            }
            if (wait < 2 + steps)
                return asking(dev::request::step);
            if (wait == 2 + steps) {
                began = m().recording_now();
                m().record(&rec, 50);
                return asking(r);
            }
            if (wait == 3 + steps)
                return asking(dev::request::pause);
            return waits > 100 ? lcd::ending() : dev::event_list{};
        };
        lcd::play(h, {}, nullptr);
        m().stop_recording(&rec);
        m().power_off();
        ASSERT_EQ(began % sample, 0u) << "the recording began off its boundaries, at " << player::format_time(began, 2);
        const auto& s = rec.samples;
        ASSERT_GE(s.size(), 2u) << request_name(r);
        for (std::size_t i = 1; i < s.size(); i++)
            ASSERT_GT(s[i].first, s[i - 1].first)
                << request_name(r) << " just after a recording began while paused: sample " << i << " at "
                << player::format_time(s[i].first, 2) << " is not after the one before";
    }
}

// ---- The study of the show ---------------------------------------------------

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
// routine's end on the last call inside the call of the show's own that the
// next call is in; at the end of the trace both stay.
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

    // Inside the title's K: its first hline's inv_pixels, one deeper.
    s.go_to(-1);
    long inside = 0;
    while (calls[std::size_t(inside)].depth == 0)
        inside++;
    for (long from : {-1L, inside - 1, inside, inside + 1}) {
        s.go_to(from);
        s.to_routine_end();
        const long p = s.position();
        ASSERT_GT(p, from) << "to the routine's end from call " << from;
        long outer = from + 1;
        while (outer > 0 && calls[std::size_t(outer)].depth > 0)
            outer--;
        for (long i = outer + 1; i <= p; i++)
            EXPECT_GT(calls[std::size_t(i)].depth, 0) << "to the routine's end from call " << from << " passed call "
                                                      << i << ", of the show's own";
        EXPECT_EQ(calls[std::size_t(p + 1)].depth, 0)
            << "to the routine's end from call " << from << " stopped inside the routine, at call " << p;
    }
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
    EXPECT_TRUE(s.current_changes().empty());
    EXPECT_EQ(s.source_file_now(), "");
    EXPECT_NE(s.describe_pixel(8, 2).find("as the device powered on"), std::string::npos) << s.describe_pixel(8, 2);
}

// A study opened at a moment shows what the player shows there after a seek_to
// of that moment: at the middle of every pause of the show (no call is then
// half done), in an order that seeks both ways.
TEST_F(edges, the_player_after_a_seek_to_shows_what_the_study_shows)
{
    const std::vector<pause_seen>& seen = pauses();
    std::vector<std::uint64_t> moments;
    for (std::size_t i = 0; i < seen.size(); i++) {
        const pause_seen& p = seen[i % 2 ? i : seen.size() - 1 - i];
        moments.push_back(p.at + p.seconds * cps / 2);
    }
    std::vector<dev::event_list> asks;
    for (std::uint64_t at : moments)
        asks.push_back(asks.empty() ? paused_at(at) : sought(at));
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

// ---- The numeric options at and just past their limits --------------------------

// Each whole-number option takes its lowest and highest value (the manual page) and
// refuses one past either, saying its range; from the page too where the page
// takes it.
TEST(option_limits, whole_numbers_take_their_ends_and_refuse_one_past)
{
    struct limits {
        const char* name;
        long long lowest, highest;
        int player::options::*field;  // nullptr: the clock
    } rows[] = {
        {"scale", 1, 32, &player::options::scale},
        {"response", 0, 5000, &player::options::response_ms},
        {"record-scale", 1, 16, &player::options::record_scale},
        {"clock", 0, 1LL << 40, nullptr},
    };
    for (const limits& l : rows) {
        const player::option* row = nullptr;
        for (int i = 0; i < player::option_count; i++)
            if (std::string(player::option_table[i].name) == l.name)
                row = &player::option_table[i];
        ASSERT_NE(row, nullptr) << l.name;
        std::vector<player::option_source> sources = {player::option_source::command_line};
        if (row->page)
            sources.push_back(player::option_source::page);
        for (player::option_source from : sources) {
            // The page's address is turned into the same arguments; its messages
            // name the option as the address does.
            const std::string arg = "--" + std::string(l.name) + "=";
            const std::string name = (from == player::option_source::page ? "" : "--") + std::string(l.name);
            const std::string range = name + " takes a whole number from " + std::to_string(l.lowest) + " to " +
                                      std::to_string(l.highest) + "; got '";
            for (long long v : {l.lowest, l.highest}) {
                player::options o;
                const std::string problem = player::parse_arguments({arg + std::to_string(v)}, from, o);
                EXPECT_EQ(problem, "") << name << " " << v;
                const long long stored = l.field ? o.*l.field : o.clock.value_or(-1);
                EXPECT_EQ(stored, v) << name << " " << v;
            }
            for (long long v : {l.lowest - 1, l.highest + 1}) {
                if (v < 0)
                    continue;  // a sign is refused as no number at all
                player::options o;
                const std::string problem = player::parse_arguments({arg + std::to_string(v)}, from, o);
                EXPECT_EQ(problem, range + std::to_string(v) + "'") << name << " " << v << " was taken";
            }
        }
    }
}

TEST(option_limits, speeds_times_and_pixels_take_their_ends_and_refuse_one_past)
{
    struct taken {
        std::vector<std::string> args;
        bool ok;
        std::function<std::string(const player::options&)> stored;  // the value as stored
        std::string want;
    };
    const auto speed = [](const player::options& o) { return o.speed ? std::to_string(*o.speed) : std::string("max"); };
    const auto pixel = [](const player::options& o) {
        return o.explain ? std::to_string(o.explain->first) + "," + std::to_string(o.explain->second) : "none";
    };
    const auto start = [](const player::options& o) { return std::to_string(o.start_seconds); };
    const auto until = [](const player::options& o) { return std::to_string(o.until_seconds); };
    const taken rows[] = {
        {{"--speed", "0.001"}, true, speed, std::to_string(0.001)},
        {{"--speed", "1e-3"}, true, speed, std::to_string(0.001)},
        {{"--speed", "0.000999"}, false, nullptr, ""},
        {{"--speed", "1000000"}, true, speed, std::to_string(1e6)},
        {{"--speed", "1e6"}, true, speed, std::to_string(1e6)},
        {{"--speed", "1000000.5"}, false, nullptr, ""},
        {{"--explain", "0,0"}, true, pixel, "0,0"},
        {{"--explain", "127,63"}, true, pixel, "127,63"},
        {{"--explain", "128,63"}, false, nullptr, ""},
        {{"--explain", "127,64"}, false, nullptr, ""},
        {{"--start", "0:59.9"}, true, start, std::to_string(59.9)},
        {{"--start", "1:59.9"}, true, start, std::to_string(119.9)},
        {{"--start", "1:60"}, false, nullptr, ""},
        {{"--start", "0"}, true, start, std::to_string(0.0)},
        {{"--start", "1000"}, true, start, std::to_string(1000.0)},
        {{"--until", "0.1"}, true, until, std::to_string(0.1)},
        {{"--until", "0:00"}, false, nullptr, ""},
        {{"--start", "30", "--until", "30"}, false, nullptr, ""},
        {{"--start", "30", "--until", "30.1"}, true, until, std::to_string(30.1)},
    };
    for (const taken& r : rows) {
        player::options o;
        const std::string problem = player::parse_arguments(r.args, player::option_source::command_line, o);
        std::string args;
        for (const std::string& a : r.args)
            args += " " + a;
        if (!r.ok) {
            EXPECT_NE(problem, "") << "koopwind" << args << " was taken";
            continue;
        }
        EXPECT_EQ(problem, "") << "koopwind" << args;
        EXPECT_EQ(r.stored(o), r.want) << "koopwind" << args;
    }
    // The help says the range of --speed, which the checks keep.
    EXPECT_NE(player::options_help().find("0.001 to 1000000"), std::string::npos);
}

} // namespace
