// The pacing's side of the session: which presenter it drives and at what speed.
// Only device/session.cpp sets it up; the rest of the stand-in goes through
// device/clock.h.
#pragma once

#include <cstdint>

#include "device/presenter.h"

namespace dev {

void pacing_start(presenter* out, double speed, bool speed_max);
void pacing_stop();

// Takes up real time from now, after a pause of the device (F5 in the window),
// so that the pacing neither bursts nor counts the pause as lag.
void pacing_rebase();

// Presents the display now if it changed, whatever the time.
void present_now();

// Blocks until a key is in the key buffer, presenting and waiting on the
// presenter's input; throws no_key_error when none can come.
void wait_for_key();

// Replaces the host's monotonic clock, for the tests of the pacing; nullptr puts
// the real one back.
void set_host_clock(std::int64_t (*clock)());

struct pacing_figures {
    std::uint64_t frames = 0;
    std::int64_t max_lag_ns = 0;
    std::int64_t wall_start_ns = 0;
};
const pacing_figures& pacing_stats();

} // namespace dev
