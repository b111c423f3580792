// The Linux host's presenters: how the LCD is shown to a person (or to nobody) and
// where key presses come from. The session (host/linux/session.cpp) drives one of them
// and stands between it and the device: the device never sees a presenter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/host.h"
#include "device/reports.h"

namespace koopwind {

// A presenter is a host of the machine's kind (device/host.h): it shows pages and
// its wait hands back what happened as events, the host's own actions (F12, F9)
// among them. The session stands around it as the machine's host and adds what
// only the process knows (signals, Ctrl-Z, a resized terminal, the recordings).
// Besides, a presenter shows the session's messages and gives back what it holds.
class presenter : public dev::host {
public:
    std::int64_t now_ns() final;

    // What the machine reported, confirmed for the person in the player's words.
    void hear(const dev::report& r) override;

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

// Monotonic host time in nanoseconds.
std::int64_t host_now_ns();

} // namespace koopwind
