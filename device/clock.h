// Device time and pacing.
//
// The stand-in keeps the device's time as a count of processor cycles. Every piece
// of work adds its cost from the speed table (device/cost.h) with `charge`, which
// is one add and one compare; whenever device time passes the next sync point,
// `sync` presents the display and, when the show is paced, waits until real time
// has caught up with device time. Sleeping adds whole seconds of device time.
#pragma once

#include <cstdint>

#include "device/cost.h"

namespace dev {

extern std::uint64_t device_cycles;
extern std::uint64_t next_sync;

void sync();

inline void charge(std::uint32_t cycles)
{
    device_cycles += cycles;
    if (device_cycles >= next_sync) [[unlikely]]
        sync();
}

inline double device_seconds()
{
    return double(device_cycles) / double(cost::cycles_per_second);
}

// Passes n whole seconds of device time, keeping the display presented and the
// keyboard read while real time catches up. Called by the `sleep` service.
void pass_seconds(unsigned n);

} // namespace dev
