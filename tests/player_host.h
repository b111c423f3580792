// The player's tests' host: a script of the test's own decides what each wait
// hands the machine, and the waits move the host's clock to their deadline, so
// that a paced show plays in a few milliseconds. It keeps every page presented
// with its shown time and every report; a recording that keeps every display it
// is given; and the one place that starts the player and plays the show on it.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "device/host.h"
#include "device/player.h"
#include "show/show.h"
#include "tests/support.h"

namespace lcd {

constexpr std::uint64_t cps = dev::cost::cycles_per_second;
constexpr std::int64_t second = 1'000'000'000;

// What a script's wait hands the machine.
inline dev::event_list asking(dev::request r)
{
    dev::event_list w;
    w.ask(r);
    return w;
}
// A seek to shown time `at` (as a moment chosen in a study of the show).
inline dev::event_list sought(std::uint64_t at)
{
    dev::event_list w;
    w.seek_to(at);
    return w;
}
// Pause, and be at shown time `at`: the first ask of a paused test.
inline dev::event_list paused_at(std::uint64_t at)
{
    dev::event_list w;
    w.ask(dev::request::pause);
    w.seek_to(at);
    return w;
}
inline dev::event_list ending()
{
    dev::event_list w;
    w.end(dev::end_reason::quit);
    return w;
}

// A recording that keeps every display it is given, with its time.
struct kept_samples : dev::frame_sink {
    std::vector<std::pair<std::uint64_t, page>> samples;
    void add(const std::uint8_t* p, std::uint64_t at) override { samples.push_back({at, page(p, p + 1024)}); }
};

struct scripted_host : dev::host {
    std::int64_t now = 5 * second;
    std::int64_t wake_ns = 0;  // nonzero: a wait with a deadline returns, with nothing, after this long at most
    std::function<dev::event_list(scripted_host&)> script;  // what each wait returns
    std::vector<page> frames;                               // every page presented
    std::vector<std::uint64_t> frame_times;                 // the shown time of each
    std::vector<dev::report> reports;
    std::int64_t now_ns() override { return now; }
    void present(const std::uint8_t* p) override
    {
        frames.emplace_back(p, p + dev::page_bytes);
        frame_times.push_back(test_machine().shown_cycles());
    }
    void wait(std::int64_t deadline, const dev::player_view&, dev::event_list& out) override
    {
        now = deadline <= now ? now + 1'000'000 : wake_ns ? std::min(deadline, now + wake_ns) : deadline;
        if (script)
            for (const dev::event& e : script(*this))
                out.add(e);
    }
    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
    void hear(const dev::report& r) override { reports.push_back(r); }
};

// How a test starts the player: at `speed` (empty: as fast as possible) from
// `start` (cycles) until `until` (0: the end), with a fixed calendar clock.
struct player_start {
    std::uint64_t start = 0;
    std::uint64_t until = 0;
    dev::pace speed = 1.0;
};

// Plays with `host` as `how` says, recording into `rec` (at 50 samples a
// second, as a GIF takes them) when given; returns what the show returned, or -1 when the show was
// ended, or -2 when it reached --until.
inline int play(scripted_host& host, const player_start& how, dev::frame_sink* rec = nullptr)
{
    dev::player_settings s;
    s.power.calendar = 1'000'000;
    s.power.speed = how.speed;
    s.start_seconds = double(how.start) / double(cps);
    s.until_seconds = double(how.until) / double(cps);
    dev::player& m = test_machine();
    m.start(&host, s, show::program);
    if (rec)
        m.record(rec, 50);
    try {
        return m.run(show::program);
    } catch (const dev::show_ended& e) {
        return e.why == dev::end_reason::until ? -2 : -1;
    }
}

// Display memory after playing, paced, to device time `cycles`.
inline page played_to(std::uint64_t cycles)
{
    scripted_host h;
    EXPECT_EQ(play(h, {.until = cycles}), -2);
    return snapshot();
}

} // namespace lcd
