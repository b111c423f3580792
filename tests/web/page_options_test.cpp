// The page's options: its address turned into the command line's arguments and
// parsed by the program's parser. For each value, the page takes what the
// program takes, refuses what it refuses, and reads the same setting; the
// program's other options are refused by the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/linux/options.h"
#include "web/page_options.h"

namespace {

// Keeps ASCII letters, digits, '-' and '.' and writes each other byte as '%' and two hex digits,
// so " 3" becomes "%203" and "+5" becomes "%2B5". Left bare, a '+' would reach the parser as a
// space and a '&' would end the option, and the page would be tested on another value than the
// program.
std::string url_encoded(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: where plain char is signed, 0xC3 would be negative and c >> 4
    // would index before the digits. Here it gives hex[12] and hex[3], "%C3".
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            out += char(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

// One option and one value to try; the name has no dashes, as it serves both for the program's
// flag and for the page's query.
struct option_case {
    const char* name;
    std::string value;
};

// No expected outcome is written down here: the program's parser supplies it for each value. A
// change made alike in both parsers therefore passes, and only the tests of exact values and
// messages below would notice it.
TEST(page_options, take_and_refuse_what_the_command_line_does)
{
    // Many values stand in pairs about a limit: 1e6 and 1000001 for speed, 1099511627776 (2 to the
    // 40th) and one more for clock, 32 and 33 for scale. Others are spellings on which number
    // parsers tend to differ: a sign, a leading space or zero, hex, an exponent, and 1e-400 and
    // 1e400, which lie outside a double's range.
    const std::vector<option_case> cases = {
        {"speed", "1"}, {"speed", "2.5"}, {"speed", "max"}, {"speed", "1e6"}, {"speed", "1000001"},
        {"speed", "0"}, {"speed", "-1"}, {"speed", "fast"}, {"speed", "2x"}, {"speed", "inf"},
        {"speed", "nan"}, {"speed", ""}, {"speed", "0.001"}, {"speed", "0.0009"}, {"speed", " 3"}, {"speed", "1e-400"},
        {"speed", "1e400"}, {"speed", "0x10"},
        {"clock", "0"}, {"clock", "1000"}, {"clock", "1099511627776"}, {"clock", "1099511627777"},
        {"clock", "-1"}, {"clock", "+5"}, {"clock", "0x10"}, {"clock", "010"}, {"clock", " 7"}, {"clock", "12.5"}, {"clock", "soon"}, {"clock", ""},
        {"key", "q"}, {"key", " "}, {"key", "&"}, {"key", "qq"}, {"key", ""}, {"key", "\xc3\xa9"},
        {"colors", "lcd"}, {"colors", "mono"}, {"colors", "LCD"}, {"colors", "green"}, {"colors", ""},
        {"scale", "1"}, {"scale", "32"}, {"scale", "0"}, {"scale", "33"}, {"scale", "2.0"}, {"scale", "08"},
        {"record-scale", "1"}, {"record-scale", "16"}, {"record-scale", "17"}, {"record-scale", "x"},
        {"start", "0"}, {"start", "65.5"}, {"start", "1:05"}, {"start", "1:5"}, {"start", "1:65"}, {"start", "wave"},
        {"start", "Wave"}, {"start", "-3"}, {"start", ""}, {"start", "1e3"},
        {"until", "20"}, {"until", "0"}, {"until", "1:36.5"}, {"until", "closing"}, {"until", ".5"},
        {"until", "wave"}, {"until", "title"}, {"until", "closng"}, {"until", ""},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const std::string flag = std::string("--") + c.name;
        // The program gets flag and value as two arguments, while the page's query turns into the
        // joined form --name=value, so the two forms are compared as well.
        const char* argv[] = {"koopwind", flag.c_str(), c.value.c_str()};
        const koopwind::parsed_options program = koopwind::parse_options(3, argv);
        const web::parsed_page_options page =
            web::parse_page_options(std::string("?") + c.name + "=" + url_encoded(c.value));
        // A disagreement ends the whole test, leaving the later cases untried, because the
        // settings below mean something only when both sides agree.
        ASSERT_EQ(page.ok, program.ok) << page.problem << program.text;
        if (!page.ok) {
            EXPECT_NE(page.problem.find(c.name), std::string::npos) << page.problem;
            continue;
        }
        // Every setting is compared, not just the one given, so a value stored in the wrong field
        // shows up too.
        EXPECT_EQ(page.opts.speed, program.cfg.speed);
        EXPECT_EQ(page.opts.clock, program.cfg.clock);
        EXPECT_EQ(page.opts.key, program.cfg.key);
        EXPECT_EQ(page.opts.colours, program.cfg.colours);
        EXPECT_EQ(page.opts.scale, program.cfg.scale);
        // Both leave the scale to the output (0) when none is given: the page's
        // screenshot then has the scale shown on screen.
        EXPECT_EQ(page.opts.record_scale, program.cfg.record_scale);
        // Times are compared exactly, without a tolerance: both sides must arrive at the same
        // number.
        EXPECT_EQ(page.opts.start_seconds, program.cfg.start_seconds);
        EXPECT_EQ(page.opts.start_scene, program.cfg.start_scene);
        EXPECT_EQ(page.opts.until_seconds, program.cfg.until_seconds);
        EXPECT_EQ(page.opts.until_scene, program.cfg.until_scene);
    }
}

TEST(page_options, the_query_is_the_command_lines_arguments)
{
    // A leading '?' is optional, empty pieces between '&' are dropped, escapes are decoded in the
    // value, '+' is a space, and a bare name gets an '=' with nothing after it.
    const struct {
        const char* query;
        std::vector<std::string> args;
    } rows[] = {
        {"?speed=2&clock=1000", {"--speed=2", "--clock=1000"}},
        {"speed=2", {"--speed=2"}},
        {"?&&colors=mono&", {"--colors=mono"}},
        {"?key=%3D&start=%77ave", {"--key==", "--start=wave"}},
        {"?key=a+b&mono", {"--key=a b", "--mono="}},
        {"", {}},
        {"?", {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(web::query_arguments(r.query), r.args) << r.query;
    // The usage text is compared whole, so a change to its list of options has to be made here
    // too.
    EXPECT_EQ(web::page_usage(),
              "The page takes ?speed=F|max &clock=SECONDS &key=C &colors=lcd|mono &scale=N &record-scale=N "
              "&start=TIME|SCENE &until=TIME|SCENE &loop[=SECONDS], each at most once, as the program's options of the same "
              "names do.");
}

TEST(page_options, read_a_whole_address)
{
    // An empty address is valid and leaves the defaults: speed 1 and no clock.
    const web::parsed_page_options none = web::parse_page_options("");
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.opts.speed, 1.0);
    EXPECT_FALSE(none.opts.clock);

    // The doubled and the trailing '&' must not count as options, and the key's %2B must come out
    // as a plus, unlike the bare '+' further down.
    const web::parsed_page_options all =
        web::parse_page_options("?speed=2&clock=1000&&colors=mono&key=%2B&scale=3&record-scale=4&");
    ASSERT_TRUE(all.ok) << all.problem;
    EXPECT_EQ(all.opts.speed, 2.0);
    EXPECT_EQ(all.opts.clock, 1000);
    EXPECT_EQ(all.opts.colours, dev::colour_scheme::mono);
    EXPECT_EQ(all.opts.key, '+');
    EXPECT_EQ(all.opts.scale, 3);
    EXPECT_EQ(all.opts.record_scale, 4);

    EXPECT_EQ(web::parse_page_options("key=+").opts.key, ' ');  // a form's space
    EXPECT_EQ(web::parse_page_options("key=%").opts.key, '%');  // no escape after it
}

// Messages are compared whole, wording and suggestion included. With two bad options the first in
// the address is reported: scale=99 before speed=fast.
TEST(page_options, refuse_with_a_message_naming_the_fault)
{
    // The queries are C strings, so a zero byte can only be given as %00. Decoded, it makes the
    // value five bytes long and no longer equal to "mono"; the message shows such control bytes as
    // visible \x escapes.
    const struct {
        const char* query;
        const char* message;
    } cases[] = {
        {"?speed=fast", "speed takes a number from 0.001 to 1000000, or max; got 'fast'"},
        {"?speed=1&speed=2", "speed is given more than once"},
        {"?display=window", "the page has no option 'display'"},
        {"?record=show.gif", "the page has no option 'record'"},
        {"?mono", "the page has no option 'mono'"},
        {"?help", "the page has no option 'help'"},
        {"?sped=2", "the page has no option 'sped'; did you mean 'speed'?"},
        {"?recordscale=2", "the page has no option 'recordscale'; did you mean 'record-scale'?"},
        {"?--speed=2", "the page has no option '--speed'; did you mean 'speed'?"},
        {"?colors", "colors takes lcd or mono; got ''"},
        {"?colors=mnoo", "colors takes lcd or mono; got 'mnoo'; did you mean 'mono'?"},
        {"?clock=%2D5", "clock takes a whole number from 0 to 1099511627776; got '-5'"},
        {"?scale=99&speed=fast", "scale takes a whole number from 1 to 32; got '99'"},
        {"?start=30&until=20", "until 20 does not come after start 30"},
        {"?start=photo&until=wave", "until wave does not come after start photo"},
        {"?until=later", "until takes a device time in seconds (65, 65.5) or minutes and seconds (1:05), or a "
                         "scene: title, credits, flash, fans, honeycomb, wave, maze, ones, photo, closing; got 'later'"},
        {"?until=0", "until takes a device time after the show's start at 0; got '0'"},
        {"?key", "key takes a single-byte character; got ''"},
        {"?key=%C3%A9", "key takes a single-byte character; got '\u00e9', which is 2 bytes"},
        {"?colors=mono%00", "colors takes lcd or mono; got 'mono\\x00'; did you mean 'mono'?"},
        {"?colors=%1B[31m", "colors takes lcd or mono; got '\\x1b[31m'"},
    };
    // Nothing here stops the loop, so one run lists every row that fails.
    for (const auto& c : cases) {
        const web::parsed_page_options r = web::parse_page_options(c.query);
        EXPECT_FALSE(r.ok) << c.query;
        EXPECT_EQ(r.problem, c.message) << c.query;
    }
}

} // namespace
