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

    void give_terminal_back()
    {
        send("\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l");
        if (have_saved) {
            // Keys typed ahead and never read belong to the show, not the shell.
            ::tcflush(in_fd, TCIFLUSH);
            ::tcsetattr(in_fd, TCSAFLUSH, &saved);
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
