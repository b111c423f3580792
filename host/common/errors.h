// What the Linux host could not do, and the exit statuses of koopwind.
#pragma once

#include <stdexcept>

namespace koopwind {

// Something the host could not do (open a terminal or window, write a file), for a
// clear message and a status.
struct host_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that could not be written while the program ran (a full disk): the
// options were sound, so the status is exit_error, not exit_usage.
struct output_error : host_error {
    using host_error::host_error;
};

// After a normal end the status is the character code of the key that ended the
// show (0 when --until ended it); these are the others. Every byte is a key code,
// so a key can give any of these too (Ctrl+D gives 4).
inline constexpr int exit_error = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_no_key = 3;
// The person quit before the show's end: F10, or the window was closed.
inline constexpr int exit_quit = 4;
inline constexpr int exit_display_lost = 5;  // the connection to the display server broke
// After a signal: 128 + the signal's number, as the shell reports it.

} // namespace koopwind
