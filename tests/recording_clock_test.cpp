// The recordings' clock against random use of the player, at random moments:
// inside the show's sleeps and counted waits too. Whatever the person does
// (pause, step, seek by seconds or scenes, change the speed, begin and end a
// recording), a recording's clock runs with the device time watched and only
// then, its displays come in order, each the display on view at its moment, and
// its length is the time watched. Then a table of seeks at chosen moments (playing,
// paused, within one of the show's pauses, just after a recording began on a
// boundary), each with the display that the recording must go on with.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "device/player.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/player_host.h"
#include "tests/support.h"

namespace {

constexpr std::uint64_t cps = dev::cost::cycles_per_second;

// A recording that keeps what it is given.
struct kept : dev::frame_sink {
    std::vector<std::pair<std::uint64_t, lcd::page>> adds;
    void add(const std::uint8_t* page, std::uint64_t at) override { adds.push_back({at, lcd::page(page, page + 1024)}); }
};

// A host with a clock of its own that a wait moves forward, to its deadline or,
// at random, only part of the way (a key pressed in the middle of a sleep), and
// that then does something at random.
struct random_host : dev::host {
    std::mt19937 rng;
    dev::player& m;
    std::int64_t now = 1'000'000'000;
    int waits = 0;
    // Every display presented, with the recordings' clock as it was presented:
    // from that moment of the clock on it was what the person saw.
    std::vector<std::pair<std::uint64_t, lcd::page>> shown;

    // The recordings that run: one from power-on (as --record) when asked, and
    // one that the person begins and ends (as F9) at random; and what the clock
    // said about each.
    struct recording {
        std::unique_ptr<kept> rec;
        std::uint64_t began = 0, ended = 0;
        std::uint64_t watched = 0;  // the shown time that passed while it recorded
        bool f9 = true;
    };
    std::vector<recording> running, recordings;

    // The shown time and recordings' clock as the last wait ended, and whether
    // its events moved the shown time elsewhere (a seek).
    std::uint64_t last_shown = 0, last_clock = 0;
    bool looked = false, moved = false;
    std::vector<std::string> faults;

    random_host(unsigned seed, dev::player& machine) : rng(seed), m(machine) {}

    std::int64_t now_ns() override { return now; }
    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
    void present(const std::uint8_t* page) override { shown.push_back({m.recording_now(), lcd::page(page, page + 1024)}); }

    void begin(unsigned rate, bool f9)
    {
        running.push_back({std::make_unique<kept>(), m.recording_now(), 0, 0, f9});
        m.record(running.back().rec.get(), rate);
    }
    void end(std::size_t i)
    {
        running[i].ended = m.stop_recording(running[i].rec.get());
        recordings.push_back(std::move(running[i]));
        running.erase(running.begin() + std::ptrdiff_t(i));
    }

    void check_clock()
    {
        const std::uint64_t s = m.shown_cycles(), r = m.recording_now();
        if (looked && !moved) {
            // No seek since the last look: the clock ran as the shown time did.
            const std::int64_t ds = std::int64_t(s - last_shown), dr = std::int64_t(r - last_clock);
            if (ds != dr)
                faults.push_back("the recordings' clock moved " + std::to_string(dr) + " cycles while the shown time moved " +
                                 std::to_string(ds) + " (at " + std::to_string(double(s) / cps) + " s)");
            for (recording& rec : running)
                rec.watched += std::uint64_t(std::max<std::int64_t>(0, ds));
        } else if (looked && !running.empty()) {
            // After a seek: the clock went on from where it stood, never back.
            if (r < last_clock)
                faults.push_back("the recordings' clock went back across a seek, from " + std::to_string(last_clock) +
                                 " to " + std::to_string(r));
            for (recording& rec : running)
                rec.watched += r - last_clock;
        }
        last_shown = s;
        last_clock = r;
        looked = true;
    }

