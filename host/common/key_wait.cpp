#include "host/common/key_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "device/events.h"
#include "host/common/presenter.h"
#include "host/common/signals.h"

namespace koopwind {

using dev::event_list;

static std::size_t read_bytes(int key_fd, bool& keys_open, unsigned char* bytes, std::size_t room)
{
    if (!room)
        return 0;
    const ssize_t got = ::read(key_fd, bytes, room);
    if (got > 0)
        return std::size_t(got);
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        keys_open = false;
    return 0;
}

void wait_for_input(int key_fd, bool& keys_open, std::int64_t deadline_ns, int room, event_list& out)
{
    // Only as many keys as can still matter are read: the device's buffer drops
    // what does not fit. While the key buffer is full the input is not watched: an
    // input that is always readable (/dev/zero, `yes`) must not keep the wait from
    // sleeping.
    unsigned char bytes[event_list::capacity];
    const int fits = std::max(0, std::min({room, event_list::capacity - out.size(), int(sizeof bytes)}));
    const std::size_t got = wait_for_bytes(key_fd, keys_open, deadline_ns, bytes, std::size_t(fits));
    for (std::size_t i = 0; i < got; i++)
        out.key(bytes[i]);
}

std::size_t wait_for_bytes(int key_fd, bool& keys_open, std::int64_t deadline_ns, unsigned char* bytes,
                           std::size_t room)
{
    pollfd fds[2] = {{signals::fd(), POLLIN, 0}, {key_fd, POLLIN, 0}};
    const nfds_t n = keys_open && key_fd >= 0 && room > 0 ? 2 : 1;
    // The kernel lets a poll of an ordinary process end late by about a
    // thousandth of its timeout (a millisecond at the end of a one-second sleep).
    // A long wait therefore stops short by twice that and waits out the rest,
    // which is short enough to end on time.
    for (;;) {
        timespec ts{}, *timeout = nullptr;
        bool last = true;
        if (deadline_ns >= 0) {
            std::int64_t left = std::max<std::int64_t>(0, deadline_ns - host_now_ns());
            if (left > 1'000'000) {
                left -= left / 500;
                last = false;
            }
            ts.tv_sec = time_t(left / 1'000'000'000);
            ts.tv_nsec = long(left % 1'000'000'000);
            timeout = &ts;
        }
        const int ready = ::ppoll(fds, n, timeout, nullptr);
        if (ready > 0)
            break;
        if (ready < 0 || last)
            return 0;
    }
    if (fds[0].revents & POLLIN)
        signals::drain();
    if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        return read_bytes(key_fd, keys_open, bytes, room);
    return 0;
}

} // namespace koopwind
