/*
 * Turns the command line into a config, or into text to show in its place. The parser first fills
 * local variables, apart from the stats flag, which it writes straight into the config. Speed,
 * clock and key are then checked in that order, and display is copied last. The first problem
 * found ends the work with ok set to false and a message followed by the usage lines. Nothing is
 * printed here.
 */
#include "device/options.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace dev {

static constexpr double fastest_speed = 1e6;

static const char* const usage_line =
    "usage: koopwind [--speed F|max] [--display auto|terminal|none] [--clock SECONDS]\n"
    "                [--key C] [--stats]\n";

// "max", or a positive number of device seconds a real second, up to a million.
static std::string check_speed(const std::string& s, config& cfg)
{
    if (s == "max") {
        cfg.speed_max = true;
        return {};
    }
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(s, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole string must be consumed: "2x" stops after one of its two characters and is
    // refused. An empty string passes that test with 0 == 0 but fails on v <= 0. std::stod also
    // reads "inf" and "nan", which isfinite turns away.
    if (used != s.size() || !std::isfinite(v) || v <= 0 || v > fastest_speed)
        return "--speed takes a number above 0 and at most 1000000, or max; got '" + s + "'";
    cfg.speed = v;
    return {};
}

parsed_options parse_options(int argc, const char* const* argv)
{
    parsed_options out;
    config& cfg = out.cfg;
    std::string speed = "1", display = "auto", key;
    std::int64_t clock = 0;

    CLI::App app{"Koopwind mobiledemo: the pocket-device graphics show, played by a stand-in "
                 "for the device.",
                 "koopwind"};
    app.add_option("--speed", speed,
                   "device seconds a real second: 1 plays at the device's pace; max runs as "
                   "fast as the host can")
        ->type_name("F|max");
    app.add_option("--display", display, "where the LCD is shown: terminal, none (headless), "
                                         "or auto (the terminal when standard output is one)")
        ->check(CLI::IsMember({"auto", "terminal", "none"}));
    auto* clock_opt = app.add_option("--clock", clock,
                                     "the device's calendar clock at start, in seconds since "
                                     "1970; the same clock draws the same random line fans")
                          ->check(CLI::Range(std::int64_t(0), std::int64_t(1) << 40));
    app.add_option("--key", key, "a key pressed at the start, ending the final key wait at once");
    app.add_flag("--stats", cfg.stats, "print device time, wall time, frames and bytes on stderr "
                                       "at the end");

    // Help arrives as an exception too, and its type derives from ParseError, so it must be caught
    // first or it would be reported as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out.help = true;
        out.text = app.help();
        return out;
    } catch (const CLI::ParseError& e) {
        out.ok = false;
        out.text = std::string("koopwind: ") + e.what() + "\n" + usage_line;
        return out;
    }

    std::string problem = check_speed(speed, cfg);
    // The count tells an explicit --clock 0 from no option at all, which leaves cfg.clock
    // untouched.
    if (problem.empty() && clock_opt->count())
        cfg.clock = clock;
    // Asking for the count rather than testing for an empty key lets --key "" be refused. Size is
    // in bytes, so a two-byte UTF-8 letter is refused as well.
    if (problem.empty() && app.count("--key")) {
        if (key.size() != 1)
            problem = "--key takes exactly one character; got '" + key + "'";
        else
            cfg.key = std::uint8_t(key[0]);
    }
    if (!problem.empty()) {
        out.ok = false;
        out.text = "koopwind: " + problem + "\n" + usage_line;
        return out;
    }
    // IsMember has already limited the words to three, so the last branch can only be "auto".
    cfg.display = display == "terminal" ? display_kind::terminal
                  : display == "none"   ? display_kind::none
                                        : display_kind::automatic;
    return out;
}

} // namespace dev
