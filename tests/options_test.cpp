// The command line: good options set the device up, bad ones are refused with a
// clear message and the usage line.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "device/player.h"
#include "host/options.h"

namespace {

dev::parsed_options parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "koopwind");
    return dev::parse_options(int(args.size()), args.data());
}

TEST(options, good_ones_set_the_device_up)
{
    const auto none = parse({});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.cfg.speed, 1.0);
    EXPECT_FALSE(none.cfg.speed_max);
    EXPECT_EQ(none.cfg.display, dev::display_kind::automatic);
    EXPECT_FALSE(none.cfg.clock);
    EXPECT_FALSE(none.cfg.key);

    const auto all = parse({"--speed", "2.5", "--display", "none", "--clock", "1234", "--key", "q",
                            "--stats"});
    ASSERT_TRUE(all.ok) << all.text;
    EXPECT_EQ(all.cfg.speed, 2.5);
    EXPECT_EQ(all.cfg.display, dev::display_kind::none);
    EXPECT_EQ(all.cfg.clock, 1234);
    EXPECT_EQ(all.cfg.key, 'q');
    EXPECT_TRUE(all.cfg.stats);

    EXPECT_TRUE(parse({"--speed", "max"}).cfg.speed_max);
    EXPECT_TRUE(parse({"--help"}).help);
    const auto version = parse({"--version"});
    EXPECT_TRUE(version.help);
    EXPECT_EQ(version.text, std::string("koopwind ") + KOOPWIND_VERSION + "\n");
}

// Every field of the config, for comparing two of them and saying how they differ.
std::string described(const dev::config& c)
{
    std::ostringstream s;
    s << "display " << int(c.display) << ", speed " << c.speed << (c.speed_max ? " (max)" : "") << ", clock "
      << (c.clock ? std::to_string(*c.clock) : "none") << ", key " << (c.key ? std::to_string(*c.key) : "none")
      << ", keys from stdin " << c.keys_from_stdin << ", stats " << c.stats << ", colours " << int(c.colours)
      << ", scale " << c.scale << ", response " << c.response_ms << " ms, record '" << c.record
      << "', record scale " << c.record_scale << ", screenshot '" << c.screenshot << "'";
    return s.str();
}

// Each option alone: the config is the default one with exactly its field changed.
TEST(options, each_one_is_stored_where_the_device_reads_it)
{
    const struct {
        std::vector<const char*> args;
        std::function<void(dev::config&)> effect;
    } table[] = {
        {{"--speed", "0.5"}, [](dev::config& c) { c.speed = 0.5; }},
        {{"--speed", "1000000"}, [](dev::config& c) { c.speed = 1e6; }},
        {{"--speed", "max"}, [](dev::config& c) { c.speed_max = true; }},
        {{"--display", "window"}, [](dev::config& c) { c.display = dev::display_kind::window; }},
        {{"--display", "terminal"}, [](dev::config& c) { c.display = dev::display_kind::terminal; }},
        {{"--display", "none"}, [](dev::config& c) { c.display = dev::display_kind::none; }},
        {{"--display", "auto"}, [](dev::config&) {}},
        {{"--clock", "0"}, [](dev::config& c) { c.clock = 0; }},
        {{"--clock", "1234567890"}, [](dev::config& c) { c.clock = 1234567890; }},
        {{"--clock", "010"}, [](dev::config& c) { c.clock = 10; }},
        {{"--clock", "000"}, [](dev::config& c) { c.clock = 0; }},
        {{"--speed", "0.001"}, [](dev::config& c) { c.speed = 0.001; }},
        {{"--record", "./-x.gif"}, [](dev::config& c) { c.record = "./-x.gif"; }},
        {{"--key", "q"}, [](dev::config& c) { c.key = 'q'; }},
        {{"--key", " "}, [](dev::config& c) { c.key = ' '; }},
        {{"--colors", "mono"}, [](dev::config& c) { c.colours = dev::colour_scheme::mono; }},
        {{"--colors", "lcd"}, [](dev::config&) {}},
        {{"--scale", "5"}, [](dev::config& c) { c.scale = 5; }},
        {{"--response", "250"}, [](dev::config& c) { c.response_ms = 250; }},
        {{"--record", "show.gif"}, [](dev::config& c) { c.record = "show.gif"; }},
        {{"--record-scale", "4"}, [](dev::config& c) { c.record_scale = 4; }},
        {{"--screenshot", "end.png"}, [](dev::config& c) { c.screenshot = "end.png"; }},
        {{"--stats"}, [](dev::config& c) { c.stats = true; }},
    };
    for (const auto& t : table) {
        const auto r = parse(t.args);
        ASSERT_TRUE(r.ok) << t.args[0] << ": " << r.text;
        dev::config want;
        t.effect(want);
        std::string args;
        for (const char* a : t.args)
            args += std::string(" ") + a;
        EXPECT_EQ(described(r.cfg), described(want)) << "koopwind" << args;
    }
}

