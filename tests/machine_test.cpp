// Two devices in one process: each holds its own state, so two shows played at
// once, on two threads, are each the show that plays alone with its clock.
#include <thread>
#include <vector>

#include "device/device.h"
#include "show/show.h"
#include "tests/support.h"

namespace {

// What a show shows: display memory as each of its pauses begins, and where it
// ends.
struct seen_show {
    std::vector<lcd::page> at_pauses;
    std::uint64_t end_cycles = 0;
    int result = 0;
};

class pause_watcher : public dev::call_watcher {
public:
    explicit pause_watcher(seen_show& s) : seen(s) {}
    void begin(const dev::call& c, int depth, std::uint64_t) override
    {
        if (depth == 0 && c.what == dev::routine::sleep) {
            const std::uint8_t* page = dev::running_device().memory.ram;
            seen.at_pauses.emplace_back(page, page + dev::page_bytes);
        }
    }
    void end(const dev::call&, int, std::uint64_t) override {}

private:
    seen_show& seen;
};

// Plays the whole show headless on a device of its own, with calendar clock
// `clock` and the key `key` buffered at the start.
seen_show play_alone(std::int64_t clock, std::uint8_t key)
{
    seen_show seen;
    dev::device m;
    m.power_on(clock);
    m.keys.push(key);
    pause_watcher watcher(seen);
    m.set_watcher(&watcher);
    seen.result = m.run(show::program);
    m.set_watcher(nullptr);
    seen.end_cycles = m.cycles();
    return seen;
}

TEST(machines, two_side_by_side_play_two_independent_shows)
{
    const seen_show a_alone = play_alone(1'000'000, 'a');
    const seen_show b_alone = play_alone(2'000'000, 'b');
    ASSERT_NE(a_alone.end_cycles, b_alone.end_cycles) << "the two clocks draw different fans";

    seen_show a, b;
    std::thread ta([&] { a = play_alone(1'000'000, 'a'); });
    std::thread tb([&] { b = play_alone(2'000'000, 'b'); });
    ta.join();
    tb.join();

    for (const auto& [together, alone, name] : {std::tuple{&a, &a_alone, "a"}, std::tuple{&b, &b_alone, "b"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(together->result, name[0]) << "each show ends with its own key";
        EXPECT_EQ(together->end_cycles, alone->end_cycles);
        ASSERT_EQ(together->at_pauses.size(), alone->at_pauses.size());
        for (std::size_t i = 0; i < alone->at_pauses.size(); i++)
            ASSERT_TRUE(lcd::same_screen(together->at_pauses[i], alone->at_pauses[i], "pause " + std::to_string(i)));
    }
}

} // namespace