    void wait(std::int64_t deadline, const dev::player_view&, dev::event_list& out) override
    {
        std::uniform_int_distribution<int> die(0, 99);
        const std::int64_t to = deadline < 0 ? now + 1'000'000'000 : deadline;
        if (to > now)
            now += die(rng) < 70 ? to - now : std::int64_t(std::uniform_real_distribution<double>(0, 1)(rng) * double(to - now));
        else
            now += 1'000;  // a microsecond: the host is never late, so a display is seen at its time
        check_clock();
        waits++;
        moved = false;
        if (waits > 1500) {
            out.end(dev::end_reason::quit);
            return;
        }
        if (die(rng) >= 6)
            return;
        static const dev::request asks[] = {dev::request::pause,          dev::request::step,      dev::request::back,
                                            dev::request::forward,        dev::request::previous_scene,
                                            dev::request::next_scene,     dev::request::slower,    dev::request::faster,
                                            dev::request::restart};
        const int what = std::uniform_int_distribution<int>(0, 11)(rng);
        // As fast as possible, a watched display shows 60 frames a second of host
        // time while a recording takes every frame of device time: the
        // recording holds more than was shown, as it should. The ladder stops
        // short of that here.
        if (what == 7 && m.view().speed && *m.view().speed >= 64)
            return;
        const auto f9 = std::find_if(running.begin(), running.end(), [](const recording& r) { return r.f9; });
        if (what < 9) {
            out.ask(asks[what]);
            moved = what >= 2 && what != 6 && what != 7;
        } else if (what == 9) {
            out.seek_to(std::uniform_int_distribution<std::uint64_t>(0, m.closing_cycles())(rng));
            moved = true;
        } else if (f9 == running.end()) {
            begin(what == 10 ? 50 : 60, true);
        } else {
            end(std::size_t(f9 - running.begin()));
        }
    }
};

// Whether `page` was on view within `slack` of moment `at` of the recordings'
// clock: each display presented stands from its moment to the next one's.
bool on_view(const random_host& h, const lcd::page& page, std::uint64_t at, std::uint64_t slack)
{
    for (std::size_t i = 0; i < h.shown.size(); i++) {
        const std::uint64_t from = h.shown[i].first;
        const std::uint64_t to = i + 1 < h.shown.size() ? h.shown[i + 1].first : UINT64_MAX - slack;
        if (from <= at + slack && to + slack >= at && h.shown[i].second == page)
            return true;
    }
    return false;
}

// The display last presented by moment `at` of the recordings' clock.
const lcd::page& last_shown_by(const random_host& h, std::uint64_t at)
{
    const lcd::page* seen = &h.shown.front().second;
    for (const auto& [from, page] : h.shown)
        if (from <= at)
            seen = &page;
    return *seen;
}

// Recordings begun from power-on and at random moments (inside the show's
// sleeps, its counted waits and its drawing), GIF and video, each sample against
// what the person saw at its moment of the recordings' clock.
TEST(recordings_clock, runs_with_the_time_watched_whatever_the_player_does)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        dev::player& m = lcd::test_machine();
        random_host h(seed, m);
        dev::player_settings s;
        s.power.calendar = 1'000'000;
        s.power.speed = 8.0;  // eight device seconds a host second: the whole show in a few host seconds
        m.start(&h, s, show::program);
        h.shown.push_back({0, lcd::page(1024, 0)});  // the LCD at power-on, before the first present
        h.begin(seed % 2 ? 50 : 60, false);
        h.check_clock();
        try {
            m.run(show::program);
        } catch (const dev::show_ended&) {
        } catch (const dev::no_key_error&) {
        }
        h.check_clock();
        while (!h.running.empty())
            h.end(0);
        m.power_off();
        for (const std::string& f : h.faults)
            ADD_FAILURE() << f;
        ASSERT_GT(h.waits, 100);
        ASSERT_GT(h.recordings.size(), 2u);
        for (const auto& r : h.recordings) {
            const std::string what = std::string(r.f9 ? "a recording begun at " : "the recording from power-on, at ");
            const auto when = [](std::uint64_t at) { return std::to_string(double(at) / cps) + " s"; };
            ASSERT_FALSE(r.rec->adds.empty());
            const auto& adds = r.rec->adds;
            EXPECT_EQ(adds.front().first, r.began) << what << when(r.began) << " begins with the display as it stands";
            for (std::size_t i = 1; i < adds.size(); i++)
                EXPECT_GT(adds[i].first, adds[i - 1].first) << "display " << i << " comes after the one before";
            EXPECT_LE(adds.back().first, r.ended) << "no display after the end";
            // The length is the time watched, within a sample: the clock's only
            // leeway is a seek that comes before the next sample is due.
            const std::uint64_t length = r.ended - r.began;
            EXPECT_NEAR(double(length), double(r.watched), double(cps / 50)) << "the recording's length against the time watched";
            // The first display is the one on view as it began; each later one
            // the one on view at its moment, within the frame by which a display
            // is presented before its device time.
            const auto at = [&](std::size_t i) {
                return what + when(r.began) + ": its display " + std::to_string(i) + " at " + when(adds[i].first) +
                       " of the recordings' clock, against the display on view then";
            };
            EXPECT_TRUE(on_view(h, adds[0].second, r.began, 0) ||
                        lcd::same_screen(adds[0].second, last_shown_by(h, r.began), at(0)));
            int wrong = 0;
            for (std::size_t i = 1; i < adds.size() && wrong < 3; i++)
                if (!on_view(h, adds[i].second, adds[i].first, cps / 60 + 1)) {
                    wrong++;
                    EXPECT_TRUE(lcd::same_screen(adds[i].second, last_shown_by(h, adds[i].first), at(i)));
                }
        }
    }
}


