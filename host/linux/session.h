// The Linux host's session: sets the device up as the options ask, drives the
// chosen presenter and the recordings through the device's host interface, and
// hands everything back on every way out. Called by host/linux/main.cpp and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/lcd_image.h"
#include "host/common/errors.h"
#include "host/record/output_kinds.h"
#include "player/options.h"

namespace koopwind {

// The options (player/options.h) and what the host adds to them.
struct config : player::options {
    bool keys_from_stdin = true;             // headless: read keys from standard input
    output_kind f9_kind = output_kind::gif;  // what F9 records, from --f9-format
};

// Powers the device on: blank display, cursor at the top-left cell, device time 0,
// the presenter chosen, signals caught. Throws host_error when the presenter
// cannot be had or an output path cannot be written.
void start(const config& cfg);

// Ends the session: presents the final display, gives the terminal or window
// back, finishes the recordings and, after a normal end, writes the screenshot
// and the figures of --stats. `interrupted`: a signal or a closed window ended the
// show early. Never throws: returns `status`, or exit_error when something that
// was asked for could not be done. Safe to call twice.
int finish(int status, bool interrupted);

// --explain: traces the show with the calendar clock of `cfg` and prints, on
// standard output, how the screen pixel came to be at --until's moment. Returns
// the exit status (2 for a moment past the show's end).
int explain(const config& cfg);

// Plays the show on the started session and ends the session on every way out; returns the exit status: the key's code after a
// normal end, or one of the statuses of host/common/errors.h. After a signal the
// process ends by that signal instead. What went wrong is said on stderr once
// the terminal is given back, so that it can be read.
int play();

} // namespace koopwind
