// The terminal presenter: the LCD drawn in the terminal it was started from (see
// host/terminal/terminal_frame.h for how), keys read from it. The terminal is taken into
// the alternate screen with the cursor hidden and echo off, and given back exactly
// as it was found on every way out.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/events.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/reports.h"
#include "device/video.h"
#include "host/common/errors.h"
#include "host/common/key_wait.h"
#include "host/common/presenter.h"
#include "host/common/signals.h"
#include "host/terminal/terminal_frame.h"
#include "host/terminal/terminal_graphics.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/present_terminal.h"
#include "player/keys.h"
#include "player/options.h"
#include "player/seek_bar.h"
#include "player/words.h"

namespace koopwind {

using dev::event;
using dev::event_list;
using dev::host_action;
using dev::page_bytes;
using dev::palette_of;
using dev::player_view;
using player::terminal_graphics;

namespace {

constexpr std::int64_t notice_ns = 3'000'000'000;
constexpr std::int64_t help_refresh_ns = 200'000'000;
constexpr std::int64_t time_refresh_ns = 100'000'000;
// xterm's mouse reports of presses and drags, in SGR form, for the seek bar.
constexpr const char* mouse_on = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* mouse_off = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// How long after the queries their answers are still looked for by their shape
// when the last one has not come (and at least as long as the first wait for
// them): an answer over the slowest link comes within a few seconds, and until
// then a sequence that a slow link split waits for its rest however long the
// gap (host/terminal/terminal_keys.h).
constexpr std::int64_t late_answer_ns = 5'000'000'000;

// The help as lines of text: every key, then (where the terminal has no status
// line for it) the player as it stands.
std::vector<std::string> help_lines(const player_view& now, bool with_status)
{
    std::vector<std::string> lines = {"Koopwind mobiledemo: the player's keys", ""};
    player::host_features features;
    features.recording = features.exit_status = features.seek_bar = true;
    for (const player::key_line& l : player::key_lines(features)) {
        std::string k = l.keys;
        k.resize(13, ' ');
        lines.push_back(k + l.what);
    }
    std::string k = "Ctrl-C";
    k.resize(13, ' ');
    lines.push_back(k + "quit (exit status 130)");
    if (with_status) {
        lines.push_back("");
        lines.push_back(player::status_line(now, host_now_ns()));
    }
    return lines;
}

// Page `page` of the help when `room` lines is all there is: the lines that fit
// and a last line that says how F1 goes on. `pages` is how many there are.
std::vector<std::string> help_page(const std::vector<std::string>& all, int room, int page, int& pages)
{
    if (room >= int(all.size()) || room < 2) {
        pages = 1;
        return all;
    }
    const int per_page = room - 1;
    pages = (int(all.size()) + per_page - 1) / per_page;
    page = std::min(page, pages - 1);
    std::vector<std::string> lines(all.begin() + page * per_page,
                                   all.begin() + std::min(int(all.size()), (page + 1) * per_page));
    lines.push_back("F1 " + std::string(page + 1 < pages ? "more" : "closes") + " (" + std::to_string(page + 1) +
                    "/" + std::to_string(pages) + ")");
    return lines;
}

// The seek bar as cells: the part played heavy, the rest thin, each scene's
// start a mark and the shown time a dot; in ASCII where the terminal's font may
// lack the box-drawing characters.
std::string bar_cells(const player_view& v, std::uint64_t at, int width, bool unicode)
{
    if (!v.scene_count || !v.closing_cycles || width < 10)
        return "";
    const char* played = unicode ? "\u2501" : "=";
    const char* ahead = unicode ? "\u2500" : "-";
    const char* mark_played = unicode ? "\u254b" : "|";
    const char* mark_ahead = unicode ? "\u253c" : "|";
    const char* head = unicode ? "\u25cf" : "O";
    const auto column = [&](std::uint64_t cycles) {
        return std::min(width - 1, int(player::bar_place(v, cycles, width)));
    };
    const int now = column(at);
    std::vector<const char*> cells(std::size_t(width), ahead);
    for (int c = 0; c < now; c++)
        cells[std::size_t(c)] = played;
    for (int i = 1; i < v.scene_count; i++) {
        const int c = column(v.scenes[i].at_cycles);
        cells[std::size_t(c)] = c < now ? mark_played : mark_ahead;
    }
    cells[std::size_t(now)] = head;
    std::string out;
    for (const char* c : cells)
        out += c;
    return out;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whether the system's terminal database knows the terminal: a terminal it does
// not know may not understand the cursor movements that the picture is made of.
bool terminfo_knows(const std::string& term)
{
    if (term.empty() || term.find('/') != std::string::npos)
        return false;
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TERMINFO"); t && *t)
        dirs.push_back(t);
    if (const char* h = std::getenv("HOME"); h && *h)
        dirs.push_back(std::string(h) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS")) {
        std::string l = list;
        for (std::size_t at = 0; at <= l.size();) {
            const std::size_t colon = std::min(l.find(':', at), l.size());
            if (colon > at)
                dirs.push_back(l.substr(at, colon - at));
            at = colon + 1;
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        dirs.push_back(d);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", unsigned(static_cast<unsigned char>(term[0])));
    for (const std::string& d : dirs)
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)})
            if (::access((d + "/" + sub + "/" + term).c_str(), R_OK) == 0)
                return true;
    return false;
}

// What the terminal can show, from TERM, COLORTERM and NO_COLOR. A terminal that
// cannot draw the picture (TERM unset, dumb or unknown) is refused with a message.
terminal_caps terminal_caps_from_environment()
{
    const char* env = std::getenv("TERM");
    const std::string term = env ? env : "";
    if (term.empty() || term == "dumb")
        throw host_error("this terminal (TERM=" + term + ") cannot draw the LCD: it has no cursor movement; "
                           "choose --display window, or --display none with --record or --screenshot");
    if (!terminfo_knows(term))
        throw host_error("this terminal (TERM=" + term + ") is not in the system's terminal database, so it may not "
                           "draw the LCD; set TERM to what it is (xterm-256color, say), or choose --display window "
                           "or --display none");
    terminal_caps caps;
    const char* colorterm = std::getenv("COLORTERM");
    const std::string ct = colorterm ? colorterm : "";
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color)
        caps.colours = terminal_colours::own;
    else if (term.find("256col") != std::string::npos || term.find("direct") != std::string::npos ||
             ct == "truecolor" || ct == "24bit" || starts_with(term, "xterm-kitty") || starts_with(term, "alacritty") ||
             starts_with(term, "foot") || starts_with(term, "wezterm") || starts_with(term, "tmux"))
        caps.colours = terminal_colours::lcd256;
    else
        caps.colours = terminal_colours::eight;
    // The Linux console's font and the old terminals have no braille, nor
    // xterm's mouse reports.
    caps.braille = !(term == "linux" || starts_with(term, "vt") || term == "ansi" || term == "cons25");
    caps.mouse = caps.braille;
    return caps;
}

class terminal_presenter final : public presenter {
public:
    explicit terminal_presenter(const terminal_options& o) : opts(o)
    {
        if (!::isatty(STDOUT_FILENO))
            throw host_error("standard output is not a terminal; --display terminal needs one");
        const terminal_caps caps = terminal_caps_from_environment();
        picture.set_caps(caps);
        mouse = caps.mouse;
        unicode = caps.braille;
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
        find_graphics();
    }