// ---- Across one seek, at chosen moments ------------------------------------

// The scenes' starts for the tests' calendar clock, and the closing picture's.
struct scene_starts {
    std::uint64_t maze = 0, ones = 0, photo = 0, closing = 0;
};
const scene_starts& starts()
{
    static const scene_starts at = [] {
        lcd::quiet_host quiet;
        dev::player_settings s;
        s.power.calendar = 1'000'000;
        dev::player& m = lcd::test_machine();
        m.start(&quiet, s, show::program);
        scene_starts out;
        out.maze = m.scene_at(m.scene_index("maze")).at_cycles;
        out.ones = m.scene_at(m.scene_index("ones")).at_cycles;
        out.photo = m.scene_at(m.scene_index("photo")).at_cycles;
        out.closing = m.closing_cycles();
        m.power_off();
        return out;
    }();
    return at;
}

// How the viewer comes to the seek, with a recording that runs from the start:
// playing (at 1x), or pausing first and asking it paused; or, paused, beginning
// a recording (as F9) exactly on one of its sample boundaries in the wait that
// asks the seek.
enum class approach { playing, paused, recording_begun_on_a_boundary };

struct across_seek {
    const char* what;
    approach how;
    std::uint64_t at;     // the shown time from which the seek is asked
    dev::request r;
    bool from_closing;    // a seek_to the closing picture in the same wait, first
    bool stays;           // the seek lands within the pause it left, on the same display
};

// What a recording across one seek was given, and the moments it turned on.
struct across_seen {
    std::vector<std::pair<std::uint64_t, lcd::page>> samples;
    std::uint64_t asked = 0;   // the recordings' clock as the seek was asked
    std::uint64_t shown = 0;   // the shown time then
    std::uint64_t target = 0;  // the shown time the seek goes to
    std::uint64_t end = 0;     // the recording's end
    lcd::page last;            // the display it ends with
};

across_seen play_across(const across_seek& c)
{
    constexpr std::uint64_t frame = cps / 60, sample = cps / 50;
    dev::player& m = lcd::test_machine();
    lcd::scripted_host h;
    if (c.how != approach::recording_begun_on_a_boundary)
        h.wake_ns = lcd::second / 100;  // the viewer acts within a pause too
    lcd::kept_samples rec;
    across_seen seen;
    bool asked = false;
    int waits = 0, waits_after = 0, steps = 0;
    const auto ask = [&] {
        seen.asked = m.recording_now();
        seen.shown = m.shown_cycles();
        dev::event_list w;
        if (c.from_closing)
            w.seek_to(starts().closing);
        seen.target = m.player_target(c.r, c.from_closing ? starts().closing : seen.shown);
        w.ask(c.r);
        asked = true;
        return w;
    };
    h.script = [&](lcd::scripted_host&) {
        const int wait = waits++;
        if (asked) {
            // Played on: two seconds of the display landed on, and past the end of
            // the pause that a seek within it stays in; paused, some 200 waits.
            const std::uint64_t played_on = std::max(seen.target, c.stays ? starts().ones : 0) + 2 * cps;
            if (m.shown_cycles() > played_on || (c.how != approach::playing && ++waits_after > 200))
                return lcd::ending();
            if (c.how == approach::recording_begun_on_a_boundary && waits_after == 1)
                return lcd::asking(dev::request::pause);  // and play on
            return dev::event_list{};
        }
        switch (c.how) {
        case approach::playing:
            return m.shown_cycles() >= c.at ? ask() : dev::event_list{};
        case approach::paused:
            if (m.shown_cycles() < c.at)
                return dev::event_list{};
            return m.view().paused() ? ask() : lcd::asking(dev::request::pause);
        case approach::recording_begun_on_a_boundary:
            if (wait == 0)
                return lcd::paused_at(c.at);  // inside one of the title's pauses
            if (wait == 1) {
                // A place from which one or two steps land the recordings' clock
                // on a sample boundary: the first step goes up to the frame a
                // second after the pause.
                const std::uint64_t now = m.recording_now(), to_boundary = (now / sample + 1) * sample - now;
                steps = to_boundary > frame ? 2 : 1;
                return lcd::sought((c.at + cps) / frame * frame - (to_boundary - std::uint64_t(steps - 1) * frame));
            }
            if (wait < 2 + steps)
                return lcd::asking(dev::request::step);
            m.record(&rec, 50);
            return ask();
        }
        return dev::event_list{};
    };
    lcd::play(h, {}, c.how == approach::recording_begun_on_a_boundary ? nullptr : &rec);
    seen.end = m.stop_recording(&rec);
    seen.last.assign(m.presented(), m.presented() + dev::page_bytes);
    m.power_off();
    seen.samples = rec.samples;
    return seen;
}

