// The one key-reading wait of the terminal and headless presenters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/events.h"

namespace koopwind {

// Waits until host time `deadline_ns` (-1: without limit) or until the signal
// pipe or `key_fd` is readable, whichever comes first, to the nanosecond. Key
// bytes read go into `out`, one key each, at most `room` of them (what the
// device's key buffer still takes). `keys_open` is cleared when `key_fd` reached
// its end or failed; it is not watched then, nor while there is no room.
void wait_for_input(int key_fd, bool& keys_open, std::int64_t deadline_ns, int room, dev::event_list& out);

// The same wait for a presenter that reads the bytes itself (the terminal's
// escape sequences): up to `room` bytes into `bytes`; returns how many came.
std::size_t wait_for_bytes(int key_fd, bool& keys_open, std::int64_t deadline_ns, unsigned char* bytes,
                           std::size_t room);

} // namespace koopwind
