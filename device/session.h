// The stand-in's lifecycle: set the device up as the options ask, hand it back
// on every way out. Called by the process's main (app/main.cpp) and by the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "device/lcd_image.h"

namespace dev {

enum class display_kind { automatic, terminal, window, none };

struct config {
    display_kind display = display_kind::automatic;
    double speed = 1.0;        // device seconds per real second
    bool speed_max = false;    // run as fast as the host can, never waiting
    std::optional<std::int64_t> clock;  // the calendar clock at start, in seconds
    std::optional<std::uint8_t> key;    // a scripted key press, buffered at start
    bool keys_from_stdin = true;        // headless: read keys from standard input
    bool stats = false;                 // print figures on stderr at the end
    colour_scheme colours = colour_scheme::lcd;  // of the window, recordings, screenshots
    int scale = 0;                      // the window's scale; 0 fits the screen
    int response_ms = 0;                // the window's slow LCD response
    std::string record;                 // record the show as a GIF here
    int record_scale = 1;               // pixels of GIF and PNG a pixel of LCD
    std::string screenshot;             // write the display as PNG here at the end
};

// What the session could not do, for a clear message and a status.
struct device_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Raised by `getch` when no key can ever come (headless, standard input at its
// end, no scripted key). The process exits with `exit_no_key`.
struct no_key_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr int exit_error = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_no_key = 3;
inline constexpr int exit_window_closed = 4;

// Powers the device on: blank display, cursor at the top-left cell, device time 0,
// the presenter chosen, signals caught. Throws device_error when the presenter
// cannot be had.
void start(const config& cfg);

// Presents the final display and gives the terminal back. Safe to call twice.
void finish();

// Called from the pacing when a signal arrived: gives everything back, says what
// happened and ends the process with the shell's status for that signal.
void handle_signals();

// The flags that the signal handlers set: the first ending signal that arrived,
// and whether the terminal's window changed size since a presenter last looked.
extern volatile int pending_signal;
extern volatile int window_resized;
// Set by the window presenter when its window was closed: the show ends at once.
extern volatile int window_close_requested;

// Figures for --stats, printed on stderr by finish().
void print_stats();

} // namespace dev
