// The presenter interface: how the stand-in shows display memory to a person (or
// to nobody) and where key presses come from. The toolkit and the show never see
// it; only the pacing (device/clock.cpp) and the session (device/session.cpp) do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dev {

class presenter {
public:
    virtual ~presenter() = default;

    // Shows one 1024-byte page of display memory. The pacing calls it when the
    // shown memory has changed since the last call, and when `needs_redraw` says so.
    virtual void present(const std::uint8_t* page) = 0;

    // Waits until the monotonic time `deadline_ns` (CLOCK_MONOTONIC, ns) or until
    // an input event or a signal arrives, whichever comes first; keys read go to
    // the key buffer. A deadline in the past only polls. A deadline of -1 waits
    // without limit.
    virtual void wait(std::int64_t deadline_ns) = 0;

    // Whether a key can still arrive from this presenter's input.
    virtual bool keys_can_come() const = 0;

    // Whether a person watches it: at --speed max its frames then follow host
    // time, about 60 a second, instead of being skipped.
    virtual bool watched() const = 0;

    // Whether the presenter lost what it showed (a resize) and wants the whole
    // page again even though display memory did not change.
    virtual bool needs_redraw() const { return false; }

    // Recordings: how many device cycles apart the presenter wants display memory
    // sampled (0: not at all), and the sample itself, taken at device time
    // `at_cycles`, a multiple of that period.
    virtual std::uint64_t sample_period() const { return 0; }
    virtual void sample(const std::uint8_t* page, std::uint64_t at_cycles)
    {
        (void)page;
        (void)at_cycles;
    }

    // Gives back what was taken (the terminal's settings, the window) and finishes
    // what was being written. Called on every way out: `interrupted` when a signal
    // or a closed window ends the show early. Must be safe to call twice.
    virtual void close(bool interrupted) = 0;

    // The process is being stopped (Ctrl-Z) and continued: give back and take
    // again what the presenter holds, the terminal above all.
    virtual void suspend() {}
    virtual void resume() {}

    // Bytes written to the output device so far, for --stats.
    virtual std::uint64_t bytes_written() const { return 0; }
};

// The terminal presenter: fails with std::runtime_error when there is no terminal.
std::unique_ptr<presenter> make_terminal_presenter();

// The headless presenter: shows nothing; keys come from standard input when
// `keys_from_stdin` is set, otherwise only from the scripted key.
std::unique_ptr<presenter> make_none_presenter(bool keys_from_stdin);

struct window_options;
// The window presenter (SDL2): fails with device_error when no window can be had,
// or when the program was built without SDL2.
std::unique_ptr<presenter> make_window_presenter(const window_options& opts);

struct lcd_palette;
// Wraps a presenter so that the show is also recorded, as a GIF, to `path`.
std::unique_ptr<presenter> make_recording_presenter(std::unique_ptr<presenter> inner, const std::string& path,
                                                    int scale, const lcd_palette& colours);

// Monotonic host time in nanoseconds.
std::int64_t host_now_ns();

// The read end of the stand-in's signal pipe: readable when a signal arrived.
// Presenters add it to what they wait on, so that no signal is slept through.
int signal_fd();

} // namespace dev