    ~terminal_presenter() override { close(); }

    void present(const std::uint8_t* page) override
    {
        if (closed)
            return;
        frame.clear();
        if (layout_stale)
            relayout();
        std::memcpy(last_page, page, page_bytes);
        have_page = true;
        draw_page(page, frame);
        refresh_text(frame);
        if (!frame.empty())
            send(frame);
    }

    void wait(std::int64_t deadline_ns, const player_view& now, event_list& out) override
    {
        view = now;
        // What the pacing said since the last wait (a notice, paused) is shown
        // before waiting, and the wait ends when a notice is due to go or the
        // help's status line to move on: while paused the wait has no deadline.
        draw_text();
        std::int64_t until = text_deadline(deadline_ns);
        if (keys_in.expecting_replies())
            until = until < 0 ? answers_until : std::min(until, answers_until);
        unsigned char bytes[256];
        std::size_t got = wait_for_bytes(in_fd, keys_open, until, bytes, sizeof bytes);
        std::vector<terminal_key> keys = std::move(early_keys);
        early_keys.clear();
        keys_in.feed(bytes, got, keys);
        if (keys_in.expecting_replies() && host_now_ns() >= answers_until)
            keys_in.expect_replies(false);  // no answer comes any more: an Esc held is the key again
        // An Esc that may begin a sequence waits a moment for the rest of it.
        while (keys_in.waiting() && keys_open) {
            got = wait_for_bytes(in_fd, keys_open, host_now_ns() + lone_escape_ns, bytes, sizeof bytes);
            if (!got) {
                keys_in.timeout(keys);
                break;
            }
            keys_in.feed(bytes, got, keys);
        }
        bar_target.reset();
        for (const terminal_key& k : keys)
            act(k, out);
        if (bar_target)
            out.seek_to(*bar_target);  // the last place of a drag: each is a replay
        draw_text();
    }

