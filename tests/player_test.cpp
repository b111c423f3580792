// The player, against a host of the test's own whose waits move its clock to the
// deadline: seeking lands on the display memory that playing to the same device
// time gives, restart plays the first frames again, buffered keys survive a seek,
// a recording goes on with what is shown, speed changes keep pace, a step moves
// one frame, and --start and --until begin and end where they say.
#include <functional>
#include <vector>

#include "pictures/pictures.h"
#include "player/words.h"
#include "tests/player_host.h"

namespace {

using lcd::asking;
using lcd::cps;
using lcd::ending;
using lcd::kept_samples;
using lcd::scripted_host;
using lcd::second;

dev::player& m() { return lcd::test_machine(); }

class player : public ::testing::Test {
protected:
    void TearDown() override { m().power_off(); }

    // Plays with `host` at 1x (or as fast as possible with `max`) from `start`
    // (cycles) until `until` (0: the end); see lcd::play.
    int play(scripted_host& host, std::uint64_t start = 0, std::uint64_t until = 0, bool max = false,
             kept_samples* rec = nullptr)
    {
        return lcd::play(host, {.start = start, .until = until, .speed = max ? dev::pace() : dev::pace(1.0)}, rec);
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

// A recording goes on across a seek: its clock never goes back, the display up to
// the seek is held until the seek's moment, and the display sought to follows.
TEST_F(player, a_recording_goes_on_with_what_is_shown_after_a_seek)
{
    scripted_host h;
    kept_samples rec;
    const std::uint64_t period = cps / 50;
    std::uint64_t seek_rec = 0, target = 0;
    h.script = [&](scripted_host&) {
        dev::event_list w;
        if (!seek_rec && m().shown_cycles() >= 40 * cps) {
            seek_rec = m().recording_now();
            target = m().player_target(dev::request::back, m().shown_cycles());
            w.ask(dev::request::back);
        } else if (seek_rec && m().recording_now() > seek_rec + 2 * cps) {
            w.end(dev::end_reason::quit);
        }
        return w;
    };
    play(h, 0, 0, false, &rec);
    m().stop_recording(&rec);
    ASSERT_GT(seek_rec, 0u);
    const auto& samples = rec.samples;
    for (std::size_t i = 1; i < samples.size(); i++)
        ASSERT_GT(samples[i].first, samples[i - 1].first) << "sample " << i;
    std::size_t after = 0;
    while (after < samples.size() && samples[after].first < seek_rec)
        after++;
    ASSERT_LT(after, samples.size());
    EXPECT_LE(samples[after].first - seek_rec, 2 * period);
    const lcd::page sought = played_to(target + 1);
    EXPECT_TRUE(lcd::same_screen(samples[after].second, sought));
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
    EXPECT_EQ(m().speed(), dev::pace(2.0));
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

TEST_F(player, the_speed_ladder_halves_doubles_and_ends_as_fast_as_possible)
{
    dev::pace speed = 1.0;
    double before = 1;
    std::vector<std::string> up;
    while (dev::change_pace(dev::pace_change::faster, speed, before))
        up.push_back(::player::format_speed(speed));
    EXPECT_EQ(up, (std::vector<std::string>{"2x", "4x", "8x", "16x", "32x", "64x", "as fast as possible"}));
    EXPECT_TRUE(dev::change_pace(dev::pace_change::slower, speed, before));
    EXPECT_EQ(::player::format_speed(speed), "64x");
    speed = 1.0;
    std::vector<std::string> down;
    while (dev::change_pace(dev::pace_change::slower, speed, before))
        down.push_back(::player::format_speed(speed));
    EXPECT_EQ(down, (std::vector<std::string>{"0.5x", "0.25x", "1/8x", "1/16x"}));
    EXPECT_EQ(::player::format_speed(1.5), "1.5x");
    EXPECT_EQ(::player::format_time(0), "0:00.0");
    EXPECT_EQ(::player::format_time(65 * cps + cps / 3), "1:05.3");
}

// Paused, a step lets one frame of device time pass and shows it; while the show
// sleeps only the shown time moves.
TEST_F(player, a_step_moves_one_frame_while_paused)
{
    scripted_host h;
    int waits = 0;
    std::vector<std::uint64_t> stepped;
    h.script = [&](scripted_host&) {
        dev::event_list w;
        waits++;
        if (m().shown_cycles() >= 14 * cps && !m().paused() && stepped.empty())
            w.ask(dev::request::pause);
        else if (m().paused() && stepped.size() < 5) {
            stepped.push_back(m().shown_cycles());
            w.ask(dev::request::step);
        } else if (m().paused()) {
            stepped.push_back(m().shown_cycles());
            w.end(dev::end_reason::quit);
        }
        return w;
    };
    play(h);
    ASSERT_EQ(stepped.size(), 6u);
    for (std::size_t i = 1; i < stepped.size(); i++)
        EXPECT_EQ(stepped[i], (stepped[i - 1] / (cps / 60) + 1) * (cps / 60)) << "step " << i;
    EXPECT_TRUE(lcd::same_screen(lcd::snapshot(), played_to(stepped.back())));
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

} // namespace
