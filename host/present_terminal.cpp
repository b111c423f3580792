// The terminal presenter: the LCD drawn in the terminal it was started from (see
// host/terminal_frame.h for how), keys read from it. The terminal is taken into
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

#include "device/video.h"
#include "host/errors.h"
#include "host/key_wait.h"
#include "host/presenter.h"
#include "host/signals.h"
#include "host/terminal_frame.h"

namespace dev {
namespace {

class terminal_presenter final : public presenter {
public:
    terminal_presenter()
    {
        if (!::isatty(STDOUT_FILENO))
            throw device_error("standard output is not a terminal; --display terminal needs one");
        in_fd = ::isatty(STDIN_FILENO) ? STDIN_FILENO : ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        // Output goes through a descriptor of its own that never blocks, so that a
        // terminal that stops reading (Ctrl-S, a stopped emulator) cannot hold the
        // show past a signal; standard output's own flags are the shell's.
        const char* tty = ::ttyname(STDOUT_FILENO);
        out_fd = tty ? ::open(tty, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (out_fd < 0)
            out_fd = STDOUT_FILENO;
        keys_open = in_fd >= 0;
        if (in_fd >= 0 && ::tcgetattr(in_fd, &saved) == 0)
            have_saved = true;
        take_terminal();
    }

    ~terminal_presenter() override { close(); }

    void present(const std::uint8_t* page) override
    {
        if (closed)
            return;
        frame.clear();
        if (layout_stale)
            relayout();
        picture.encode(page, frame);
        if (!frame.empty())
            send(frame);
    }

    presenter_wake wait(std::int64_t deadline_ns) override
    {
        presenter_wake w;
        wait_for_input(in_fd, keys_open, deadline_ns, w.device);
        return w;
    }

    bool keys_can_come() const override { return keys_open; }
    bool watched() const override { return true; }
    void resized() override { layout_stale = true; }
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

    void close() override
    {
        if (closed)
            return;
        closed = true;
        give_terminal_back();
        if (in_fd > STDERR_FILENO)
            ::close(in_fd);
        in_fd = -1;
        if (out_fd > STDERR_FILENO)
            ::close(out_fd);
        out_fd = -1;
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
        layout_stale = true;
    }

    // Never waits long: a terminal that stopped reading has the frames it did not
    // take dropped (and any escape sequence cut short ended by CAN) so that what
    // gives it back gets through when it reads again.
    void give_terminal_back()
    {
        if (stuck) {
            ::tcflush(out_fd, TCOFLUSH);
            stuck = false;
            send("\x18", true);
        }
        send("\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l", true);
        if (have_saved) {
            // Keys typed ahead and never read belong to the show, not the shell.
            ::tcflush(in_fd, TCIFLUSH);
            ::tcsetattr(in_fd, TCSANOW, &saved);
        }
    }

    // Waits until the terminal takes output. Gives up (false) when a signal asks
    // the show to end, or after `limit_ms` (-1: no limit).
    bool wait_writable(int limit_ms)
    {
        const std::int64_t until = host_now_ns() + std::int64_t(limit_ms) * 1'000'000;
        for (;;) {
            if (limit_ms < 0 && signals::ending())
                return false;
            pollfd p[2] = {{out_fd, POLLOUT, 0}, {signals::fd(), POLLIN, 0}};
            timespec ts{}, *timeout = nullptr;
            if (limit_ms >= 0) {
                const std::int64_t left = until - host_now_ns();
                if (left <= 0)
                    return false;
                ts.tv_sec = time_t(left / 1'000'000'000);
                ts.tv_nsec = long(left % 1'000'000'000);
                timeout = &ts;
            }
            const int n = ::ppoll(p, 2, timeout, nullptr);
            if (n > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)))
                return true;
            if (n > 0 && (p[1].revents & POLLIN))
                signals::drain();  // what arrived is kept in the signals' notes
        }
    }

    // Reads the terminal's size after a resize (or at start).
    void relayout()
    {
        layout_stale = false;
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) {
            ws.ws_col = 80;
            ws.ws_row = 24;
        }
        picture.relayout(ws.ws_col, ws.ws_row);
    }

    // Writes all of `bytes`, unless the terminal stops taking them: then the show
    // goes on waiting for it until a signal ends the show, and what gives the
    // terminal back (`giving_back`) waits at most a second.
    void send(const std::string& bytes, bool giving_back = false)
    {
        if (out_fd < 0 || stuck)
            return;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(out_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
                written += std::uint64_t(n);
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                if (errno == EINTR ? giving_back || !signals::ending() : wait_writable(giving_back ? 1000 : -1))
                    continue;
                stuck = true;
                return;
            } else {
                if (closed)
                    return;
                closed = true;
                throw device_error(std::string("cannot write to the terminal: ") + std::strerror(errno));
            }
        }
    }

    int in_fd = -1;
    int out_fd = -1;
    bool stuck = false;  // the terminal stopped taking output and a frame was dropped
    bool keys_open = true;
    termios saved{};
    bool have_saved = false;
    bool closed = false;
    bool layout_stale = true;  // the terminal's size must be read again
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
