/*
 * Turns the command line into a config, or into a text to show instead. parse_options declares the
 * options to the CLI11 parser, which writes some values straight into the result and leaves others
 * in local strings that are checked and converted after parsing. A parse failure goes through
 * plain_words, while the later checks fill one problem string; both kinds of refusal end with ok
 * set to false and the usage line under the message. Nothing is printed here: the text goes back
 * to the caller. The order of the later checks matters, because --until is compared with what
 * --start has already stored.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <algorithm>
#include <cmath>

#include "device/player.h"
#include "host/errors.h"
#include "host/output_kinds.h"

namespace dev {

// Both limits are themselves accepted. The refusal in check_speed and the help of --speed spell
// the same numbers out as text, so a change here has to be made there too.
static constexpr double fastest_speed = 1e6;
// A thousandth: the show then lasts a day of real time, and every deadline of
// the pacing stays far inside its arithmetic.
static constexpr double slowest_speed = 1e-3;

// Written by hand and not derived from the add_option calls below, so a new or changed option has
// to be entered here as well.
static const char* const usage_line =
    "usage: koopwind [--speed F|max] [--display auto|window|terminal|none] [--clock SECONDS]\n"
    "                [--key C] [--colors lcd|mono] [--scale N] [--response MS]\n"
    "                [--record FILE.gif|.mp4|.webm] [--record-scale N] [--f9-format gif|mp4|webm]\n"
    "                [--screenshot FILE.png] [--stats] [--start TIME|SCENE] [--until TIME]\n"
    "                [--version] [--help]\n";

// The parser library's messages in plain words: which option, and what it wants.
static std::string plain_words(const CLI::ParseError& e)
{
    // The tests below pick the library's message apart by its wording, so they depend on its exact
    // phrases. A text that none of them recognises is returned unchanged at the end.
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const std::size_t colon = what.find(": ");
        const std::string extra = colon == std::string::npos ? what : what.substr(colon + 2);
        // Only the first character decides: --bogus is reported as an unknown option, a bare word
        // such as wave as a stray argument.
        if (!extra.empty() && extra[0] == '-')
            return extra + " is no option of koopwind (--help lists them)";
        return "koopwind takes only options, not '" + extra + "' (--help lists them)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        // "--speed: At Most 1 required but received 2": the option given twice.
        const std::size_t colon = what.find(':');
        if (what.find("At Most") != std::string::npos)
            return what.substr(0, colon) + " is given more than once; give it once";
        // Every other mismatch in the number of values is reported as a missing one. Without a
        // colon, substr(0, npos) simply keeps the whole message.
        return what.substr(0, colon) + " needs a value";
    }
    if (const std::size_t v = what.find(": Value "); v != std::string::npos) {
        // "--scale: Value 99 not in range 1 to 32"
        const std::string option = what.substr(0, v), rest = what.substr(v + 8);
        // For the message above, option is "--scale" and rest is "99 not in range 1 to 32", which
        // gives "--scale takes a whole number from 1 to 32; got '99'". The offsets 8 and 14 are
        // the lengths of the two phrases searched for.
        const std::size_t sp = rest.find(" not in range ");
        if (sp != std::string::npos)
            return option + " takes a whole number from " + rest.substr(sp + 14) + "; got '" + rest.substr(0, sp) + "'";
    }
    if (const std::size_t n = what.find(" not in {"); n != std::string::npos) {
        // "--display: window95 not in {auto,window,terminal,none}"
        const std::size_t colon = what.find(": ");
        // Drops the 9 characters of " not in {" and then the closing brace, and turns commas into
        // bars, so the choices read auto|window|terminal|none as they do in the usage line.
        std::string set = what.substr(n + 9);
        if (!set.empty() && set.back() == '}')
            set.pop_back();
        for (char& c : set)
            if (c == ',')
                c = '|';
        // The colon has to come before the phrase, since the typed value is cut out from between
        // the two; here that is window95.
        if (colon != std::string::npos && colon < n)
            return what.substr(0, colon) + " takes one of " + set + "; got '" + what.substr(colon + 2, n - colon - 2) + "'";
    }
    return what;
}

// What --help ends with: the player's keys, the exit statuses and examples.
static std::string help_footer()
{
    // The key list comes from the player's own table, so it follows changes there. The statuses
    // and examples further down are plain text and have to be kept in step by hand.
    std::string s = "\nKeys while the show plays (window, terminal and page alike):\n";
    for (int i = 0; i < player_key_count; i++) {
        std::string k = player_keys[i].keys;
        // Pads the key names to a column of 13 characters; a longer name would be cut off.
        k.resize(13, ' ');
        s += "  " + k + player_keys[i].what + "\n";
    }
    s += "  Ctrl-C       quit in the terminal (status 130); closing the window quits (status 4)\n"
         "  A seek plays the show again silently up to where it goes; a recording that\n"
         "  runs goes on with what is shown, so that its time never jumps back.\n"
         "\nExit status:\n"
         "  the character code of the key that ended the show's final key wait (q: 113);\n"
         "  0 when --until ended it; 1 an error while playing; 2 a bad option or a display,\n"
         "  recording or screenshot that cannot be had; 3 no key can ever come (headless,\n"
         "  standard input at its end, no --key); 4 quit with F10 or the window closed;\n"
         "  5 the connection to the display server broke; 128 + N after signal N (130 for\n"
         "  Ctrl-C). Every byte is a key, so Ctrl+A to Ctrl+E end the show with 1 to 5 as\n"
         "  well; --stats then says which it was.\n"
         "\nExamples:\n"
         "  koopwind                                   play in a window, or in this terminal\n"
         "  koopwind --display terminal --start wave   the terminal, from the wave\n"
         "  koopwind --display none --speed max --key q --record show.gif\n"
         "                                             record the whole show in a moment\n"
         "  koopwind --display none --speed max --until 1:05 --screenshot at-65s.png\n"
         "                                             a still of device time 1:05\n";
    return s;
}

// "max", or a positive number of device seconds a real second, up to a million.
static std::string check_speed(const std::string& s, config& cfg)
{
    // cfg.speed is left as it was in this case; speed_max alone carries the choice.
    if (s == "max") {
        cfg.speed_max = true;
        return {};
    }
    // A plain decimal number: std::stod alone would also take leading blanks and
    // hexadecimal ("0x10" as 16), which nobody means by a speed.
    std::size_t used = 0;
    double v = 0;
    // Lets through only characters a decimal number can have, which also keeps out "inf" and
    // "nan". Text such as "1-2" still passes and is caught by the length test below.
    const bool decimal = !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') &&
                         s.find_first_not_of("0123456789.eE+-") == std::string::npos;
    try {
        if (decimal)
            v = std::stod(s, &used);
    } catch (const std::exception&) {
        // std::stod throws for "." and for "1e999"; zero characters used then fails the length
        // test, as neither text is empty.
        used = 0;
    }
    // The whole text must have been read: "1-2" stops after one character of three. An empty text
    // passes that test with 0 equal to 0, but v is still 0 and falls below the slowest speed.
    if (used != s.size() || !std::isfinite(v) || v < slowest_speed || v > fastest_speed)
        return "--speed takes a number from 0.001 to 1000000, or max; got '" + s + "'";
    cfg.speed = v;
    return {};
}

// One rule for values: numbers are written in decimal digits only (no sign, no
// blanks, no 0x, no leading zero read as octal), and a file name is never empty,
// never "-" (standard output is not written to) and never something that looks
// like an option, which is what a forgotten value leaves in its place.
static const CLI::Validator decimal_digits(
    [](std::string& v) -> std::string {
        if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
            return "takes a whole number in decimal digits; got '" + v + "'";
        // Read as decimal further on: 010 is ten, not eight.
        v.erase(0, std::min(v.find_first_not_of('0'), v.size() - 1));
        return {};
    },
    "", "decimal");

static const CLI::Validator file_name(
    [](std::string& v) -> std::string {
        // Has to come first, because the last test reads v[0].
        if (v.empty())
            return "needs a file name";
        if (v == "-")
            return "cannot write to standard output; name a file (./- for a file named -)";
        if (v[0] == '-')
            return "needs a file name, and '" + v + "' looks like an option (write ./" + v + " for such a file)";
        return {};
    },
    "", "file name");

parsed_options parse_options(int argc, const char* const* argv)
{
    parsed_options out;
    // A reference into the result, so options bound to cfg fields write directly into what is
    // returned, and an option not given leaves its field at the default.
    config& cfg = out.cfg;
    // These need a conversion of their own after parsing. The default speed "1" goes through
    // check_speed like a typed one.
    std::string speed = "1", display = "auto", key;
    std::int64_t clock = 0;

    CLI::App app{"Koopwind mobiledemo: the pocket-device graphics show, played by a stand-in "
                 "for the device.",
                 "koopwind"};
    // The version is the one the build's project() sets (cmake/install.cmake).
    app.set_version_flag("--version", std::string("koopwind ") + KOOPWIND_VERSION, "print the version and exit");
    app.add_option("--speed", speed,
                   "device seconds a real second, from 0.001 to 1000000: 1 plays at the device's "
                   "pace; max runs as fast as the host can")
        ->type_name("F|max");
    app.add_option("--display", display,
                   "where the LCD is shown: window, terminal, none (headless), or auto (a window "
                   "when a display server is reachable, else the terminal)")
        ->check(CLI::IsMember({"auto", "window", "terminal", "none"}));
    // The handle is kept so that count() can tell later whether the option was given; 0 is a valid
    // clock and cannot stand for "absent". The 64-bit type is needed for the upper bound, as 1 <<
    // 40 does not fit an int.
    auto* clock_opt = app.add_option("--clock", clock,
                                     "the device's calendar clock at start, in seconds since "
                                     "1970; the same clock draws the same random line fans")
                          ->transform(decimal_digits)
                          ->check(CLI::Range(std::int64_t(0), std::int64_t(1) << 40));
    app.add_option("--key", key, "a key pressed at the start, ending the final key wait at once");
    std::string colours = "lcd";
    app.add_option("--colors", colours, "the LCD's grey-green and dark pixels, or mono: black on white")
        ->check(CLI::IsMember({"lcd", "mono"}));
    app.add_option("--scale", cfg.scale, "screen pixels a pixel of LCD in the window (default: fits the screen)")
        ->transform(decimal_digits)
        ->check(CLI::Range(1, 32));
    app.add_option("--response", cfg.response_ms,
                   "the LCD's slow response in the window: pixels darken and fade over MS milliseconds")
        ->transform(decimal_digits)
        ->check(CLI::Range(0, 5000))
        ->type_name("MS");
    app.add_option("--record", cfg.record,
                   "record the show at the device's pace, whatever --speed is; the extension chooses: "
                   ".gif, .mp4 (H.264) or .webm (VP9), 60 frames a second")
        ->check(file_name)
        ->type_name("FILE");
    app.add_option("--record-scale", cfg.record_scale,
                   "pixels of recording and screenshot a pixel of LCD (default: 1 for GIF and PNG, "
                   "10 for video, 1280 x 640)")
        ->transform(decimal_digits)
        ->check(CLI::Range(1, 16));
    std::string f9_format = "gif";
    app.add_option("--f9-format", f9_format, "what F9 records (default gif)")
        ->check(CLI::IsMember({"gif", "mp4", "webm"}));
    app.add_option("--screenshot", cfg.screenshot, "write the display as PNG when the show ends")
        ->check(file_name)
        ->type_name("FILE.png");
    app.add_flag("--stats", cfg.stats, "print device time, wall time, frames and bytes on stderr "
                                       "at the end");
    std::string start, until;
    app.add_option("--start", start,
                   "begin at a device time (seconds, or m:ss) or at a scene: " + scene_names())
        ->type_name("TIME|SCENE");
    app.add_option("--until", until, "end the show at a device time (with --screenshot: a still of that moment)")
        ->type_name("TIME");
    app.footer(help_footer());

    // The library reports --help and --version by throwing too. Both types derive from ParseError,
    // so their handlers must stand before the general one, or a request for help would come out as
    // an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out.help = true;
        out.text = app.help();
        return out;
    } catch (const CLI::CallForVersion& e) {
        // The help flag covers the version as well: it marks a text that was asked for, as opposed
        // to a refusal.
        out.help = true;
        out.text = std::string(e.what()) + "\n";
        return out;
    } catch (const CLI::ParseError& e) {
        out.ok = false;
        out.text = "koopwind: " + plain_words(e) + "\n" + usage_line;
        return out;
    }

    // From here on the first problem found wins: each later check runs only while the string is
    // still empty.
    std::string problem = check_speed(speed, cfg);
    if (problem.empty() && clock_opt->count())
        cfg.clock = clock;
    if (problem.empty() && app.count("--key")) {
        // Counts bytes, so a character that takes two bytes in UTF-8 is refused, and so is an
        // empty value. The cast below keeps a byte above 127 positive.
        if (key.size() != 1)
            problem = "--key takes exactly one character; got '" + key + "'";
        else
            cfg.key = std::uint8_t(key[0]);
    }
    if (problem.empty() && app.count("--start")) {
        // A scene name is tried first, and only a negative index leads to reading the text as a
        // time. The sign of start_scene also tells the --until check which of the two was given.
        cfg.start_scene = scene_index(start);
        if (cfg.start_scene < 0 && !parse_device_time(start, cfg.start_seconds))
            problem = device_time_problem("--start", start, true);
    }
    if (problem.empty() && app.count("--until")) {
        if (!parse_device_time(until, cfg.until_seconds))
            problem = device_time_problem("--until", until, false);
        else if (cfg.until_seconds <= 0)
            problem = "--until takes a device time after the show's start at 0; got '" + until + "'";
        else if (cfg.start_scene < 0 && cfg.until_seconds <= cfg.start_seconds)
            problem = "--until " + until + " does not come after --start " + start;
    }
    // Called for its check alone: a refusal arrives through problem and the returned format is not
    // used. An empty path means the option was not given, because the file_name validator turns
    // empty values away.
    if (problem.empty() && !cfg.record.empty())
        output_format_for(cfg.record, output_use::recording, problem);
    if (problem.empty() && !cfg.screenshot.empty())
        output_format_for(cfg.screenshot, output_use::screenshot, problem);
    if (!problem.empty()) {
        out.ok = false;
        out.text = "koopwind: " + problem + "\n" + usage_line;
        return out;
    }
    // IsMember has already limited the words, so the last branch of each choice below stands for
    // exactly one remaining value: auto, lcd and gif.
    cfg.display = display == "terminal" ? display_kind::terminal
                  : display == "window" ? display_kind::window
                  : display == "none"   ? display_kind::none
                                        : display_kind::automatic;
    cfg.colours = colours == "mono" ? colour_scheme::mono : colour_scheme::lcd;
    cfg.f9_kind = f9_format == "mp4" ? output_kind::mp4 : f9_format == "webm" ? output_kind::webm : output_kind::gif;
    return out;
}

} // namespace dev
