// The command line: good options set the device up, bad ones are refused with a
// clear message and the usage line, and --help lists them all. The option table
// that the command line and the page's address share, with each value at and
// just past its limits: option_table_test.cpp (run by the page's build too).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <vector>

#include "device/player.h"
#include "player/words.h"
#include "show/show.h"
#include "host/linux/options.h"
#include "player/options.h"

namespace {

// Builds the argc and argv that parse_options reads, so that a test names just the options. The
// list is taken by value, since the program's name is put in front of it: parse({"--scale", "5"})
// hands over three words with the count 3, and parse({}) hands over the name alone with the count
// 1.
koopwind::parsed_options parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "koopwind");
    return koopwind::parse_options(int(args.size()), args.data());
}

TEST(options, good_ones_set_the_device_up)
{
    // With no options at all the result still has to be ok. The clock and the key are then empty
    // rather than zero, which keeps "not given" apart from a given --clock 0.
    const auto none = parse({});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.cfg.speed, 1.0);
    EXPECT_EQ(none.cfg.display, player::display_kind::automatic);
    EXPECT_FALSE(none.cfg.clock);
    EXPECT_FALSE(none.cfg.key);

    // Several options in one call, with --stats last: it takes no value, so nothing may follow it
    // here, while each of the others uses up the word after it.
    const auto all = parse({"--speed", "2.5", "--display", "none", "--clock", "1234", "--key", "q",
                            "--stats"});
    ASSERT_TRUE(all.ok) << all.text;
    EXPECT_EQ(all.cfg.speed, 2.5);
    EXPECT_EQ(all.cfg.display, player::display_kind::none);
    EXPECT_EQ(all.cfg.clock, 1234);
    EXPECT_EQ(all.cfg.key, 'q');
    EXPECT_TRUE(all.cfg.stats);

    // The word max is held as an empty speed, not as a very large number, so code that reads
    // cfg.speed has to look whether it has a value before using it.
    EXPECT_FALSE(parse({"--speed", "max"}).cfg.speed.has_value()) << "max: as fast as possible";
    EXPECT_TRUE(parse({"--help"}).help);
    // A request for the version comes back with the help flag set, just as --help does: the flag
    // says that text is to be shown. The text is the whole output, its newline included.
    const auto version = parse({"--version"});
    EXPECT_TRUE(version.help);
    EXPECT_EQ(version.text, std::string("koopwind ") + KOOPWIND_VERSION + "\n");
}

// Every field of the config, for comparing two of them and saying how they differ.
std::string described(const koopwind::config& c)
{
    std::ostringstream s;
    // Enums go in as their numbers, and an empty optional as a word, so that an unset clock
    // ("none") differs from a clock of 0 ("0"). The key goes through std::to_string and shows as
    // its character code: q is 113 and a space is 32, which stays visible in a failure message.
    // The speed is written with six decimals, so two speeds that differ only beyond those read the
    // same.
    s << "display " << int(c.display) << ", speed " << (c.speed ? std::to_string(*c.speed) : "max") << ", clock "
      << (c.clock ? std::to_string(*c.clock) : "none") << ", key " << (c.key ? std::to_string(*c.key) : "none")
      << ", keys from stdin " << c.keys_from_stdin << ", stats " << c.stats << ", colours " << int(c.colours)
      << ", scale " << c.scale << ", response " << c.response_ms << " ms, record '" << c.record
      << "', record scale " << c.record_scale << ", screenshot '" << c.screenshot << "', f9 " << c.f9_format << " ("
      << int(c.f9_kind) << "), start '" << c.start << "' " << c.start_seconds << " s, scene " << c.start_scene
      << ", until '" << c.until << "' " << c.until_seconds << " s, scene " << c.until_scene << ", help " << c.help
      << ", version " << c.version << ", terminal graphics " << int(c.graphics);
    return s.str();
}