    void notice(const std::string& text) override
    {
        notice_text = text;
        notice_until = host_now_ns() + notice_ns;
    }

    // The pause is on the status line's time.
    void marks(bool recording, bool) override { recording_mark = recording; }

    bool keys_can_come() const override { return keys_open; }
    bool holds_the_terminal() const override { return !closed && !suspended; }
    bool watched() const override { return true; }
    void resized() override { layout_stale = true; }
    std::uint64_t bytes_written() const override { return written; }

    // Ctrl-Z: the shell gets its terminal back while the show is stopped, and the
    // show takes it again, redrawn, when it continues.
    void suspend() override
    {
        if (!closed)
            give_terminal_back();
        suspended = true;
    }
    void resume() override
    {
        if (!closed)
            take_terminal();
        suspended = false;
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
    // Asks the terminal what it can draw, when the choice needs it and the
    // terminal can answer (standard input and output are the terminal), and
    // waits for the answer (at most answer_wait_ns). Keys typed meanwhile are kept for the
    // first wait; answers that come later are told from keys by the key parser.
    void find_graphics()
    {
        // Behind tmux or screen the answers are the multiplexer's; the Linux
        // console draws no pictures (and may show a query as text).
        const char* term = std::getenv("TERM");
        const bool no_asking = behind_multiplexer(term, std::getenv("TMUX"), std::getenv("STY")) ||
                               (term && std::strcmp(term, "linux") == 0);
        winsize ws{};
        const bool kernel_pixels = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_xpixel && ws.ws_ypixel;
        const std::string queries = graphics_queries_for(opts.graphics, no_asking, kernel_pixels);
        if (!queries.empty() && have_saved && in_fd == STDIN_FILENO && ::isatty(STDOUT_FILENO)) {
            send(queries);
            const std::int64_t wait = answer_wait_ns(std::getenv("KOOPWIND_TERMINAL_WAIT"));
            const std::int64_t until = host_now_ns() + wait;
            keys_in.expect_replies(true);
            answers_until = host_now_ns() + std::max(wait, late_answer_ns);
            unsigned char bytes[256];
            while (!keys_in.replies().attributes && keys_open && !signals::ending() && host_now_ns() < until)
                keys_in.feed(bytes, wait_for_bytes(in_fd, keys_open, until, bytes, sizeof bytes), early_keys);
        }
        const terminal_replies& r = keys_in.replies();
        const terminal_graphics g = chosen_graphics(opts.graphics, no_asking, r);
        if (g == terminal_graphics::kitty || g == terminal_graphics::sixel) {
            image.emplace(g == terminal_graphics::kitty ? image_protocol::kitty : image_protocol::sixel,
                          palette_of(opts.colours));
            cell_pixels(ws.ws_col, ws.ws_row, 0, 0, r, answered_cell_w, answered_cell_h);
            sixel_max_w = r.sixel_w;
            sixel_max_h = r.sixel_h;
            graphics_name = g == terminal_graphics::kitty ? "kitty graphics" : "sixel";
        } else if (g == terminal_graphics::braille) {
            picture.set_picture(cell_picture::braille);
        }
    }

    // The page in the cells, or in pixels where the terminal draws them (not
    // while the help covers the screen).
    void draw_page(const std::uint8_t* page, std::string& out)
    {
        picture.encode(page, out);
        if (!pixels || picture.has_overlay())
            return;
        std::string bytes;
        image->encode(page, bytes);
        if (bytes.empty())
            return;
        out += "\x1b[?2026h" + bytes + "\x1b[?2026l";
        picture.cursor_lost();
    }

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
        send(std::string("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J") + (mouse ? mouse_on : ""));
        layout_stale = true;
    }

