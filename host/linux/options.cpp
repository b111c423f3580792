/*
 * Turns the command line into a parsed_options that the caller acts on: text to print and exit
 * with, an error, or a config ready for the session. Arguments are parsed first, then help and
 * version are answered, and only then are the output names completed and the F9 format resolved.
 * The help text is put together from the player's option and key tables plus the exit statuses and
 * examples written here.
 */
#include "host/linux/options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/record/output_checks.h"
#include "host/record/output_kinds.h"
#include "player/keys.h"
#include "player/options.h"

namespace koopwind {

using player::option_source;
using player::options_help;
using player::usage_text;
using player::wrapped;

// What --help ends with: the player's keys, the exit statuses and examples.
static std::string help_footer()
{
    std::string s = "\nKeys while the show plays (window, terminal and page alike):\n";
    // The features set here tell key_lines() what this host offers, so the list of keys comes from
    // the player's own table and not from a copy.
    player::host_features features;
    features.fullscreen = features.recording = features.exit_status = true;
    features.study = true;
    for (player::key_line l : player::key_lines(features)) {
        // rfind with position 0 is a prefix test: it is true only for key names that begin with
        // F11 or F2.
        const bool only_there = l.keys.rfind("F11", 0) == 0 || l.keys.rfind("F2", 0) == 0;
        // Pads the names to a column of 13, and a longer name still gets one space before its
        // description: 2 characters become 13, 15 become 16.
        l.keys.resize(std::max<std::size_t>(13, l.keys.size() + 1), ' ');
        s += "  " + l.keys + l.what + (only_there ? " (window, page)" : "") + "\n";
    }
    s += wrapped("  Ctrl-C       ", "quit in the terminal (status 130); closing the window quits (status 4)", 15);
    s += wrapped("  ", "A seek plays the show again silently up to where it goes; a recording that runs goes on "
                       "with what is shown, so that its time never jumps back.", 2);
    s += "\nKeys in the study of the show (F2 in the window; the page has buttons too):\n";
    for (player::key_line l : player::study_key_lines()) {
        l.keys.resize(13, ' ');
        s += "  " + l.keys + l.what + "\n";
    }
    s += "\nExit status:\n";
    s += wrapped("  ", "the character code of the key that ended the show's final key wait (q: 113); 0 when "
                       "--until ended it; 1 an error while playing; 2 a bad option or a display, recording or "
                       "screenshot that cannot be had; 3 no key can ever come (headless, standard input at its "
                       "end, no --key); 4 quit with F10 or the window closed; 5 the connection to the display "
                       "server broke; 128 + N after signal N (130 for Ctrl-C). Every byte is a key, so Ctrl+A to "
                       "Ctrl+E end the show with 1 to 5 as well; --stats then says which it was.", 2);
    s += "\nExamples:\n";
    const struct {
        const char* command;
        const char* what;
    } examples[] = {
        {"koopwind", "play in a window, or in this terminal"},
        {"koopwind --display terminal --start wave", "the terminal, from the wave"},
        {"koopwind --display none --speed max --until closing --record show.gif", "record the whole show in a moment"},
        {"koopwind --display none --speed max --until 1:05 --screenshot at-65s.png", "a still of device time 1:05"},
        {"koopwind --display none --speed max --key q", "the whole show headless, ending with status 113"},
    };
    for (const auto& e : examples)
        s += std::string("  ") + e.command + "\n      " + e.what + "\n";
    return s;
}

static std::string help_text()
{
    return wrapped("", "koopwind plays Koopwind mobiledemo, the graphics show of a pocket device with a "
                       "128 x 64 LCD, on a stand-in for the device.", 0) +
           "\nUsage: koopwind [OPTION]...\n\nOptions:\n" + options_help() + help_footer();
}

// A problem in the arguments outranks --help and --version, and those two outrank any problem with
// the output names. The caller must look at `help` and `ok` before it uses `cfg`, which may be
// only partly filled after an error.
parsed_options parse_options(int argc, const char* const* argv)
{
    parsed_options out;
    // A reference into the result, so whatever the parser sets is already in what is returned.
    config& cfg = out.cfg;
    // Skips the program's name; the min keeps the range valid when argc is 0, where both ends are
    // then argv itself.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    std::string problem = parse_arguments(args, option_source::command_line, cfg);
    if (problem.empty() && cfg.help) {
        out.help = true;
        out.text = help_text();
        return out;
    }
    if (problem.empty() && cfg.version) {
        // The version is the one the build's project() sets (cmake/install.cmake).
        out.help = true;
        // Shares the `help` flag with --help so that the caller prints both the same way;
        // cfg.version stays set and tells them apart in its error message.
        out.text = std::string("koopwind ") + KOOPWIND_VERSION + "\n";
        return out;
    }
    // Skipped after a parse error, so the first problem found is the one reported.
    if (problem.empty())
        problem = complete_output_names(cfg.record, cfg.screenshot);
    if (!problem.empty()) {
        out.ok = false;
        out.text = "koopwind: " + problem + "\n" + usage_text();
        return out;
    }
    // Finds the output kind for the F9 format's name. The extension is compared without its first
    // character, so \".gif\" would match \"gif\", and formats that are not recordings are passed
    // over. With no match f9_kind keeps the value it had.
    for (const output_format& f : output_formats)
        if (f.use == output_use::recording && cfg.f9_format == f.extension + 1)
            cfg.f9_kind = f.kind;
    return out;
}

} // namespace koopwind
