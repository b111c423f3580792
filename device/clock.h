// Device time, as the toolkit and the services charge it.
//
// The stand-in keeps the device's time as a count of processor cycles. Every piece
// of work adds its cost from the speed table (device/cost.h) with `charge`, which
// is one add and one compare on the running device; whenever device time passes
// the next sync point, the device's driver (the player) presents the display
// and, when the show is paced, waits until real time has caught up with device
// time.
#pragma once

#include <cstdint>

#include "device/cost.h"
#include "device/running.h"

namespace dev {

// The running device's sync (device/device.h), out of line.
void sync_running();

inline void charge(std::uint32_t cycles)
{
    device_core& m = running.core;
    m.cycles += cycles;
    if (m.cycles >= m.next_sync) [[unlikely]]
        sync_running();
}

} // namespace dev