    // Never waits long: a terminal that stopped reading has the frames it did not
    // take dropped (and any escape sequence cut short ended by CAN and ST) so
    // that what gives it back gets through when it reads again.
    void give_terminal_back()
    {
        if (stuck) {
            ::tcflush(out_fd, TCOFLUSH);
            stuck = false;
            // CAN ends a sequence; a picture's control string (sixel's DCS,
            // kitty's APC) that tmux was passing on ends only at ST, which
            // outside a string is nothing.
            send("\x18\x1b\\", true);
        }
        std::string bye;
        if (image) {
            // The pictures go before the screen they are on.
            image->remove(bye);
            bye += "\x1b[2J";
        }
        send(bye + (mouse ? mouse_off : "") + "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l", true);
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
        if (image) {
            int cw = answered_cell_w, ch = answered_cell_h;
            if (ws.ws_xpixel && ws.ws_ypixel)
                cell_pixels(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel, {}, cw, ch);
            if (pixels)
                image->remove(frame);  // the picture of the layout before
            pixels = layout_pixels(ws.ws_col, ws.ws_row, cw, ch);
            picture.set_picture(pixels ? cell_picture::none : cell_picture::fitting);
            if (pixels)
                picture.set_pixel_cells(image->bottom_row(), image->first_col(), image->last_col());
            // Said once, at the start or when it changes.
            const std::string drawn = pixels ? graphics_name + " at " + std::to_string(image->scale()) + "x"
                                      : cw && ch ? graphics_name + ": the terminal is too small for its pixels; "
                                                                   "drawn in text"
                                                 : graphics_name + ": the terminal does not say its size in "
                                                                   "pixels; drawn in text";
            if (drawn != graphics_said && !show_help)
                notice(drawn);
            if (!show_help)
                graphics_said = drawn;
        }
        picture.relayout(ws.ws_col, ws.ws_row);
    }

