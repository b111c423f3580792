#include "host/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <algorithm>
#include <cmath>

#include "host/output_kinds.h"

namespace dev {

static constexpr double fastest_speed = 1e6;
// A thousandth: the show then lasts a day of real time, and every deadline of
// the pacing stays far inside its arithmetic.
static constexpr double slowest_speed = 1e-3;

static const char* const usage_line =
    "usage: koopwind [--speed F|max] [--display auto|window|terminal|none] [--clock SECONDS]\n"
    "                [--key C] [--colors lcd|mono] [--scale N] [--response MS]\n"
    "                [--record FILE.gif] [--record-scale N] [--screenshot FILE.png] [--stats]\n";

// "max", or a positive number of device seconds a real second, up to a million.
static std::string check_speed(const std::string& s, config& cfg)
{
    if (s == "max") {
        cfg.speed_max = true;
        return {};
    }
    // A plain decimal number: std::stod alone would also take leading blanks and
    // hexadecimal ("0x10" as 16), which nobody means by a speed.
    std::size_t used = 0;
    double v = 0;
    const bool decimal = !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') &&
                         s.find_first_not_of("0123456789.eE+-") == std::string::npos;
    try {
        if (decimal)
            v = std::stod(s, &used);
    } catch (const std::exception&) {
        used = 0;
    }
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
    config& cfg = out.cfg;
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
    app.add_option("--record", cfg.record, "record the show as a GIF at the device's pace")
        ->check(file_name)
        ->type_name("FILE.gif");
    app.add_option("--record-scale", cfg.record_scale, "pixels of GIF and screenshot a pixel of LCD (default 1)")
        ->transform(decimal_digits)
        ->check(CLI::Range(1, 16));
    app.add_option("--screenshot", cfg.screenshot, "write the display as PNG when the show ends")
        ->check(file_name)
        ->type_name("FILE.png");
    app.add_flag("--stats", cfg.stats, "print device time, wall time, frames and bytes on stderr "
                                       "at the end");

    app.footer("Exit status: the character code of the key that ended the show; 1 an error, 2 a bad option\n"
               "or an output or display that cannot be had, 3 no key can come, 4 the window was closed,\n"
               "5 the connection to the display server broke, 128+N after signal N (130 Ctrl-C).\n"
               "Every byte is a key, so Ctrl+A to Ctrl+E end the show with 1 to 5 as well; --stats\n"
               "then says which it was.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out.help = true;
        out.text = app.help();
        return out;
    } catch (const CLI::CallForVersion& e) {
        out.help = true;
        out.text = std::string(e.what()) + "\n";
        return out;
    } catch (const CLI::ParseError& e) {
        out.ok = false;
        out.text = std::string("koopwind: ") + e.what() + "\n" + usage_line;
        return out;
    }

    std::string problem = check_speed(speed, cfg);
    if (problem.empty() && clock_opt->count())
        cfg.clock = clock;
    if (problem.empty() && app.count("--key")) {
        if (key.size() != 1)
            problem = "--key takes exactly one character; got '" + key + "'";
        else
            cfg.key = std::uint8_t(key[0]);
    }
    if (problem.empty() && !cfg.record.empty())
        output_format_for(cfg.record, output_use::recording, problem);
    if (problem.empty() && !cfg.screenshot.empty())
        output_format_for(cfg.screenshot, output_use::screenshot, problem);
    if (!problem.empty()) {
        out.ok = false;
        out.text = "koopwind: " + problem + "\n" + usage_line;
        return out;
    }
    cfg.display = display == "terminal" ? display_kind::terminal
                  : display == "window" ? display_kind::window
                  : display == "none"   ? display_kind::none
                                        : display_kind::automatic;
    cfg.colours = colours == "mono" ? colour_scheme::mono : colour_scheme::lcd;
    return out;
}

} // namespace dev