TEST(options, bad_ones_are_refused_with_the_usage_line)
{
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},
        {"--speed"},
        {"--speed", "0"},
        {"--speed", "-1"},
        {"--speed", "abc"},
        {"--speed", "1e300"},
        {"--speed", "nan"},
        {"--speed", "2x"},
        {"--speed", "1.5.2"},
        {"--speed", "1000001"},
        {"--speed", " 2"},
        {"--speed", "0x10"},
        {"--colors", "grey"},
        {"--scale", "0"},
        {"--scale", "33"},
        {"--response", "5001"},
        {"--record-scale", "17"},
        {"--record"},
        {"--display", "window95"},
        {"--clock", "-5"},
        {"--clock", "soon"},
        {"--key", "ab"},
        {"--key", ""},
        {"extra"},
        // Decimal digits only, file names that are file names, speeds that the
        // pacing can keep.
        {"--clock", "0x10"},
        {"--clock", " 5"},
        {"--clock", "5 "},
        {"--clock", "+5"},
        {"--scale", "0x2"},
        {"--response", "1e3"},
        {"--record-scale", "2.0"},
        {"--record", ""},
        {"--record", "-"},
        {"--record", "--stats"},
        {"--screenshot", ""},
        {"--screenshot", "--stats"},
        {"--screenshot", "-x.png"},
        {"--speed", "1e-11"},
        {"--speed", "0.0009"},
        {"--start", "soon"},
        {"--start", "1:75"},
        {"--start", "-3"},
        {"--start", "1e3"},
        {"--until", "0"},
        {"--until"},
        {"--start", "30", "--until", "20"},
    };
    for (const auto& args : bad) {
        const auto r = parse(args);
        EXPECT_FALSE(r.ok) << args[0] << (args.size() > 1 ? std::string(" ") + args[1] : "") << " was accepted";
        if (r.ok)
            continue;
        EXPECT_NE(r.text.find("koopwind: "), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("usage: koopwind"), std::string::npos) << r.text;
    }
}

// The parser library's words never reach the person: each refusal names the
// option and what it wants.
TEST(options, refusals_are_plain_words)
{
    const struct {
        std::vector<const char*> args;
        const char* says;
    } rows[] = {
        {{"--bogus"}, "--bogus is no option of koopwind"},
        {{"extra"}, "koopwind takes only options, not 'extra'"},
        {{"--clock"}, "--clock needs a value"},
        {{"--scale", "99"}, "--scale takes a whole number from 1 to 32; got '99'"},
        {{"--display", "window95"}, "--display takes one of auto|window|terminal|none; got 'window95'"},
        {{"--start", "soon"}, "or a scene: title, credits"},
        {{"--start", "30", "--until", "20"}, "--until 20 does not come after --start 30"},
        {{"--speed", "2", "--speed", "3"}, "--speed is given more than once; give it once"},
        {{"--until", "abc"}, "--until takes a device time in seconds (65, 65.5) or minutes and seconds (1:05); got 'abc'"},
        {{"--until", "0"}, "--until takes a device time after the show's start at 0; got '0'"},
    };
    for (const auto& r : rows) {
        const auto got = parse(r.args);
        EXPECT_FALSE(got.ok) << r.args[0];
        EXPECT_NE(got.text.find(r.says), std::string::npos) << got.text;
        EXPECT_EQ(got.text.find("required"), std::string::npos) << got.text;
        EXPECT_EQ(got.text.find("not expected"), std::string::npos) << got.text;
    }
}

TEST(options, start_and_until_take_times_and_scenes)
{
    const struct {
        std::vector<const char*> args;
        double start;
        int scene;
        double until;
    } rows[] = {
        {{"--start", "60"}, 60, -1, 0},
        {{"--start", "1:05.5"}, 65.5, -1, 0},
        {{"--start", "wave"}, 0, dev::scene_index("wave"), 0},
        {{"--until", "2:00"}, 0, -1, 120},
        {{"--start", "honeycomb", "--until", "30"}, 0, dev::scene_index("honeycomb"), 30},
    };
    for (const auto& r : rows) {
        const auto got = parse(r.args);
        ASSERT_TRUE(got.ok) << got.text;
        EXPECT_EQ(got.cfg.start_seconds, r.start) << r.args[1];
        EXPECT_EQ(got.cfg.start_scene, r.scene) << r.args[1];
        EXPECT_EQ(got.cfg.until_seconds, r.until) << r.args[1];
    }
    const auto help = parse({"--help"});
    for (const char* part : {"F10", "PgUp PgDn", "Exit status", "Examples", "--until 1:05 --screenshot",
                             "a recording that\n  runs goes on with what is shown"})
        EXPECT_NE(help.text.find(part), std::string::npos) << part;
}

} // namespace
