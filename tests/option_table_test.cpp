// The player's table of options, as every host parses it (the command line, and
// the page's address on the page's compiler too): each number at its limits and
// just past them, with the words of the refusal, from the command line and the
// page alike; and the nearest word that a mistyped one was meant to be. (The
// command line into the program's settings: options_test.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/options.h"

namespace {

TEST(option_table, the_nearest_word_is_a_letter_or_two_off)
{
    const std::vector<std::string> words = {"speed", "scale", "start", "stats", "record", "record-scale"};
    const struct {
        const char* typed;
        const char* want;
    } rows[] = {
        {"sped", "speed"}, {"spede", "speed"}, {"SPEED", "speed"}, {"scael", "scale"}, {"statz", "stats"},
        {"recrod", "record"}, {"record_scale", "record-scale"}, {"bogus", ""}, {"", ""}, {"x", ""},
        {"sp", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(player::nearest(r.typed, words), r.want) << r.typed;
}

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
