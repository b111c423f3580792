// The terminal presenter: the LCD drawn with Unicode half blocks, 128 x 32 cells,
// each cell two pixels one above the other; in a smaller terminal braille, 64 x 16
// cells of 2 x 4 pixels; in a terminal smaller still a message saying what it needs.
//
// Only cells that changed since the last frame are written, the cursor jumping
// over unchanged runs; the LCD's colours are sent once a frame that changes
// anything, and every frame is one write() inside the terminal's synchronized
// update, so it never tears. The terminal is taken into the alternate screen with
// the cursor hidden and echo off, and given back exactly as it was found.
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
#include "device/video.h"

namespace dev {
namespace {

enum class layout { half_blocks, braille, too_small };

constexpr std::uint16_t unknown_cell = 0xFFFF;

// Dark pixels on the LCD's light grey-green, from the 256-colour palette.
constexpr const char* lcd_colours = "\x1b[38;5;235;48;5;151m";

class terminal_presenter final : public presenter {
public:
    terminal_presenter()
    {
        if (!::isatty(STDOUT_FILENO))
            throw device_error("standard output is not a terminal; --display terminal needs one");
        in_fd = ::isatty(STDIN_FILENO) ? STDIN_FILENO : ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        keys_open = in_fd >= 0;
        if (in_fd >= 0 && ::tcgetattr(in_fd, &saved) == 0) {
            have_saved = true;
            termios raw = saved;
            // Keys arrive one at a time, unechoed, and Enter as 13, as on the device;
            // Ctrl-C still interrupts.
            raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
            raw.c_iflag &= tcflag_t(~ICRNL);
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(in_fd, TCSANOW, &raw);
        }
        send("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
        window_resized = 1;
    }

    ~terminal_presenter() override { close(false); }

    void present(const std::uint8_t* page) override
    {
        if (closed)
            return;
        frame.clear();
        if (window_resized)
            relayout();
        encode(page);
        if (!frame.empty())
            send("\x1b[?2026h" + std::string(lcd_colours) + frame + "\x1b[?2026l");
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

    void close(bool) override
    {
        if (closed)
            return;
        closed = true;
        send("\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l");
        if (have_saved) {
            // Keys typed ahead and never read belong to the show, not the shell.
            ::tcflush(in_fd, TCIFLUSH);
            ::tcsetattr(in_fd, TCSAFLUSH, &saved);
        }
        if (in_fd > STDERR_FILENO)
            ::close(in_fd);
        in_fd = -1;
        keys_open = false;
    }

private:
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

    // Reads the terminal's size after a resize (or at start), picks the layout and
    // forgets what the screen holds, so that the next frame draws everything.
    void relayout()
    {
        window_resized = 0;
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) {
            ws.ws_col = 80;
            ws.ws_row = 24;
        }
        cols = ws.ws_col;
        rows = ws.ws_row;
        if (cols >= 128 && rows >= 32)
            shape = layout::half_blocks, cell_cols = 128, cell_rows = 32;
        else if (cols >= 64 && rows >= 16)
            shape = layout::braille, cell_cols = 64, cell_rows = 16;
        else
            shape = layout::too_small, cell_cols = cell_rows = 0;
        left = (cols - cell_cols) / 2;
        top = (rows - cell_rows) / 2;
        shadow.assign(std::size_t(cell_cols * cell_rows), unknown_cell);
        cur_row = cur_col = -1;
        frame += "\x1b[0m\x1b[2J";
        if (shape == layout::too_small)
            say_too_small();
    }

    void say_too_small()
    {
        const std::string lines[3] = {"Koopwind needs a terminal", "of at least 64 x 16;",
                                      "this one is " + std::to_string(cols) + " x " +
                                          std::to_string(rows) + "."};
        for (int i = 0; i < 3; i++) {
            const int row = rows / 2 - 1 + i;
            if (row < 0 || row >= rows)
                continue;
            move_to(row, std::max(0, (cols - int(lines[i].size())) / 2));
            frame += lines[i].substr(0, std::size_t(cols));
            cur_row = cur_col = -1;
        }
    }

    std::uint16_t cell_code(const std::uint8_t* page, int cx, int cy) const
    {
        if (shape == layout::half_blocks)
            return std::uint16_t(screen_pixel(page, cx, 2 * cy) | screen_pixel(page, cx, 2 * cy + 1) << 1);
        // Braille dots: left column 1, 2, 3, 7 from the top, right column 4, 5, 6, 8.
        static constexpr std::uint8_t dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        std::uint16_t bits = 0;
        for (int dy = 0; dy < 4; dy++)
            for (int dx = 0; dx < 2; dx++)
                if (screen_pixel(page, 2 * cx + dx, 4 * cy + dy))
                    bits |= dot[dy][dx];
        return bits;
    }

    void put_cell(std::uint16_t code)
    {
        if (shape == layout::half_blocks) {
            static const char* const blocks[4] = {" ", "\xe2\x96\x80", "\xe2\x96\x84", "\xe2\x96\x88"};
            frame += blocks[code];
        } else {
            const unsigned cp = 0x2800 + code;
            frame += char(0xE0 | (cp >> 12));
            frame += char(0x80 | ((cp >> 6) & 0x3F));
            frame += char(0x80 | (cp & 0x3F));
        }
    }

    void move_to(int row, int col)
    {
        if (row == cur_row && col == cur_col)
            return;
        if (row == cur_row && col > cur_col && cur_col >= 0)
            frame += "\x1b[" + std::to_string(col - cur_col) + "C";
        else
            frame += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
        cur_row = row;
        cur_col = col;
    }

    void encode(const std::uint8_t* page)
    {
        for (int cy = 0; cy < cell_rows; cy++) {
            for (int cx = 0; cx < cell_cols; cx++) {
                const std::uint16_t code = cell_code(page, cx, cy);
                std::uint16_t& seen = shadow[std::size_t(cy * cell_cols + cx)];
                if (code == seen)
                    continue;
                seen = code;
                move_to(top + cy, left + cx);
                put_cell(code);
                cur_col++;
            }
        }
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
    int cols = 0, rows = 0;
    layout shape = layout::too_small;
    int cell_cols = 0, cell_rows = 0, left = 0, top = 0;
    int cur_row = -1, cur_col = -1;
    std::vector<std::uint16_t> shadow;
    std::string frame;
    std::uint64_t written = 0;
};

} // namespace

std::unique_ptr<presenter> make_terminal_presenter()
{
    return std::make_unique<terminal_presenter>();
}

} // namespace dev
