// The command line: good options set the device up, bad ones are refused with a
// clear message and the usage line.
#include <gtest/gtest.h>

#include <vector>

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
        {"--display", "window95"},
        {"--clock", "-5"},
        {"--clock", "soon"},
        {"--key", "ab"},
        {"--key", ""},
        {"extra"},
    };
    for (const auto& args : bad) {
        const auto r = parse(args);
        EXPECT_FALSE(r.ok) << args[0];
        EXPECT_NE(r.text.find("koopwind: "), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("usage: koopwind"), std::string::npos) << r.text;
    }
}

} // namespace
