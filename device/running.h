// The device that runs the show on this thread. The show is a flat set of free
// functions, as on the device; each of them, and each routine of the toolkit,
// reaches the stand-in through this one slot, so that the show's code stays as it
// was written while two devices can live in one process (one a thread, or one at
// a time on a thread).
//
// What every call touches (device time, the next sync point, the count of counted
// waits, the watcher of the calls) is the running device's core. While a device
// runs, its core lives here, in the thread's slot, as a processor's registers do
// while it runs a program, and goes back into the device when another one takes
// the thread: so the compiler keeps device time in a register through a counted
// wait and through a run of pixels, and charging a call's cost is one add and one
// compare, as cheap as it was when the device was a set of globals.
#pragma once

#include <cassert>
#include <cstdint>
#include <limits>

namespace dev {

class call_watcher;
class device;

struct device_core {
    std::uint64_t cycles = 0;  // device time in processor cycles since power-on
    std::uint64_t next_sync = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t wait_counts = 0;    // counts of the counted waits since power-on
    call_watcher* watcher = nullptr;  // who hears of the show's calls, if anyone
    std::uint32_t watched = 0;        // which routines it hears of: bit n for routine n
    int call_depth = 0;               // how deep the calls under way nest, while watched
};

struct running_slot {
    device* owner = nullptr;  // the running device: set by device::power_on and device::use
    device_core core;        // its core while it runs
};

extern thread_local constinit running_slot running;

// The device that runs the show on this thread. There must be one: a routine of
// the toolkit or a service called while none runs is a fault of its caller. The
// toolkit asks for it at every pixel, so the check is the build's assertion,
// not a test in the show's path.
inline device& running_device()
{
    assert(running.owner && "a routine of the show was called with no device running on its thread");
    return *running.owner;
}

} // namespace dev
