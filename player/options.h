// The options of koopwind, one table for the command line and the page's address:
// each option's name, its value as the help writes it, what it does, whether the
// page takes it, and how its value is checked and stored. The program parses its
// arguments with it; the page turns its query into the same arguments
// (?speed=2&clock=1000 is --speed=2 --clock=1000) and parses them with it too,
// so that a check cannot differ between them. A new option is one more row of
// the table (player/options.cpp), mostly with one of the checks there (a whole
// number in a range, one of some words, a file name, a flag), and the field it
// sets here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/lcd_image.h"
#include "device/reports.h"

namespace dev {
struct player_settings;
}

namespace player {

// Where the LCD is shown, in the order of --display's words.
enum class display_kind { automatic, window, terminal, none };

// How a terminal draws the LCD, in the order of --terminal-graphics's words:
// found by asking the terminal, the kitty graphics protocol, sixel, half blocks
// (braille in a smaller terminal), braille alone.
enum class terminal_graphics { automatic, kitty, sixel, blocks, braille };

// The latest calendar clock that --clock takes, some 34,000 years on: every
// time the device reads from it, and every sum with device time, stays far
// inside 64 bits (the libretro core's savestates hold to it too).
inline constexpr std::int64_t latest_clock = std::int64_t(1) << 40;

// What the options set. A field stays at its default when its option is not given.
struct options {
    bool help = false;                  // --help: print the help and exit
    bool version = false;               // --version: print the version and exit
    display_kind display = display_kind::automatic;
    dev::pace speed = 1.0;              // device seconds per real second; empty: as fast as possible
    std::optional<std::int64_t> clock;  // the calendar clock at start, in seconds
    std::optional<std::uint8_t> key;    // a scripted key press, buffered at start
    bool stats = false;                 // print figures on stderr at the end
    dev::colour_scheme colours = dev::colour_scheme::lcd;  // of the window, recordings, screenshots
    int scale = 0;                      // the window's scale; 0 fits the screen
    int response_ms = 0;                // the window's slow LCD response
    std::string record;                 // record the show here: .gif, .mp4 or .webm
    int record_scale = 0;               // pixels of recording and PNG a pixel of LCD; 0: each
                                        // kind's default (1, a video 10)
    std::string f9_format = "gif";      // what F9 records: gif, mp4 or webm
    std::string screenshot;             // write the display as PNG here at the end
    std::string trace;                  // write the show's trace as JSON Lines here
    std::optional<std::pair<int, int>> explain;  // print the road of this screen pixel and exit
    terminal_graphics graphics = terminal_graphics::automatic;  // how a terminal draws the LCD
    double start_seconds = 0;           // --start: begin at this device time...
    int start_scene = -1;               // ...or at this scene (of show::program)
    double until_seconds = 0;           // --until: end the show at this device time...
    int until_scene = -1;               // ...or at this scene's start
    std::string start, until;           // as given, for messages
    double loop_seconds = 0;            // --loop: > 0, the closing picture stands this long, then again
};

// The player's settings that the options ask for, the same in every host that
// takes them: the calendar clock (`now`, the host's time in seconds, when
// --clock is not given), the pace, where the show starts and where it ends.
dev::player_settings player_settings_of(const options& o, std::int64_t now);

// Who gives the options: the command line names them --speed, the page's
// address speed.
enum class option_source { command_line, page };

// One option as parse_arguments hands it to its row's check: the row, the
// option's name as its source writes it ("--speed", the page's "speed") and
// the value given ("" for a flag).
struct option;
struct option_given {
    const option& row;
    std::string name;
    std::string value;
};

struct option {
    const char* name;          // "speed": --speed, ?speed=
    const char* value;         // the value as the help writes it ("F|max"); "" for a flag.
                               // A value of words alone ("lcd|mono") lists the words taken.
    const char* help;          // what it does, for --help, in the manual page's words
    bool page = false;         // the page takes it too
    char letter = 0;           // a one-letter name as well (-h)
    bool with_explain = false; // has a meaning beside --explain (which plays nothing)
    bool value_optional = false;  // the value may be left out (--loop, --loop=5, --loop 5)
    // Checks the value and stores it in `o`; returns what is wrong with it, in one
    // sentence that begins with the option's name, or nothing.
    std::string (*take)(const option_given& given, options& o) = nullptr;
};

extern const option option_table[];
extern const int option_count;

// Parses `args` (the program's name not among them) into `o`. Returns what is
// wrong with the first option that is wrong, in one sentence, or nothing. An
// option is written --name VALUE or --name=VALUE, each at most once; from the
// page, only the page's options are taken.
std::string parse_arguments(const std::vector<std::string>& args, option_source from, options& o);

// The command line's usage line, wrapped to 80 columns: "usage: koopwind [--speed
// F|max] ...", ending with a newline.
std::string usage_text();

// What the page takes, for the message under a refusal: "The page takes
// ?speed=F|max &clock=SECONDS ..., each at most once, ...".
std::string page_usage_text();

// The options' part of --help: a line an option where it fits in 80 columns.
std::string options_help();

// `text` broken into lines of at most `width` columns at its blanks, the first
// line after `first` (which is put in front of it), the others indented by
// `indent` blanks. Each line ends with a newline.
std::string wrapped(const std::string& first, const std::string& text, std::size_t indent, std::size_t width = 80);

// Of `words`, the one nearest to `typed` when it is near enough to be what was
// meant (a letter or two wrong, missing, extra or swapped; case aside); else "".
std::string nearest(const std::string& typed, const std::vector<std::string>& words);

} // namespace player