    // The picture in pixels over the terminal but its last rows: the status
    // line, and the seek bar's row where the terminal is tall enough for it.
    // While the help is shown the picture gives it room beside or under it,
    // whichever leaves the picture larger; where neither leaves it a pixel a
    // pixel, the help has the screen to itself.
    bool layout_pixels(int cols, int rows, int cw, int ch)
    {
        const int reserve = rows >= 12 ? 2 : 1;
        picture.set_help_room(0, 0, 0, 0);
        help_hides_picture = false;
        const auto fits = [&](int c, int r) {
            return image->relayout(c, r + 1, cw, ch, sixel_max_w, sixel_max_h) ? image->scale() : 0;
        };
        if (show_help) {
            int box_w = 0;
            for (const std::string& l : help_lines(view, false))
                box_w = std::max(box_w, text_width(terminal_text(l)) + 4);
            const int box_h = std::min(int(help_lines(view, false).size()) + 2, rows - reserve);
            const int beside = fits(cols - box_w - 1, rows - reserve);
            const int under = fits(cols, rows - reserve - box_h);
            if (beside && beside >= under) {
                fits(cols - box_w - 1, rows - reserve);
                picture.set_help_room(0, cols - box_w, rows - reserve, box_w);
                return true;
            }
            if (under) {
                fits(cols, rows - reserve - box_h);
                picture.set_help_room(rows - reserve - box_h, 0, box_h, cols);
                return true;
            }
            help_hides_picture = true;
        }
        return fits(cols, rows - reserve) > 0;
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
                throw host_error(std::string("cannot write to the terminal: ") + std::strerror(errno));
            }
        }
    }

    // A key of the terminal: a character for the show, or one of the player's.
    // The help is the terminal's own; the rest goes to the session.
    void act(const terminal_key& k, event_list& out)
    {
        if (k.mouse.button >= 0) {
            press_on_bar(k.mouse);
            return;
        }
        if (k.key == player::named_key::none) {
            out.key(k.code);
            return;
        }
        const std::optional<event> e = player::event_for(k.key, k.modifiers & 1);
        if (!e)
            return;
        if (e->is(host_action::help)) {
            // F1 turns the help's pages where it has more than one, and then closes it.
            if (show_help && help_at + 1 < help_pages) {
                help_at++;
            } else {
                show_help = !show_help;
                help_at = 0;
                if (image)
                    layout_stale = true;  // the picture in pixels makes room for the help, or takes it back
            }
            help_drawn_ns = 0;
        } else if (e->is(host_action::fullscreen)) {
            notice("fullscreen is the window's (F11 there)");
        } else if (e->is(host_action::study)) {
            notice(player::study_elsewhere);
        } else {
            out.add(*e);
        }
    }

    // A press of the mouse's first button on the seek bar seeks to the place
    // under it (a scene's start on its mark), and so does a drag that began
    // there, until the button is let go.
    void press_on_bar(const terminal_mouse& m)
    {
        const terminal_frame::span bar = picture.bar_span();
        if (m.button != 0 || !m.down) {
            dragging = false;
            return;
        }
        const bool on_bar = bar.row >= 0 && m.row == bar.row && m.col >= bar.col && m.col < bar.col + bar.width;
        if (!on_bar && !(dragging && m.drag))
            return;
        dragging = true;
        const double place = std::clamp(m.col - bar.col, 0, bar.width - 1) + 0.5;
        bar_target = player::bar_target(view, place, bar.width, 0.5);
    }

    void draw_text()
    {
        if (closed)
            return;
        if (layout_stale && have_page) {
            present(last_page);  // laid out anew: the picture drawn again under the text
            return;
        }
        frame.clear();
        refresh_text(frame);
        if (!frame.empty())
            send(frame);
    }

    // The earlier of `deadline_ns` (-1: none) and the moment the text must be
    // drawn again. The pacing waits again after a wait that ended early.
    std::int64_t text_deadline(std::int64_t deadline_ns) const
    {
        std::int64_t due = -1;
        if (!notice_text.empty() && host_now_ns() < notice_until)
            due = notice_until;
        if (show_help)
            due = due < 0 ? help_drawn_ns + help_refresh_ns : std::min(due, help_drawn_ns + help_refresh_ns);
        // The time on the status line follows the show in tenths of a second.
        if (!view.paused() && !view.key_wait && view.state != dev::pace_state::seeking) {
            const std::int64_t tick = host_now_ns() + time_refresh_ns;
            due = due < 0 ? tick : std::min(due, tick);
        }
        if (due < 0)
            return deadline_ns;
        return deadline_ns < 0 ? due : std::min(deadline_ns, due);
    }

    // The help over the picture (beside or under it where it is in pixels), the
    // status line under it and the seek bar: text of the terminal's own, never
    // part of display memory, a recording or a screenshot.
    void refresh_text(std::string& out)
    {
        if (closed || layout_stale)
            return;
        const std::int64_t now = host_now_ns();
        const bool has_status = picture.has_status_row();
        if (show_help && now - help_drawn_ns >= help_refresh_ns) {
            // Drawn again only when its status line moved on (not while paused).
            int room_top = 0, room = 0;
            picture.help_room(room_top, room);
            std::vector<std::string> lines = help_page(help_lines(view, !has_status), room - 2, help_at, help_pages);
            if (!picture.has_overlay() || lines != help_shown) {
                if (help_hides_picture && !picture.has_overlay()) {
                    // Text over a picture in pixels is not drawn alike everywhere:
                    // where there is no room beside it, the help has the screen.
                    image->remove(out);
                    picture.clear(out);
                }
                picture.set_overlay(lines, out);
                help_shown = std::move(lines);
            }
            help_drawn_ns = now;
        } else if (!show_help && picture.has_overlay()) {
            if (help_hides_picture) {
                // The screen is cleared, as when the help came, and drawn anew.
                std::string box;
                picture.set_overlay({}, box);
                picture.clear(out);
                image->forget();
                help_hides_picture = false;
            } else {
                picture.set_overlay({}, out);
            }
            if (have_page)
                draw_page(last_page, out);
        }
        picture.set_status(status_text(now), out);
        const terminal_frame::span bar = picture.bar_span();
        if (bar.row >= 0)
            picture.set_bar(bar_cells(view, view.shown_at(now), bar.width, unicode), out);
    }

    // The status line: the time, the scene and the speed always, and beside
    // them a notice for a few seconds (in their place when both do not fit),
    // or the marks and the first keys.
    std::string status_text(std::int64_t now) const
    {
        const std::string time = player::time_line(view, now);
        const bool noticing = !notice_text.empty() && now < notice_until;
        const std::string beside =
            noticing ? notice_text
                     : std::string(recording_mark ? "[recording]  " : "") +
                           (view.key_wait ? std::string(player::key_ends) + "  " : "") + player::hint;
        const std::string both = time + "   " + beside;
        if (text_width(terminal_text(both)) <= picture.width())
            return both;
        return noticing ? notice_text : time;
    }

    terminal_options opts;
    std::optional<terminal_image> image;  // the terminal draws pixels
    bool pixels = false;                  // ...in the layout of now
    int answered_cell_w = 0, answered_cell_h = 0, sixel_max_w = 0, sixel_max_h = 0;
    std::string graphics_name, graphics_said;
    std::vector<terminal_key> early_keys;  // typed while the terminal was asked
    std::int64_t answers_until = 0;        // answers are looked for until then at the latest
    bool suspended = false;
    player_view view;  // the player as the last wait began, for the help
    terminal_keys keys_in;
    bool show_help = false;
    int help_at = 0, help_pages = 1;  // the help's page shown, of how many
    bool help_hides_picture = false;  // no room beside the picture in pixels
    bool mouse = false;               // the terminal sends mouse reports
    bool unicode = true;              // its font has the box-drawing characters
    bool dragging = false;            // the mouse's button went down on the seek bar
    std::optional<std::uint64_t> bar_target;  // where this wait's presses on the bar seek to
    std::int64_t help_drawn_ns = 0;
    std::vector<std::string> help_shown;
    std::string notice_text;
    std::int64_t notice_until = 0;
    bool recording_mark = false;
    std::uint8_t last_page[page_bytes] = {};
    bool have_page = false;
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

std::unique_ptr<presenter> make_terminal_presenter(const terminal_options& opts)
{
    return std::make_unique<terminal_presenter>(opts);
}

} // namespace koopwind
