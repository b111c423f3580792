// The Linux host's signals. The handlers only note what arrived and write a byte
// to a pipe that every wait of the host watches, so that no signal is slept
// through; the session acts on the notes in ordinary code after the wait.
#pragma once

#include <string>

namespace koopwind::signals {

// Installs the handlers and makes the pipe (once). Caught: every signal whose
// default ends the process (bar the program's own faults), SIGTSTP and SIGWINCH;
// one that was ignored when the process started stays ignored. Throws
// host_error when the pipe cannot be made.
void catch_all();

// The read end of the pipe: readable when a signal arrived. Waits add it to what
// they watch and call drain() when it was readable.
int fd();
void drain();

// A second pipe, readable once a signal asked the process to end, for a watcher
// outside the waits (the window's, while an X call may be blocked). The waits
// neither watch nor drain it.
int ending_fd();

// The first signal that asked the process to end (0: none yet).
int ending();

// Whether Ctrl-Z (SIGTSTP) or a resize of the terminal (SIGWINCH) arrived since
// the last call; each clears its note.
bool take_stop();
bool take_resize();

// Stops the process as the shell expects of Ctrl-Z and returns once it continues.
void stop_for_the_shell();

// Ends the process with the signal's default action, as the shell expects to
// see, after everything has been given back.
[[noreturn]] void end_by(int sig);

// The signal's name as the shell's kill knows it: SIGTERM, SIGQUIT, ...
std::string name(int sig);

} // namespace koopwind::signals
