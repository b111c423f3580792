// The one interface between the stand-in of the device and the host it runs on.
//
// The stand-in (display memory, console, key buffer, clock, device time and the
// pacing's decisions) knows no platform. Whatever it needs from the machine it asks
// of a host through this interface, as a game asks its platform layer: the host's
// clock, showing a page of display memory, and waiting until a time or an event.
// The wait returns what happened instead of setting flags that someone else reads.
// Each host (the Linux one in host/, the browser one in web/) implements it once.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace dev {

// What a host's wait saw happen. Default: nothing (the deadline passed).
struct wake {
    static constexpr int max_keys = 64;
    std::uint8_t keys[max_keys] = {};  // key presses for the key buffer, in order
    int key_count = 0;
    bool redraw = false;        // the host lost what it showed: present the page again
    bool toggle_pause = false;  // the person asked to pause, or to resume
    bool retime = false;        // host time jumped (the process was stopped): take up from now
    int end = 0;                // nonzero: the show must end now, for the host's reason `end`

    void key(std::uint8_t code)
    {
        if (key_count < max_keys)
            keys[key_count++] = code;
    }
    bool nothing() const { return !key_count && !redraw && !toggle_pause && !retime && !end; }
};

class host {
public:
    virtual ~host() = default;

    // Monotonic host time in nanoseconds; only differences mean anything.
    virtual std::int64_t now_ns() = 0;

    // Shows one 1024-byte page of display memory. Called when the shown page has
    // changed since the last call, or after a wake asked for a redraw.
    virtual void present(const std::uint8_t* page) = 0;

    // Waits until host time `deadline_ns` or until something happens, whichever
    // comes first. A deadline in the past only looks; -1 waits without limit (a
    // host may still return early with nothing, the caller then waits again).
    virtual wake wait(std::int64_t deadline_ns) = 0;

    // Whether a key can still arrive. When none can, the final key wait ends the
    // show with no_key_error instead of waiting forever.
    virtual bool keys_can_come() const = 0;

    // Whether a person watches: at full speed a watched host gets about 60 frames
    // a second of host time, an unwatched one none.
    virtual bool watched() const = 0;

    // Recordings: how many device cycles apart the host wants display memory
    // sampled (0: not at all). The first sample after the period becomes nonzero
    // comes at the device time that it is taken; the rest at multiples of the
    // period, each with the display as it stood at that boundary.
    virtual std::uint64_t sample_period() const { return 0; }
    virtual void sample(const std::uint8_t* page, std::uint64_t at_cycles)
    {
        (void)page;
        (void)at_cycles;
    }
};

// Thrown out of the show by the pacing when a wait said the show must end. It
// carries the host's reason back to the host's own code that started the show.
struct show_ended {
    int why;
};

// Thrown by getch when no key can ever come (no host, or one whose input ended).
struct no_key_error : std::runtime_error {
    no_key_error() : std::runtime_error("no key can come") {}
};

} // namespace dev