// Each option alone: the config is the default one with exactly its field changed.
TEST(options, each_one_is_stored_where_the_device_reads_it)
{
    // A row is the words typed and the change they should make. The rows with an empty effect,
    // such as --display auto and --colors lcd, say that the value is the default already. Numbers
    // are read as decimal even with zeros in front: 010 is ten, not eight. Both spellings of a
    // value are tried, as the next word (--speed 2.5) and after an equals sign (--speed=2); in
    // --key== the second sign is itself the key.
    const struct {
        std::vector<const char*> args;
        // Run on a default config to make the expected one, so a row states just what differs from
        // the defaults.
        std::function<void(koopwind::config&)> effect;
    } table[] = {
        {{"--speed", "0.5"}, [](koopwind::config& c) { c.speed = 0.5; }},
        {{"--speed", "1000000"}, [](koopwind::config& c) { c.speed = 1e6; }},
        {{"--speed", "max"}, [](koopwind::config& c) { c.speed.reset(); }},
        {{"--display", "window"}, [](koopwind::config& c) { c.display = player::display_kind::window; }},
        {{"--display", "terminal"}, [](koopwind::config& c) { c.display = player::display_kind::terminal; }},
        {{"--display", "none"}, [](koopwind::config& c) { c.display = player::display_kind::none; }},
        {{"--display", "auto"}, [](koopwind::config&) {}},
        {{"--clock", "0"}, [](koopwind::config& c) { c.clock = 0; }},
        {{"--clock", "1234567890"}, [](koopwind::config& c) { c.clock = 1234567890; }},
        {{"--clock", "010"}, [](koopwind::config& c) { c.clock = 10; }},
        {{"--clock", "000"}, [](koopwind::config& c) { c.clock = 0; }},
        {{"--speed", "0.001"}, [](koopwind::config& c) { c.speed = 0.001; }},
        {{"--record", "./-x.gif"}, [](koopwind::config& c) { c.record = "./-x.gif"; }},
        {{"--key", "q"}, [](koopwind::config& c) { c.key = 'q'; }},
        {{"--key", " "}, [](koopwind::config& c) { c.key = ' '; }},
        {{"--colors", "mono"}, [](koopwind::config& c) { c.colours = dev::colour_scheme::mono; }},
        {{"--colors", "lcd"}, [](koopwind::config&) {}},
        {{"--scale", "5"}, [](koopwind::config& c) { c.scale = 5; }},
        {{"--response", "250"}, [](koopwind::config& c) { c.response_ms = 250; }},
        {{"--record", "show.gif"}, [](koopwind::config& c) { c.record = "show.gif"; }},
        {{"--record-scale", "4"}, [](koopwind::config& c) { c.record_scale = 4; }},
        {{"--screenshot", "end.png"}, [](koopwind::config& c) { c.screenshot = "end.png"; }},
        {{"--stats"}, [](koopwind::config& c) { c.stats = true; }},
        {{"--f9-format", "webm"}, [](koopwind::config& c) { c.f9_format = "webm"; c.f9_kind = koopwind::output_kind::webm; }},
        {{"--f9-format=mp4"}, [](koopwind::config& c) { c.f9_format = "mp4"; c.f9_kind = koopwind::output_kind::mp4; }},
        {{"--terminal-graphics", "auto"}, [](koopwind::config&) {}},
        {{"--terminal-graphics", "kitty"}, [](koopwind::config& c) { c.graphics = player::terminal_graphics::kitty; }},
        {{"--terminal-graphics", "sixel"}, [](koopwind::config& c) { c.graphics = player::terminal_graphics::sixel; }},
        {{"--terminal-graphics", "blocks"}, [](koopwind::config& c) { c.graphics = player::terminal_graphics::blocks; }},
        {{"--terminal-graphics=braille"}, [](koopwind::config& c) { c.graphics = player::terminal_graphics::braille; }},
        {{"--speed=2"}, [](koopwind::config& c) { c.speed = 2; }},
        {{"--key=="}, [](koopwind::config& c) { c.key = '='; }},
        {{"--key", "-"}, [](koopwind::config& c) { c.key = '-'; }},
        {{"--start", "1:05"}, [](koopwind::config& c) { c.start = "1:05"; c.start_seconds = 65; }},
        {{"--start", "wave"}, [](koopwind::config& c) { c.start = "wave"; c.start_scene = player::scene_index(show::program, "wave"); }},
        {{"--until", "closing"}, [](koopwind::config& c) { c.until = "closing"; c.until_scene = player::scene_index(show::program, "closing"); }},
        {{"--until", "30.5"}, [](koopwind::config& c) { c.until = "30.5"; c.until_seconds = 30.5; }},
        {{"--loop"}, [](koopwind::config& c) { c.loop_seconds = 10; }},
        {{"--loop", "2"}, [](koopwind::config& c) { c.loop_seconds = 2; }},
        {{"--loop=90.5"}, [](koopwind::config& c) { c.loop_seconds = 90.5; }},
        {{"--loop", "--stats"}, [](koopwind::config& c) { c.loop_seconds = 10; c.stats = true; }},
        {{"-h"}, [](koopwind::config& c) { c.help = true; }},
    };
    for (const auto& t : table) {
        const auto r = parse(t.args);
        // A refused row ends the test here, with the refusal's own text as the reason, since its
        // config would say nothing about where the option is stored.
        ASSERT_TRUE(r.ok) << t.args[0] << ": " << r.text;
        // Starts from the defaults each time round. The comparison below therefore also catches an
        // option that changes some other printed setting besides its own.
        koopwind::config want;
        t.effect(want);
        std::string args;
        for (const char* a : t.args)
            args += std::string(" ") + a;
        // The two configs are compared as text, so a failure shows both in words next to the
        // command line that led to them.
        EXPECT_EQ(described(r.cfg), described(want)) << "koopwind" << args;
    }
}

