// Powering the device on and off, and the pacing's side of it: which host it
// drives and at what speed. Called by a host's own start-up code and by the tests;
// the show and the toolkit go through device/clock.h.
#pragma once

#include <cstdint>

#include "device/host.h"

namespace dev {

struct power_settings {
    std::int64_t calendar = 0;  // what time() reads at device time 0, in seconds
    double speed = 1.0;         // device seconds a second of host time
    bool speed_max = false;     // as fast as the host can, never waiting
    std::uint64_t start_cycles = 0;  // play silently to this device time first
    std::uint64_t until_cycles = 0;  // nonzero: the show ends at this device time
};

// Powers the device on: all pages blank, page 0 shown, the cursor at the top-left
// cell, the key buffer empty, the generator seeded with 1, device time 0, the
// calendar clock set. With a host, the display is presented and paced through it;
// with none (nullptr), the show runs as fast as it can, shows nothing, and the
// final key wait can only end on a key already in the buffer.
void power_on(host* h, const power_settings& settings);

// Detaches the host: nothing is presented or waited for after this.
void power_off();

// Presents the display now if it changed since the last frame, whatever the time.
// Called by the host when the show has ended, so that the last frame is shown.
void present_now();

// Whether the device is paused (the host asked with a wake's toggle_pause).
bool paused();

// Blocks until a key is in the key buffer, presenting and waiting on the host;
// throws no_key_error when none can come. Called by getch.
void wait_for_key();

// The device time that the person watching sees now: behind device time while
// the show sleeps (the sleep's seconds are added at once, the display shows them
// pass), held while paused.
std::uint64_t shown_cycles();

// The recordings' clock: device time as it was played to the person, running on
// across seeks. Host recordings begin and end on it.
std::uint64_t recording_cycles();

// The pace now: device seconds a host second, or as fast as possible.
double pace_speed();
bool pace_max();

// The player's side of the pacing (device/player.cpp). A backward seek throws
// `replay` out of the show; player_run catches it and calls pacing_replay, which
// powers the device on again with the same calendar clock and the key buffer as
// it was, and plays silently to `target` before presenting again.
struct replay {
    std::uint64_t target;
};
void pacing_replay(std::uint64_t target);
void allow_replays(bool allowed);
// Whether the show waits in its final key wait now.
bool in_key_wait();

struct pacing_figures {
    std::uint64_t frames = 0;    // pages presented
    std::int64_t max_lag_ns = 0; // how late the host was at worst for a deadline
    std::int64_t wall_start_ns = 0;
};
const pacing_figures& pacing_stats();

} // namespace dev
