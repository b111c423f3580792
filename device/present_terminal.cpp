// The terminal presenter: the LCD drawn in the terminal it was started from (see
// device/terminal_frame.h for how), keys read from it. The terminal is taken into
// the alternate screen with the cursor hidden and echo off, and given back exactly
// as it was found on every way out.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "device/keyboard.h"
#include "device/presenter.h"
#include "device/session.h"
#include "device/terminal_frame.h"
#include "device/video.h"

namespace dev {
namespace {

class terminal_presenter final : public presenter {
public:
    terminal_presenter()
    {
        if (!::isatty(STDOUT_FILENO))
            throw device_error("standard output is not a terminal; --display terminal needs one");
        in_fd = ::isatty(STDIN_FILENO) ? STDIN_FILENO : ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        keys_open = in_fd >= 0;
        if (in_fd >= 0 && ::tcgetattr(in_fd, &saved) == 0)
            have_saved = true;
        take_terminal();
    }

    ~terminal_presenter() override { close(false); }

    void present(const std::uint8_t* page) override
    {
        if (closed)
            return;
        frame.clear();
        if (window_resized)
            relayout();
        picture.encode(page, frame);
        if (!frame.empty())
            send(frame);
    }

    void wait(std::int64_t deadline_ns) override
    {
        pollfd fds[2] = {{signal_fd(), POLLIN, 0}, {in_fd, POLLIN, 0}};
        const nfds_t n = keys_open ? 2 : 1;
        timespec ts{}, *timeout = nullptr;
        if (deadline_ns >= 0) {
            const std::int64_t left = std::max<std::int64_t>(0, deadline_ns - host_now_ns());
            ts.tv_sec = time_t(left / 1'000'000'000);
            ts.tv_nsec = long(left % 1'000'000'000);
            timeout = &ts;
        }
        if (::ppoll(fds, n, timeout, nullptr) <= 0)
            return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(signal_fd(), drain, sizeof drain) > 0) {
            }
        }
        if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            read_keys();
    }

    bool keys_can_come() const override { return keys_open; }
    bool watched() const override { return true; }
    bool needs_redraw() const override { return window_resized != 0; }
    std::uint64_t bytes_written() const override { return written; }

    // Ctrl-Z: the shell gets its terminal back while the show is stopped, and the
    // show takes it again, redrawn, when it continues.
    void suspend() override
    {
        if (!closed)
            give_terminal_back();
    }
    void resume() override
    {
        if (!closed)
            take_terminal();
    }

    void close(bool) override
    {
        if (closed)
            return;
        closed = true;
        give_terminal_back();
        if (in_fd > STDERR_FILENO)
            ::close(in_fd);
        in_fd = -1;
        keys_open = false;
    }

private:
    // Keys arrive one at a time, unechoed, and Enter as 13, as on the device; Ctrl-C
    // and Ctrl-Z still reach the program as signals.
    void take_terminal()
    {
        if (have_saved) {
            termios raw = saved;
            raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
            raw.c_iflag &= tcflag_t(~ICRNL);
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(in_fd, TCSANOW, &raw);
        }
        send("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
        window_resized = 1;
    }

    void give_terminal_back()
    {
        send("\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l");
        if (have_saved) {
            // Keys typed ahead and never read belong to the show, not the shell.
            ::tcflush(in_fd, TCIFLUSH);
            ::tcsetattr(in_fd, TCSAFLUSH, &saved);
        }
    }

    void read_keys()
    {
        unsigned char bytes[64];
        const ssize_t got = ::read(in_fd, bytes, sizeof bytes);
        if (got > 0) {
            for (ssize_t i = 0; i < got; i++)
                key_push(bytes[i]);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            keys_open = false;
        }
    }

    // Reads the terminal's size after a resize (or at start).
    void relayout()
    {
        window_resized = 0;
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) {
            ws.ws_col = 80;
            ws.ws_row = 24;
        }
        picture.relayout(ws.ws_col, ws.ws_row);
    }

    void send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
                written += std::uint64_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{STDOUT_FILENO, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                if (closed)
                    return;
                closed = true;
                throw device_error(std::string("cannot write to the terminal: ") + std::strerror(errno));
            }
        }
    }

    int in_fd = -1;
    bool keys_open = true;
    termios saved{};
    bool have_saved = false;
    bool closed = false;
    terminal_frame picture;
    std::string frame;
    std::uint64_t written = 0;
};

} // namespace

std::unique_ptr<presenter> make_terminal_presenter()
{
    return std::make_unique<terminal_presenter>();
}

} // namespace dev
