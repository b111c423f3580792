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

// What the person watching can ask of the player, by keys that have no character
// code (device/player.h lists them). The pacing acts on them: a pause holds device
// time, a step lets one frame of it pass, a speed change takes up from now, and a
// seek plays the show silently to the device time asked for.
enum class request : std::uint8_t {
    pause,           // pause, or play on
    step,            // one frame of device time forward, then paused
    back,            // 5 seconds of device time back
    forward,         // 5 seconds forward
    previous_scene,  // the start of this scene, or of the one before near its start
    next_scene,
    restart,         // the show from the start
    closing,         // the closing picture
    slower,          // half the speed
    faster,          // double the speed; past the fastest, as fast as possible
};

// What a host's wait saw happen. Default: nothing (the deadline passed).
struct wake {
    static constexpr int max_keys = 64;
    static constexpr int max_requests = 16;
    std::uint8_t keys[max_keys] = {};  // key presses for the key buffer, in order
    int key_count = 0;
    bool redraw = false;        // the host lost what it showed: present the page again
    bool toggle_pause = false;  // the person asked to pause, or to resume
    bool retime = false;        // host time jumped (the process was stopped): take up from now
    int end = 0;                // nonzero: the show must end now, for the host's reason `end`
    request requests[max_requests] = {};  // the player's requests, in order
    int request_count = 0;

    void key(std::uint8_t code)
    {
        if (key_count < max_keys)
            keys[key_count++] = code;
    }
    void ask(request r)
    {
        if (request_count < max_requests)
            requests[request_count++] = r;
    }
    bool nothing() const { return !key_count && !redraw && !toggle_pause && !retime && !end && !request_count; }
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

    // A short confirmation of a player request ("paused", "speed 2x", "0:42.5
    // honeycomb") for the person watching, shown by the host outside display
    // memory for a few seconds.
    virtual void notice(const char* text) { (void)text; }

    // Recordings: how many device cycles apart the host wants display memory
    // sampled (0: not at all). The first sample after the period becomes nonzero
    // comes at the time that it is taken; the rest at the boundaries that
    // next_sample gives, each with the display as it stood at that boundary.
    // Times are on the recordings' clock (recording_cycles() of device/pacing.h):
    // device time as it was played, which runs on across a seek, so that a
    // recording goes on with what is shown after it.
    virtual std::uint64_t sample_period() const { return 0; }
    // The first sample boundary after `after_cycles`: by default the next multiple
    // of the period. A host whose recordings keep boundaries of their own (50 a
    // second for one, 60 for another) gives the nearest of them.
    virtual std::uint64_t next_sample(std::uint64_t after_cycles) const
    {
        const std::uint64_t period = sample_period();
        return (after_cycles / period + 1) * period;
    }
    virtual void sample(const std::uint8_t* page, std::uint64_t at_cycles)
    {
        (void)page;
        (void)at_cycles;
    }
};

// Thrown out of the show by the pacing when a wait said the show must end. It
// carries the host's reason back to the host's own code that started the show,
// or ended_at_until when device time reached the end that the host set.
struct show_ended {
    int why;
};
inline constexpr int ended_at_until = -1;

// Thrown by getch when no key can ever come (no host, or one whose input ended).
struct no_key_error : std::runtime_error {
    no_key_error() : std::runtime_error("no key can come") {}
};

} // namespace dev
