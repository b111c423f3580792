// The device: everything of the stand-in that the show touches, in one object,
// as a fantasy console keeps all of its state behind one pointer. Display memory
// and its pages, the console, the key buffer, the calendar clock, the generator
// and device time live here; nothing of the device is left in variables of its
// own. The show's own global, `segm_video` (display/display.h), is the show's,
// as on the device: the device puts it back to 0 whenever it starts the show
// (device::run), as loading the program did.
//
// The show's free functions (`hline`, `printf`, `sleep`, ...) reach the device
// that runs on their thread (device/running.h), so two devices can live in one
// process: the tests play two side by side, and the player maps the scenes on a
// device of its own.
//
// The device knows nothing of hosts or of time outside it. What drives it (the
// player, device/player.h) is told at the only two places where the show meets
// the world outside: when device time reaches the sync point the driver set, and
// when the show waits for a key that is not in the buffer. With nothing driving
// it, the device runs the show as fast as it can, and a key wait with no key in
// the buffer ends the show (no_key_error).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "device/calls.h"
#include "device/console.h"
#include "device/keyboard.h"
#include "device/program.h"
#include "device/running.h"
#include "device/video.h"

namespace dev {

// What drives a device: the player over it.
class device_driver {
public:
    virtual ~device_driver() = default;
    // Device time reached the sync point (device::sync_at).
    virtual void sync() = 0;
    // The show waits for a key and none is in the buffer: returns once one is,
    // or ends the show by throwing.
    virtual void wait_for_key() = 0;
};

class device {
public:
    device() = default;
    ~device();
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    // Powers the device on: all pages blank, page 0 shown, the cursor at the
    // top-left cell, the key buffer empty, the generator seeded with 1, device
    // time 0, the calendar clock set to read `calendar` at device time 0; and
    // makes this the running device of the thread.
    void power_on(std::int64_t calendar);
    // Powers it on again with the same calendar clock, keeping the keys in the
    // buffer (a seek back plays the show again from here).
    void reset();
    // Starts the show on the device: its own global back to what loading the
    // program leaves, then its main; returns what main returned.
    int run(const show_program& show);
    // Who is told of the sync points and the key waits, or nobody (nullptr).
    void drive_by(device_driver* d) { driver = d; }

    // The device's parts, for the services, the toolkit, the player and the tests.
    display_memory memory;
    console con{memory};
    key_buffer keys;
    std::int64_t calendar_start = 0;
    std::uint32_t rng_state = 1;

    // Device time and the counts of the counted waits since power-on, and the
    // watcher of the calls, wherever the core is (device/running.h).
    std::uint64_t cycles() const { return core().cycles; }
    double seconds() const;
    std::uint64_t wait_counts() const { return core().wait_counts; }
    void set_watcher(call_watcher* w)
    {
        core().watcher = w;
        core().watched = w ? w->routines() : 0;
    }

    // The driver's hold on device time: where it is told next (never: not
    // before the driver says otherwise), and device time taken back to `at`
    // when a sleep ran past the end that the driver set.
    std::uint64_t next_sync() const { return core().next_sync; }
    void sync_at(std::uint64_t at) { core().next_sync = at; }
    void end_at(std::uint64_t at) { core().cycles = std::min(core().cycles, at); }
    static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

    // Called by the services and the toolkit's cost accounting.
    void sync();
    void pass_seconds(unsigned n);
    void wait_for_key();

    // Makes a device the running one of this thread for a scope, and gives the
    // one before back at its end.
    class use {
    public:
        explicit use(device& d);
        ~use();
        use(const use&) = delete;
        use& operator=(const use&) = delete;

    private:
        device* before;
    };

private:
    // The core: in the thread's slot while this device runs, here while not.
    device_core& core() { return running.owner == this ? running.core : saved; }
    const device_core& core() const { return running.owner == this ? running.core : saved; }
    void make_running();

    device_core saved;  // the core while another device runs, or none
    std::int64_t calendar = 0;  // as the device was last powered on
    device_driver* driver = nullptr;
};

// Plays `show` from power-on, silently and as fast as it runs, on a device of
// its own with calendar clock `calendar`, told to `watcher`, up to its final key
// wait; returns the device time there. The player's map of the scenes and the
// trace of a show are made so.
std::uint64_t play_silently(const show_program& show, std::int64_t calendar, call_watcher& watcher);
// Display memory, all its pages, as device time first reaches `cycles` in
// `show` played from power-on, silently, on a device of its own with calendar
// clock `calendar` (as the final key wait begins, when that comes first): what
// a player presents at a frame there, a printf's text drawn as far as it was.
std::vector<std::uint8_t> display_at(const show_program& show, std::int64_t calendar, std::uint64_t cycles);

} // namespace dev
