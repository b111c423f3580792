/*
 * Sleeps in one ppoll on the signal pipe and the key descriptor, then drains the pipe and turns
 * the bytes read into keys of the wake.
 */
#include "host/key_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/presenter.h"
#include "host/signals.h"

namespace dev {

static void read_keys(int key_fd, bool& keys_open, wake& w)
{
    unsigned char bytes[wake::max_keys];
    // Reads no more than the wake has space for, so bytes beyond that stay in the descriptor for a
    // later wait.
    const std::size_t room = std::size_t(wake::max_keys - w.key_count);
    if (!room)
        return;
    const ssize_t got = ::read(key_fd, bytes, room);
    if (got > 0) {
        for (ssize_t i = 0; i < got; i++)
            w.key(bytes[i]);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file or a real error closes the keys for good; EINTR and EAGAIN leave them open
        // for another try.
        keys_open = false;
    }
}

void wait_for_input(int key_fd, bool& keys_open, std::int64_t deadline_ns, wake& w)
{
    pollfd fds[2] = {{signals::fd(), POLLIN, 0}, {key_fd, POLLIN, 0}};
    const nfds_t n = keys_open && key_fd >= 0 ? 2 : 1;
    timespec ts{}, *timeout = nullptr;
    if (deadline_ns >= 0) {
        // A deadline already past gives a zero timeout, which polls without sleeping;
        // 1,500,000,000 ns left becomes 1 s and 500,000,000 ns.
        const std::int64_t left = std::max<std::int64_t>(0, deadline_ns - host_now_ns());
        ts.tv_sec = time_t(left / 1'000'000'000);
        ts.tv_nsec = long(left % 1'000'000'000);
        timeout = &ts;
    }
    // A timeout and an interrupted wait both end here. The byte a signal handler wrote stays in
    // the pipe, so the next wait returns at once and drains it.
    if (::ppoll(fds, n, timeout, nullptr) <= 0)
        return;
    if (fds[0].revents & POLLIN)
        signals::drain();
    if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        read_keys(key_fd, keys_open, w);
}

} // namespace dev
