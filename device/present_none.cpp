// The headless presenter: shows nothing, for tests and for recording. Keys come
// from standard input when asked, as bytes, one key each.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>

#include "device/keyboard.h"
#include "device/presenter.h"

namespace dev {
namespace {

// Does only the waiting of a presenter: wait sleeps in one poll on the signal descriptor and,
// while stdin_open holds, on standard input, whose bytes go to key_push. When input ends,
// stdin_open turns false, which drops it from later polls and makes keys_can_come answer no.
class none_presenter final : public presenter {
public:
    explicit none_presenter(bool keys_from_stdin) : stdin_open(keys_from_stdin) {}

    void present(const std::uint8_t*) override {}

    void wait(std::int64_t deadline_ns) override
    {
        pollfd fds[2] = {{signal_fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int n = stdin_open ? 2 : 1;
        int timeout_ms = -1;
        if (deadline_ns >= 0) {
            const std::int64_t left = deadline_ns - host_now_ns();
            // Rounded up, so that the poll does not end short of the deadline: 1,500,000 ns left
            // gives 2 ms, not 1. A deadline already past gives 0, which returns at once.
            timeout_ms = left <= 0 ? 0 : int(std::min<std::int64_t>((left + 999'999) / 1'000'000, INT_MAX));
        }
        if (::poll(fds, nfds_t(n), timeout_ms) <= 0)
            return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(signal_fd(), drain, sizeof drain) > 0) {
            }
        }
        if (n == 2 && fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            read_keys();
    }

    bool keys_can_come() const override { return stdin_open; }
    bool watched() const override { return false; }
    void close(bool) override {}

private:
    void read_keys()
    {
        unsigned char bytes[64];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got > 0) {
            for (ssize_t i = 0; i < got; i++)
                key_push(bytes[i]);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of input or a lasting error closes the keys for good; an interrupted read or one
            // that would block leaves them open for the next wait.
            stdin_open = false;
        }
    }

    bool stdin_open;
};

} // namespace

std::unique_ptr<presenter> make_none_presenter(bool keys_from_stdin)
{
    return std::make_unique<none_presenter>(keys_from_stdin);
}

} // namespace dev
