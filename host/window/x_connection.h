// The window's X connection, apart from what SDL does with it: asking an X
// server whether it answers before SDL connects (Xlib waits for one without
// limit, deaf to signals), Xlib's handlers of an error and of a broken
// connection, and a thread that acts on a signal while an X call holds the main
// thread. One window at a time.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <thread>

namespace koopwind::x11 {

// How long an X server has to answer before it counts as gone.
inline constexpr int answer_ms = 3000;

// Asks the X server that `display` names (DISPLAY: on this machine, or over TCP
// as ssh -X gives it) the X protocol's first question on a connection of its
// own, within answer_ms in all and watching the signals. Returns what is wrong,
// to follow "the X server of DISPLAY ...": "does not answer (3 s)", "was still
// being asked when SIGTERM came", ...; or "" when it answered, when nothing
// listens there or the name is unknown (SDL says those itself, at once).
std::string server_silence(const std::string& display);

// Marks the time that the main thread spends in SDL's X calls, where one may
// block. Nested, the outermost counts.
class inside {
public:
    inside();
    ~inside();
    inside(const inside&) = delete;
    inside& operator=(const inside&) = delete;

private:
    bool outer;
};

// Before SDL connects: `lost` is called, never to return, when the window or
// the connection is lost (see window_options::lost).
void begin(void (*lost)(const std::string& why));

// Before SDL connects and once it has: X errors come to our handler, never to
// Xlib's, which prints them raw and calls exit().
void handle_errors();

// Once the window is there: its connection and window, for the handlers and the
// watcher; a broken connection comes to our handler.
void take(Display* d, Window w);

// Another program destroyed the window (its DestroyNotify, or an error that
// named it): nothing more can be shown.
void destroyed(Window w);
bool window_gone();

// Whether the window or the connection is lost: nothing more is asked of them.
bool gone();

// Ends the process through `lost`: the window was destroyed by another program.
[[noreturn]] void lose_window();

// After the window was closed.
void end();

// Watches the connection from a thread of its own, for what the main thread
// cannot do while an X call holds it. It acts only when a signal asked the
// process to end, or when closing the window takes longer than answer_ms:
// - while SDL connects (its socket not yet known), a signal ends the process at
//   once, through `lost`: nothing of the window is there to give back;
// - once the window is there, when the main thread has been held inside an X
//   call for over a second after a signal (a stopped server), or for longer
//   than answer_ms while closing the window, it shuts the connection down; that
//   ends the call and reaches the handler of a broken connection on the main
//   thread.
// It touches nothing else, and sleeps on its pipes until one of those comes.
class watcher {
public:
    void start();
    void closing();  // the window is being closed: a held X call is bounded too
    void stop();
    ~watcher() { stop(); }

private:
    void send(char b);
    std::thread thread;
    int control[2] = {-1, -1};
};

// Whether a window manager runs that makes a window fullscreen when asked (the
// EWMH's _NET_WM_STATE_FULLSCREEN) and holds it to its size hints.
bool window_manager_fullscreen(Display* d);

} // namespace koopwind::x11
