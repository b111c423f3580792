// Recorders: the kinds the extension table chooses, and the sample grids that give
// a GIF (50 samples a second) and a video (60) each the display at its own
// boundaries when both record at once and the device samples at a period common
// to both.
#include <map>
#include <memory>

#include "device/cost.h"
#include "device/lcd_image.h"
#include "host/common/errors.h"
#include "host/record/output_kinds.h"
#include "host/record/recorder.h"
#include "host/linux/session.h"
#include "show/show.h"
#include "tests/support.h"

namespace {

using koopwind::output_kind;
using koopwind::output_use;

TEST(output_kinds, a_recording_of_another_kind_is_refused_naming_the_kinds_there_are)
{
    for (const char* path : {"show.png", "show.avi"}) {
        try {
            koopwind::recording_kind(path);
            ADD_FAILURE() << path << " was taken";
        } catch (const koopwind::host_error& e) {
            EXPECT_NE(std::string(e.what()).find("--record writes .gif, .mp4, .webm"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(koopwind::recording_kind("x.gif"), output_kind::gif);
#ifdef KOOPWIND_VIDEO
    EXPECT_EQ(koopwind::recording_kind("x.webm"), output_kind::webm);
#else
    try {
        koopwind::recording_kind("x.mp4");
        ADD_FAILURE() << "a build without video took x.mp4";
    } catch (const koopwind::host_error& e) {
        EXPECT_NE(std::string(e.what()).find("this build of koopwind has no video"), std::string::npos) << e.what();
    }
#endif
}

TEST(output_kinds, default_scales)
{
    EXPECT_EQ(koopwind::default_record_scale(output_kind::gif), 1);
    EXPECT_EQ(koopwind::default_record_scale(output_kind::png), 1);
    EXPECT_EQ(koopwind::default_record_scale(output_kind::mp4), 10) << "1280 x 640";
    EXPECT_EQ(koopwind::default_record_scale(output_kind::webm), 10);
}

TEST(recordings, boundaries_keep_to_their_rate_without_drift)
{
    constexpr std::uint64_t cps = dev::cost::cycles_per_second;
    struct row {
        std::uint64_t n;
        unsigned rate;
        std::uint64_t cycles;
    };
    const row rows[] = {
        {0, 60, 0},
        {1, 60, 133334},             // 133333.3 rounded up
        {3, 60, 400000},             // exactly 1/20 s
        {5957, 60, 794266667},       // no drift over a whole show
        {60 * 3600, 60, 3600 * cps},  // nor over an hour
        {1, 50, 160000},
        {50, 50, cps},
    };
    for (const row& r : rows) {
        EXPECT_EQ(dev::boundary(r.n, r.rate), r.cycles) << r.n << " at " << r.rate;
        if (r.cycles > 0) {
            EXPECT_EQ(dev::boundary_after(r.cycles - 1, r.rate), r.cycles) << r.n << " at " << r.rate;
        }
        EXPECT_EQ(dev::boundary_after(r.cycles, r.rate), dev::boundary(r.n + 1, r.rate)) << r.n << " at " << r.rate;
    }
}

// A recorder that keeps what it was given.
struct kept {
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> adds;
    std::uint64_t end = 0;
    std::vector<std::uint8_t> last;
};

class keeping_recorder final : public koopwind::recorder {
public:
    explicit keeping_recorder(kept& k) : out(k) {}
    void add(const std::uint8_t* page, std::uint64_t at) override
    {
        if (!out.adds.empty()) {
            EXPECT_GT(at, out.adds.back().first) << "adds come in order of device time";
        }
        out.adds.push_back({at, dev::screen_bits(page)});
    }
    bool failed() const override { return false; }
    void finish(const std::uint8_t* page, std::uint64_t end, koopwind::on_existing) override
    {
        out.end = end;
        out.last = dev::screen_bits(page);
    }
    const std::string& path() const override { return name; }

private:
    kept& out;
    std::string name = "kept";
};

// The display at `t` as a recorder holding each add until the next one shows it.
const std::vector<std::uint8_t>* shown_at(const kept& k, std::uint64_t t)
{
    const std::vector<std::uint8_t>* shown = nullptr;
    for (const auto& a : k.adds)
        if (a.first <= t)
            shown = &a.second;
    return t >= k.end ? &k.last : shown;
}

// Plays the show headless with recordings of the given rates from power-on, as
// the session feeds --record and F9, and returns what each got.
std::vector<kept> record_show(const std::vector<unsigned>& rates)
{
    std::vector<kept> out(rates.size());
    std::vector<std::unique_ptr<keeping_recorder>> recs;
    lcd::quiet_host h;
    lcd::power_on({.key = 'q'}, &h);
    dev::player& m = lcd::test_machine();
    for (std::size_t i = 0; i < rates.size(); i++) {
        recs.push_back(std::make_unique<keeping_recorder>(out[i]));
        m.record(recs.back().get(), rates[i]);
    }
    show::main();
    for (const auto& r : recs)
        r->finish(m.device().memory.shown(), m.stop_recording(r.get()), koopwind::on_existing::replace);
    lcd::power_off();
    return out;
}

// With a GIF and a video recording at once, each gets the display at each of its
// own boundaries exactly as when it records alone.
TEST(recordings, a_gif_and_a_video_at_once_each_see_what_they_see_alone)
{
    const std::vector<kept> both = record_show({50, 60});
    const std::vector<kept> gif_alone = record_show({50});
    const std::vector<kept> video_alone = record_show({60});
    struct pair_case {
        const char* name;
        const kept& together;
        const kept& alone;
        unsigned rate;
    };
    for (const pair_case& c : {pair_case{"gif", both[0], gif_alone[0], 50},
                               pair_case{"video", both[1], video_alone[0], 60}}) {
        ASSERT_FALSE(c.together.adds.empty()) << c.name;
        EXPECT_EQ(c.together.end, c.alone.end) << c.name;
        EXPECT_EQ(c.together.last, c.alone.last) << c.name;
        for (const auto& a : c.together.adds)
            EXPECT_TRUE(a.first == 0 || dev::boundary_after(a.first - 1, c.rate) == a.first)
                << c.name << ": an add at " << a.first << ", off the recording's own boundaries";
        int differ = 0, boundaries = 0;
        for (std::uint64_t n = 0, t = 0; t <= c.alone.end + dev::cost::cycles_per_second; t = dev::boundary(++n, c.rate)) {
            differ += *shown_at(c.together, t) != *shown_at(c.alone, t);
            boundaries++;
        }
        EXPECT_GT(boundaries, 90 * int(c.rate));
        EXPECT_EQ(differ, 0) << c.name << ": boundaries whose display differs";
    }
}

// A recording that begins while another runs (F9 during --record) gets the
// display as it stands first, at the recordings' clock of that moment, then the
// display at each of its own boundaries, the same as one of its rate that ran
// from the start.
TEST(recordings, a_recording_begun_while_another_runs)
{
    struct late_host : lcd::quiet_host {
        std::function<void()> at_wait;
        std::int64_t clock = 0;
        std::int64_t now_ns() override { return clock; }
        void wait(std::int64_t deadline, const dev::player_view&, dev::event_list&) override
        {
            clock = std::max(clock + 1, deadline);
            if (at_wait)
                at_wait();
        }
        bool watched() const override { return true; }
    };
    kept whole, late;
    keeping_recorder whole_rec(whole), late_rec(late);
    late_host h;
    dev::player& m = lcd::test_machine();
    dev::power_settings paced;
    paced.calendar = 1'000'000;
    m.power_on(&h, paced);
    m.device().keys.push('q');
    m.record(&whole_rec, 60);
    std::uint64_t began = 0;
    h.at_wait = [&] {
        if (!began && m.shown_cycles() >= 20 * dev::cost::cycles_per_second + 12345) {
            began = m.recording_now();
            m.record(&late_rec, 60);
        }
    };
    m.run(show::program);
    late_rec.finish(m.presented(), m.stop_recording(&late_rec), koopwind::on_existing::replace);
    whole_rec.finish(m.presented(), m.stop_recording(&whole_rec), koopwind::on_existing::replace);
    lcd::power_off();
    ASSERT_GT(began, 0u);
    ASSERT_GE(late.adds.size(), 2u);
    EXPECT_EQ(late.adds[0].first, began) << "the first display is as it stands when the recording begins";
    EXPECT_EQ(late.adds[0].second, *shown_at(whole, began));
    for (std::size_t i = 1; i < late.adds.size(); i++) {
        const std::uint64_t t = late.adds[i].first;
        EXPECT_EQ(dev::boundary_after(t - 1, 60), t) << "an add at " << t << ", off the recording's own boundaries";
        EXPECT_EQ(late.adds[i].second, *shown_at(whole, t)) << "the display at " << t;
    }
    EXPECT_EQ(late.end, whole.end);
}

} // namespace