// A recording that runs across a seek goes on with what is shown: its samples
// come in order, never two at one moment (a GIF's frame of no time), the first
// one after the seek within a sample of it and showing the display sought to
// (or, with none after it, the recording ends there with that display); a
// display that a seek within one of the show's pauses lands on again stands in
// the recording as long as it was watched, before the seek and after.
TEST(recordings_clock, a_recording_goes_on_with_what_is_shown_across_a_seek)
{
    const scene_starts& at = starts();
    const across_seek cases[] = {
        {"back 5 s at 0:40, playing", approach::playing, 40 * cps, dev::request::back, false, false},
        {"back 5 s from 6 s into the maze", approach::playing, at.maze + 6 * cps, dev::request::back, false, true},
        {"forward 5 s from 1 s into the maze", approach::playing, at.maze + 1 * cps, dev::request::forward, false, true},
        {"forward 5 s from 2 s into the maze", approach::playing, at.maze + 2 * cps, dev::request::forward, false, true},
        {"forward 5 s from 4 s into the maze", approach::playing, at.maze + 4 * cps, dev::request::forward, false, true},
        {"paused at 0:50, to the end", approach::paused, 50 * cps, dev::request::closing, false, false},
        {"paused on the closing picture, to the photograph's start", approach::paused, 50 * cps,
         dev::request::previous_scene, true, false},
        {"paused at 0:50, to the start", approach::paused, 50 * cps, dev::request::restart, false, false},
        {"forward, just after a recording begun on a boundary", approach::recording_begun_on_a_boundary, 4 * cps,
         dev::request::forward, false, false},
        {"back, just after a recording begun on a boundary", approach::recording_begun_on_a_boundary, 4 * cps,
         dev::request::back, false, false},
        {"to the next scene, just after a recording begun on a boundary", approach::recording_begun_on_a_boundary,
         4 * cps, dev::request::next_scene, false, false},
    };
    const auto display_at = [](std::uint64_t shown) {
        if (shown)
            return lcd::played_to(shown + 1);
        lcd::scripted_host h;  // the first frame that the show presents
        h.script = [](lcd::scripted_host&) { return lcd::ending(); };
        lcd::play(h, {});
        return h.frames.front();
    };
    for (const across_seek& c : cases) {
        SCOPED_TRACE(c.what);
        const across_seen seen = play_across(c);
        ASSERT_FALSE(seen.samples.empty());
        const auto& s = seen.samples;
        for (std::size_t i = 1; i < s.size(); i++)
            ASSERT_GT(s[i].first, s[i - 1].first) << "sample " << i << " at " << double(s[i].first) / cps
                                                  << " s is not after the one before";
        if (c.how == approach::recording_begun_on_a_boundary) {
            ASSERT_EQ(seen.asked % (cps / 50), 0u) << "the recording began off its boundaries, at "
                                                    << double(seen.asked) / cps << " s";
            EXPECT_EQ(s.front().first, seen.asked) << "it begins with the display as it stands";
            ASSERT_GE(s.size(), 2u);
            continue;
        }
        const lcd::page want = display_at(seen.target);
        std::size_t after = 0;
        while (after < s.size() && s[after].first < seen.asked)
            after++;
        if (after < s.size()) {
            EXPECT_LE(s[after].first - seen.asked, cps / 50)
                << "the seek at " << double(seen.asked) / cps << " s in the recording: the next sample comes at "
                << double(s[after].first) / cps << " s";
        } else {
            EXPECT_EQ(seen.end, seen.asked) << "the recording runs on to " << double(seen.end) / cps
                                            << " s with nothing given after the seek";
        }
        EXPECT_TRUE(lcd::same_screen(after < s.size() ? s[after].second : seen.last, want,
                                     std::string("the recording just after the seek ") + c.what));
        if (!c.stays)
            continue;
        ASSERT_TRUE(seen.target > at.maze && seen.target < at.ones) << "the seek leaves the maze";
        const std::uint64_t watched = (seen.shown - at.maze) + (at.ones - seen.target);
        const lcd::page maze(allyste, allyste + 1024);
        std::size_t first = 0;
        while (first < s.size() && s[first].second != maze)
            first++;
        ASSERT_LT(first, s.size()) << "the maze is not in the recording";
        std::size_t last = first;
        while (last < s.size() && s[last].second == maze)
            last++;
        ASSERT_LT(last, s.size()) << "the recording ends in the maze";
        EXPECT_NEAR(double(s[last].first - s[first].first) / cps, double(watched) / cps, 0.021)
            << "the maze stands " << double(s[last].first - s[first].first) / cps
            << " s in the recording; it was watched " << double(watched) / cps << " s";
    }
}

} // namespace