TEST(options, bad_ones_are_refused_with_the_usage_line)
{
    // Each row has one reason to be refused. Some lack a value, some are just past a limit (scale
    // 0 and 33 around 1 to 32, response 5001 after 5000), and some are numbers with something
    // extra, such as "2x", " 5", "+5" or "0x10", which a lenient number parser might take in part
    // or in whole. In 1:75 the seconds run past 59. In the last row both times are good alone, but
    // the end at 20 comes before the start at 30.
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
        {"--terminal-graphics"},
        {"--terminal-graphics", "iterm"},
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
        {"--loop=0"},
        {"--loop", "100000"},
        {"--until"},
        {"--start", "30", "--until", "20"},
    };
    for (const auto& args : bad) {
        const auto r = parse(args);
        EXPECT_FALSE(r.ok) << args[0] << (args.size() > 1 ? std::string(" ") + args[1] : "") << " was accepted";
        // An accepted row has failed already and has no refusal to look at. Going on, rather than
        // ending the test, lets the remaining rows be tried too.
        if (r.ok)
            continue;
        // A refusal has two parts, the message under the program's name and the usage line, and
        // both have to be there.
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
        // Text to be found in the refusal. Where it begins with "koopwind: " and ends with a
        // newline it fixes the whole message, so an added suggestion or a changed word fails the
        // row; the shorter ones fix just the part that matters.
        const char* says;
    } rows[] = {
        {{"--bogus"}, "koopwind: unknown option '--bogus' (--help lists them)\n"},
        {{"extra"}, "koopwind: 'extra' is not an option (koopwind takes options only; --help lists them)\n"},
        {{"--clock"}, "koopwind: --clock needs a value\n"},
        {{"--clock", "--stats"}, "koopwind: --clock takes a whole number from 0 to 1099511627776; got '--stats'\n"},
        {{"--screenshot", "--stats"}, "--screenshot needs a file name, and '--stats' looks like an option"},
        {{"--stats=yes"}, "koopwind: --stats takes no value; got 'yes'\n"},
        {{"--scale", "99"}, "--scale takes a whole number from 1 to 32; got '99'"},
        {{"--colors", "grey"}, "koopwind: --colors takes lcd or mono; got 'grey'\n"},
        {{"--start", "soon"}, "or a scene: title, credits"},
        {{"--start", "30", "--until", "20"}, "--until 20 does not come after --start 30"},
        {{"--start", "closing", "--until", "wave"}, "--until wave does not come after --start closing"},
        {{"--speed", "2", "--speed", "3"}, "koopwind: --speed is given more than once\n"},
        {{"--speed=2", "--speed", "3"}, "koopwind: --speed is given more than once\n"},
        {{"--until", "abc"}, "--until takes a device time in seconds (65, 65.5) or minutes and seconds (1:05), "
                             "or a scene: title, credits, flash, fans, honeycomb, wave, maze, ones, photo, closing; "
                             "got 'abc'\n"},
        {{"--until", "0"}, "--until takes a device time after the show's start at 0; got '0'"},
        {{"--until", "title"}, "--until takes a device time after the show's start at 0; got 'title'"},
        // A mistyped option or value: said so, with the nearest one that was meant.
        {{"--sped", "2"}, "koopwind: unknown option '--sped'; did you mean '--speed'?\n"},
        {{"-speed", "2"}, "koopwind: unknown option '-speed'; did you mean '--speed'?\n"},
        {{"--colour", "mono"}, "koopwind: unknown option '--colour'; did you mean '--colors'?\n"},
        {{"--recordscale", "2"}, "koopwind: unknown option '--recordscale'; did you mean '--record-scale'?\n"},
        {{"speed", "2"}, "koopwind: 'speed' is not an option; did you mean '--speed'?\n"},
        {{"--display", "windw"}, "koopwind: --display takes auto, window, terminal or none; got 'windw'; did you "
                                 "mean 'window'?\n"},
        {{"--display", "window95"}, "got 'window95'; did you mean 'window'?\n"},
        {{"--colors", "LCD"}, "got 'LCD'; did you mean 'lcd'?\n"},
        {{"--f9-format", "mp3"}, "--f9-format takes gif, mp4 or webm; got 'mp3'; did you mean 'mp4'?\n"},
        {{"--terminal-graphics", "sixels"},
         "--terminal-graphics takes auto, kitty, sixel, blocks or braille; got 'sixels'; did you mean 'sixel'?\n"},
        {{"--start", "honeycombe"}, "got 'honeycombe'; did you mean 'honeycomb'?\n"},
        {{"--until", "closng"}, "got 'closng'; did you mean 'closing'?\n"},
    };
    for (const auto& r : rows) {
        const auto got = parse(r.args);
        EXPECT_FALSE(got.ok) << r.args[0];
        // Position matters after this search: the first newline must be the one right before the
        // usage line. For "koopwind: --clock needs a value" both searches have to give 31, the
        // length of that message; a message that ran over two lines would give two different
        // positions.
        EXPECT_NE(got.text.find(r.says), std::string::npos) << got.text;
        // One message, then the usage line.
        EXPECT_EQ(got.text.find("\nusage: koopwind "), got.text.find('\n')) << got.text;
    }
}

