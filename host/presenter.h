// The Linux host's presenters: how the LCD is shown to a person (or to nobody) and
// where key presses come from. The session (host/session.cpp) drives one of them
// and stands between it and the device: the device never sees a presenter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/host.h"

namespace dev {

// What a presenter's wait saw: what the device is told, and what the host itself
// acts on.
struct presenter_wake {
    wake device;                 // keys, redraw, pause
    bool screenshot = false;     // the person asked for a screenshot (F12)
    bool toggle_record = false;  // the person started or stopped a recording (F9)
    bool close = false;          // the window was closed: the show ends
    bool quit = false;           // the person quit (F10): the show ends at once
};

class presenter {
public:
    virtual ~presenter() = default;

    // Shows one 1024-byte page of display memory.
    virtual void present(const std::uint8_t* page) = 0;

    // Waits until host time `deadline_ns` (-1: without limit, though the presenter
    // may come back early with nothing) or until input or a signal arrives.
    virtual presenter_wake wait(std::int64_t deadline_ns) = 0;

    // Whether a key can still arrive from this presenter's input.
    virtual bool keys_can_come() const = 0;

    // Whether a person watches it: at --speed max its frames then follow host time.
    virtual bool watched() const = 0;

    // Screen pixels a pixel of LCD as shown now (the window's scale), for F12 and
    // F9 to save what is seen; 0 where the LCD is shown at no such scale.
    virtual int screen_scale() const { return 0; }

    // The terminal's size changed: lay the picture out anew at the next present.
    virtual void resized() {}

    // A short confirmation for the person watching ("saved ..."), and the marks
    // that show a recording runs or the device is paused. Never in display memory.
    virtual void notice(const std::string& text) { (void)text; }
    virtual void marks(bool recording, bool paused)
    {
        (void)recording;
        (void)paused;
    }

    // Gives back what was taken (the terminal's settings, the window). Called on
    // every way out; must be safe to call twice.
    virtual void close() = 0;

    // The process is being stopped (Ctrl-Z) and continued: give back and take
    // again what the presenter holds, the terminal above all.
    virtual void suspend() {}
    virtual void resume() {}

    // Whether the picture is drawn on the terminal that stderr writes to now:
    // messages then wait until it is given back.
    virtual bool holds_the_terminal() const { return false; }

    // Bytes written to the output device so far, for --stats.
    virtual std::uint64_t bytes_written() const { return 0; }
};

struct terminal_options;
// The terminal presenter: fails with device_error when there is no terminal.
std::unique_ptr<presenter> make_terminal_presenter(const terminal_options& opts);

// The headless presenter: shows nothing; keys come from standard input when
// `keys_from_stdin` is set, otherwise only from the scripted key.
std::unique_ptr<presenter> make_none_presenter(bool keys_from_stdin);

struct window_options;
// The window presenter (SDL2): fails with device_error when no window can be had,
// or when the program was built without SDL2.
std::unique_ptr<presenter> make_window_presenter(const window_options& opts);

// Monotonic host time in nanoseconds.
std::int64_t host_now_ns();

} // namespace dev
