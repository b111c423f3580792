// The recordings' clock against random use of the player, at random moments:
// inside the show's sleeps and counted waits too. Whatever the person does
// (pause, step, seek by seconds or scenes, change the speed, begin and end a
// recording), a recording's clock runs with the device time watched and only
// then, its displays come in order and are the displays that were shown, and its
// length is the time watched.
#include <map>
#include <random>
#include <set>
#include <vector>

#include "device/player.h"
#include "show/show.h"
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
    std::set<std::vector<std::uint8_t>> shown;  // every display presented

    // The recording that the person begins and ends (as with F9), and what the
    // clock said about it.
    std::unique_ptr<kept> rec;
    std::uint64_t rec_began = 0;
    std::uint64_t watched_time = 0;  // the shown time that passed while it recorded
    struct finished {
        std::unique_ptr<kept> rec;
        std::uint64_t began, ended, watched;
    };
    std::vector<finished> recordings;

    // The shown time and recordings' clock as the last wait ended, and whether
    // its events moved the shown time elsewhere (a seek).
    std::uint64_t last_shown = 0, last_clock = 0;
    bool moved = false;
    std::vector<std::string> faults;

    random_host(unsigned seed, dev::player& machine) : rng(seed), m(machine) {}

    std::int64_t now_ns() override { return now; }
    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
    void present(const std::uint8_t* page) override { shown.insert(std::vector<std::uint8_t>(page, page + 1024)); }

    void check_clock()
    {
        const std::uint64_t s = m.shown_cycles(), r = m.recording_now();
        if (waits > 0 && !moved) {
            // No seek since the last look: the clock ran as the shown time did.
            const std::int64_t ds = std::int64_t(s - last_shown), dr = std::int64_t(r - last_clock);
            if (ds != dr)
                faults.push_back("the recordings' clock moved " + std::to_string(dr) + " cycles while the shown time moved " +
                                 std::to_string(ds) + " (at " + std::to_string(double(s) / cps) + " s)");
            if (rec)
                watched_time += std::uint64_t(std::max<std::int64_t>(0, ds));
        } else if (waits > 0 && rec) {
            // After a seek: the clock went on from where it stood, never back.
            if (r < last_clock)
                faults.push_back("the recordings' clock went back across a seek, from " + std::to_string(last_clock) +
                                 " to " + std::to_string(r));
            watched_time += r - last_clock;
        }
        last_shown = s;
        last_clock = r;
    }

    void wait(std::int64_t deadline, const dev::player_view&, dev::event_list& out) override
    {
        std::uniform_int_distribution<int> die(0, 99);
        const std::int64_t to = deadline < 0 ? now + 1'000'000'000 : deadline;
        if (to > now)
            now += die(rng) < 70 ? to - now : std::int64_t(std::uniform_real_distribution<double>(0, 1)(rng) * double(to - now));
        else
            now += 1'000'000;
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
        if (what == 7 && m.speed() && *m.speed() >= 64)
            return;
        if (what < 9) {
            out.ask(asks[what]);
            moved = what >= 2 && what != 6 && what != 7;
        } else if (what == 9) {
            out.seek_to(std::uniform_int_distribution<std::uint64_t>(0, m.closing_cycles())(rng));
            moved = true;
        } else if (!rec) {
            rec = std::make_unique<kept>();
            rec_began = m.recording_now();
            watched_time = 0;
            m.record(rec.get(), what == 10 ? 50 : 60);
        } else {
            const std::uint64_t ended = m.stop_recording(rec.get());
            recordings.push_back({std::move(rec), rec_began, ended, watched_time});
        }
    }
};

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
        h.check_clock();
        try {
            m.run(show::program);
        } catch (const dev::show_ended&) {
        } catch (const dev::no_key_error&) {
        }
        if (h.rec)
        {
            const std::uint64_t ended = m.stop_recording(h.rec.get());
            h.check_clock();
            h.recordings.push_back({std::move(h.rec), h.rec_began, ended, h.watched_time});
        }
        m.power_off();
        for (const std::string& f : h.faults)
            ADD_FAILURE() << f;
        ASSERT_GT(h.waits, 100);
        for (const auto& r : h.recordings) {
            ASSERT_FALSE(r.rec->adds.empty());
            EXPECT_EQ(r.rec->adds.front().first, r.began) << "a recording begins with the display as it stands";
            for (std::size_t i = 1; i < r.rec->adds.size(); i++)
                EXPECT_GT(r.rec->adds[i].first, r.rec->adds[i - 1].first) << "display " << i << " comes after the one before";
            EXPECT_LE(r.rec->adds.back().first, r.ended) << "no display after the end";
            // The length is the time watched, within a sample: the clock's only
            // leeway is a seek that comes before the next sample is due.
            const std::uint64_t length = r.ended - r.began;
            EXPECT_NEAR(double(length), double(r.watched), double(cps / 50)) << "the recording's length against the time watched";
            for (std::size_t i = 0; i < r.rec->adds.size(); i++)
                EXPECT_TRUE(h.shown.count(r.rec->adds[i].second)) << "display " << i << " at " << r.rec->adds[i].first
                                                                  << " was never shown";
        }
    }
}

} // namespace