// A start is kept in one of two places, as seconds or as a scene's index, and the other place
// keeps its default: 0 seconds, or scene -1. Reading one without the other would take a start at a
// scene for a start at 0.
TEST(options, start_and_until_take_times_and_scenes)
{
    // Minutes count as sixty seconds, so 1:05.5 is 60 + 5.5 = 65.5 and 2:00 is 120. The last row
    // mixes the kinds, a scene to start at and a time to end at, which is allowed.
    const struct {
        std::vector<const char*> args;
        double start;
        int scene;
        double until;
    } rows[] = {
        {{"--start", "60"}, 60, -1, 0},
        {{"--start", "1:05.5"}, 65.5, -1, 0},
        {{"--start", "wave"}, 0, player::scene_index(show::program, "wave"), 0},
        {{"--until", "2:00"}, 0, -1, 120},
        {{"--start", "honeycomb", "--until", "30"}, 0, player::scene_index(show::program, "honeycomb"), 30},
    };
    for (const auto& r : rows) {
        const auto got = parse(r.args);
        ASSERT_TRUE(got.ok) << got.text;
        // The doubles can be compared exactly because 60, 65.5, 120 and 30 all have exact binary
        // forms; a new row with a time like 0.1 would need its value worked out the same way as
        // the parser does it.
        EXPECT_EQ(got.cfg.start_seconds, r.start) << r.args[1];
        EXPECT_EQ(got.cfg.start_scene, r.scene) << r.args[1];
        EXPECT_EQ(got.cfg.until_seconds, r.until) << r.args[1];
    }
}

// The command line and the page's address set the player up by one function:
// the same options give the same calendar clock, pace, start and end, and the
// host's time is the clock when none is given.
TEST(options, set_the_player_up_alike_from_the_command_line_and_the_page)
{
    // Written as --name=value, a form that both sources accept. The four cover a clock, the
    // special speed, a start given as a scene and an end given as a time.
    const std::vector<std::string> args = {"--clock=1000", "--speed=max", "--start=fans", "--until=1:05"};
    for (const player::option_source from : {player::option_source::command_line, player::option_source::page}) {
        // A fresh set for each source, so that the second pass can't succeed on values left by the
        // first, and no option counts as given twice.
        player::options o;
        ASSERT_EQ(player::parse_arguments(args, from, o), "");
        // The 77 is the host's time. It must lose to the given --clock=1000 here, and it comes
        // through as the calendar in the second half of the test, where no clock is given.
        const dev::player_settings s = player::player_settings_of(o, 77);
        EXPECT_EQ(s.power.calendar, 1000);
        // A default-constructed pace is what max turns into. It is not the pace used when --speed
        // is left out, which is 1.0, as checked further down.
        EXPECT_EQ(s.power.speed, dev::pace()) << "max: as fast as possible";
        EXPECT_EQ(s.start_scene, player::scene_index(show::program, "fans"));
        EXPECT_EQ(s.until_seconds, 65);
        // The end was given as a time, so its scene stays at -1, the mark for none.
        EXPECT_EQ(s.until_scene, -1);
    }
    const dev::player_settings now = player::player_settings_of(player::options{}, 77);
    EXPECT_EQ(now.power.calendar, 77) << "no --clock: the host's time";
    EXPECT_EQ(now.power.speed, 1.0);
    EXPECT_EQ(now.start_seconds, 0);
    EXPECT_EQ(now.start_scene, -1);
    // Zero here means that no end was asked for. The value is free for that because --until 0 is
    // refused on the command line.
    EXPECT_EQ(now.until_seconds, 0);
}

