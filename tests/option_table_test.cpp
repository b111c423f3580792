// The player's table of options, as every host parses it (the command line, and
// the page's address on the page's compiler too): each number at its limits and
// just past them, with the words of the refusal, from the command line and the
// page alike; and the nearest word that a mistyped one was meant to be. (The
// command line into the program's settings: options_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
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

// Every one-letter slip of every option's name (a letter changed, left out, put
// in, or two swapped), typed on the command line (--sped, and speed without its
// dashes) and in the page's address (?sped=), is answered with that option,
// unless the slip is as near to another option of the same list; the page
// offers only its own options.
TEST(option_table, a_one_letter_slip_of_any_option_suggests_that_option)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz-0123456789";
    const auto slips = [&](const std::string& name) {
        std::set<std::string> out;
        for (std::size_t i = 0; i <= name.size(); i++) {
            for (char c : letters) {
                out.insert(name.substr(0, i) + c + name.substr(i));
                if (i < name.size())
                    out.insert(name.substr(0, i) + c + name.substr(i + 1));
            }
            if (i < name.size())
                out.insert(name.substr(0, i) + name.substr(i + 1));
            if (i + 1 < name.size())
                out.insert(name.substr(0, i) + name[i + 1] + name[i] + name.substr(i + 2));
        }
        out.erase(name);
        // A dash in front is one dash too many, not a slip of the name.
        std::erase_if(out, [](const std::string& s) { return s[0] == '-'; });
        return out;
    };
    std::vector<std::string> all;
    for (int i = 0; i < player::option_count; i++)
        all.push_back(player::option_table[i].name);
    const auto is_option = [&](const std::string& s) { return std::find(all.begin(), all.end(), s) != all.end(); };
    for (player::option_source from : {player::option_source::command_line, player::option_source::page}) {
        const bool page = from == player::option_source::page;
        const auto told = [&](const std::vector<std::string>& args) {
            player::options o;
            return player::parse_arguments(args, from, o);
        };
        // This source's options, and how many of them each slip is a slip of (or is).
        std::vector<std::string> names;
        std::map<std::string, int> near_to;
        for (int i = 0; i < player::option_count; i++) {
            if (page && !player::option_table[i].page)
                continue;
            names.push_back(player::option_table[i].name);
            for (const std::string& s : slips(names.back()))
                near_to[s]++;
            near_to[names.back()]++;
        }
        for (const std::string& name : names) {
            int tried = 0, wrong = 0;
            for (const std::string& slip : slips(name)) {
                if (near_to[slip] > 1 || is_option(slip))
                    continue;
                tried++;
                struct typed {
                    std::string what, said, want;
                };
                std::vector<typed> rows;
                if (page) {
                    rows.push_back({"the page's address ?" + slip + "=1", told({"--" + slip + "=1"}),
                                    "the page has no option '" + slip + "'; did you mean '" + name + "'?"});
                } else {
                    rows.push_back({"koopwind --" + slip + " 1", told({"--" + slip, "1"}),
                                    "unknown option '--" + slip + "'; did you mean '--" + name + "'?"});
                    rows.push_back({"koopwind " + slip + " 1", told({slip, "1"}),
                                    "'" + slip + "' is not an option; did you mean '--" + name + "'?"});
                }
                for (const typed& r : rows)
                    if (r.said != r.want && wrong++ < 3)
                        ADD_FAILURE() << r.what << " says \"" << r.said << "\", not \"" << r.want << "\"";
            }
            EXPECT_GT(tried, 20) << name << ": too few of its slips are near no other option to try";
        }
        // The page does not offer what it would refuse: a slip of an option that
        // only the command line takes is answered without it.
        for (const std::string& name : all)
            if (page && std::find(names.begin(), names.end(), name) == names.end())
                for (const std::string& slip : slips(name)) {
                    const std::string said = told({"--" + slip + "=1"});
                    EXPECT_EQ(said.find("'" + name + "'"), std::string::npos)
                        << "the page's address ?" << slip << "=1 says \"" << said << "\", which the page refuses";
                }
    }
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
