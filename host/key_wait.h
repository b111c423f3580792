// The one key-reading wait of the terminal and headless presenters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/host.h"

namespace dev {

// Waits until host time `deadline_ns` (-1: without limit) or until the signal
// pipe or `key_fd` is readable, whichever comes first, to the nanosecond. Key
// bytes read go into `w`, one key each. `keys_open` is cleared when `key_fd`
// reached its end or failed; it is not watched then, nor while the device's key
// buffer is full.
void wait_for_input(int key_fd, bool& keys_open, std::int64_t deadline_ns, wake& w);

// The same wait for a presenter that reads the bytes itself (the terminal's
// escape sequences): up to `room` bytes into `bytes`; returns how many came.
std::size_t wait_for_bytes(int key_fd, bool& keys_open, std::int64_t deadline_ns, unsigned char* bytes,
                           std::size_t room);

} // namespace dev