// Splits at newlines and leaves them out, so a line's size is its width without the line end.
// Empty lines are kept, and a newline at the very end adds no further line: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --help for people: no line wider than 80 columns, every option of the table
// at the start of a line with its value as the manual page writes it, the keys, the
// exit statuses and examples; the usage line and the page's usage name every
// option of theirs.
TEST(options, help_lists_every_option_in_80_columns)
{
    const auto help = parse({"--help"});
    ASSERT_TRUE(help.help);
    for (const std::string& line : lines_of(help.text))
        EXPECT_LE(line.size(), 80u) << line;
    // These two come straight from the player's functions rather than through parse(). The usage
    // text is held to the 80 columns as well; the page's is searched only for the names in it.
    const std::string usage = player::usage_text(), page = player::page_usage_text();
    for (const std::string& line : lines_of(usage))
        EXPECT_LE(line.size(), 80u) << line;
    for (int i = 0; i < player::option_count; i++) {
        const player::option& row = player::option_table[i];
        // An option without a value has an empty string there, not a null pointer, and then gets
        // no space after its name: --stats is looked for as it stands, since a trailing space
        // would make the bracketed search in the usage text miss it.
        const std::string listed = std::string("--") + row.name + (*row.value ? " " : "") + row.value;
        // An entry may have its description on the same line (a space follows), on the next line
        // (a newline follows), or stand after a comma behind another spelling. Looking for the
        // character that follows keeps a longer entry that begins with the same text from passing
        // for this one.
        EXPECT_TRUE(help.text.find("\n  " + listed + " ") != std::string::npos ||
                    help.text.find("\n  " + listed + "\n") != std::string::npos ||
                    help.text.find(", " + listed + " ") != std::string::npos)
            << listed << " is not in --help";
        EXPECT_NE(usage.find("[" + listed + "]"), std::string::npos) << listed << " is not in " << usage;
        const std::string eq = row.value_optional ? "[=" : "=";  // ?loop, ?loop=5
        // The comparison with row.page works both ways: an option the page takes must be in its
        // usage, and one it doesn't take must be absent. The ? or & in front is needed because
        // "scale=" alone would also be found inside "&record-scale=".
        EXPECT_EQ(page.find(std::string("?") + row.name + eq) != std::string::npos ||
                      page.find(std::string("&") + row.name + eq) != std::string::npos,
                  row.page)
            << row.name << ": " << page;
    }
    for (const char* part : {"\n  F10          quit now", "\n  PgUp PgDn", "\nExit status:\n", "\nExamples:\n",
                             "--until 1:05 --screenshot", "--until closing --record"})
        EXPECT_NE(help.text.find(part), std::string::npos) << part;
    // The prose wherever its lines break.
    std::string flat;
    // Turns each run of spaces and newlines into one space and drops those at the start, so
    // "quit\n    now" becomes "quit now" and a phrase is found wherever the help wraps it. The
    // casts are needed because std::isspace is undefined for negative values, which a plain char
    // can hold.
    for (char c : help.text)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!flat.empty() && flat.back() != ' '))
            flat += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const char* part : {"a recording that runs goes on with what is shown", "128 + N after signal N",
                             "ending with status 113", "SCENE is one of title, credits,"})
        EXPECT_NE(flat.find(part), std::string::npos) << part;
    // The parser library's jargon is gone.
    for (const char* jargon : {"TEXT", "INT", "[0 - ", ":{"})
        EXPECT_EQ(help.text.find(jargon), std::string::npos) << jargon;
}

} // namespace
