// The window presenter: the LCD in a desktop window, drawn with SDL2.
//
// The LCD sits in a dark bezel and keeps its shape: the picture (LCD and bezel) is
// scaled by the largest whole number that fits the window, and the rest of the
// window is a letterbox. It is drawn straight into the window's surface, and a
// frame touches and sends only the pixels that changed, so that a frame costs
// little even where there is no graphics hardware to draw with. Keys reach getch
// as character codes (host/window_keys.h); the function keys belong to the
// window and are handed to the session: F11 (or Alt+Enter) fullscreen, F12 a
// screenshot, F9 a recording on and off (a red mark on the bezel shows it runs),
// F5 pause (two bars). While the show sleeps the window waits on its events with
// a timeout; nothing spins.
#include "host/present_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "device/console.h"
#include "device/player.h"
#include "device/video.h"
#include "host/errors.h"
#include "host/lcd_fade.h"
#include "host/signals.h"
#include "host/window_keys.h"

namespace dev {
namespace {

constexpr int bezel = 4;  // LCD pixels of frame on each side
constexpr int logical_w = lcd_width + 2 * bezel, logical_h = lcd_height + 2 * bezel;
constexpr int lcd_pixels = lcd_width * lcd_height;
constexpr const char* title = "Koopwind mobiledemo";
constexpr std::int64_t notice_ns = 3'000'000'000;

constexpr const char* no_display_server =
    "cannot open a window: no display server is reachable (DISPLAY and WAYLAND_DISPLAY are unset); "
    "choose --display terminal or --display none";

bool display_server_named()
{
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

// How long an X server has to answer the connection before it counts as gone.
constexpr int x_answer_ms = 3000;

// Xlib waits for an X server without limit, and a signal does not end that wait.
// So before SDL connects, the server on this machine that DISPLAY names is asked
// the X protocol's first question on a connection of our own, with a time limit
// and watching the signals: any answer, even a refusal, shows that it answers.
// Returns what is wrong, or "" when it answered (or is not a local server, which
// this cannot ask without a name lookup that could block in its turn).
std::string x_server_silence(const std::string& display)
{
    const auto colon = display.rfind(':');
    if (colon == std::string::npos)
        return "";
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return "";
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return "";
    const std::string path = "/tmp/.X11-unix/X" + number;
    int fd = -1;
    // The abstract socket first, as Xlib does, then the one in the file system.
    for (bool abstract : {true, false}) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return "";
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t at = abstract ? 1 : 0;
        std::memcpy(a.sun_path + at, path.c_str(), path.size());
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0 || errno == EINPROGRESS)
            break;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        return "";  // nothing listens: SDL says so itself, at once
    // The connection setup of X11, little-endian, protocol 11.0, no authorization.
    const unsigned char hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string problem;
    bool asked = false;
    const std::int64_t until = host_now_ns() + std::int64_t(x_answer_ms) * 1'000'000;
    for (;;) {
        const std::int64_t left = until - host_now_ns();
        if (left <= 0) {
            problem = "does not answer";
            break;
        }
        pollfd p[2] = {{fd, short(asked ? POLLIN : POLLOUT), 0}, {signals::fd(), POLLIN, 0}};
        const int n = ::poll(p, signals::fd() >= 0 ? 2 : 1, int(left / 1'000'000) + 1);
        if (n > 0 && (p[1].revents & POLLIN)) {
            signals::drain();
            if (signals::ending()) {
                problem = "was still being asked when " + signals::name(signals::ending()) + " came";
                break;
            }
        }
        if (n <= 0 || !p[0].revents)
            continue;
        if (!asked) {
            asked = ::send(fd, hello, sizeof hello, MSG_NOSIGNAL) == ssize_t(sizeof hello);
            if (!asked) {
                problem = std::string("cannot be written to: ") + std::strerror(errno);
                break;
            }
            continue;
        }
        unsigned char answer;
        if (::recv(fd, &answer, 1, 0) != 1)
            problem = "closed the connection";
        break;
    }
    ::close(fd);
    return problem;
}

// The X connection of the one window, for the handlers below.
std::atomic<std::int64_t> inside_x_since{0};  // host time the main thread entered SDL; 0: outside
std::atomic<bool> display_lost{false};
void (*on_lost)() = nullptr;

// Marks the time the main thread spends in SDL, where an X call may block.
struct in_x {
    in_x() { inside_x_since = host_now_ns(); }
    ~in_x() { inside_x_since = 0; }
};

// Xlib calls this when the connection to the X server broke (the server went
// away, or the window was killed) and ends the process when it returns. It
// returns never: the session keeps the recordings and ends with its status.
extern "C" int on_x_connection_lost(Display*)
{
    display_lost = true;
    if (on_lost)
        on_lost();
    _exit(exit_display_lost);
}

class window_presenter final : public presenter {
public:
    explicit window_presenter(const window_options& o)
        : opt(o), colours(palette_of(o.colours)), fade(lcd_pixels, o.response_ms)
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window surface is sent to the display as it is: a frame is a small
        // rectangle, and a 3D renderer behind it would cost more than the drawing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!display_server_named() && !std::getenv("SDL_VIDEODRIVER"))
            throw device_error(no_display_server);
        const char* x = std::getenv("DISPLAY");
        const char* driver_asked = std::getenv("SDL_VIDEODRIVER");
        if (x && *x && (!driver_asked || std::string(driver_asked) == "x11")) {
            const std::string silence = x_server_silence(x);
            if (!silence.empty())
                throw device_error(std::string("cannot open a window: the X server of DISPLAY ") + x + " " +
                                   silence + "; choose --display terminal or --display none");
        }
        // SDL tries every driver it has, and one that fails says so on stderr
        // itself (libwayland: "XDG_RUNTIME_DIR is invalid"). Only the display
        // server that the environment names is tried, so that a failure is ours to
        // say, once, naming it.
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        const bool have_x = x && *x, have_wl = wl && *wl;
        std::string named;
        if (!driver_asked && have_x != have_wl) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, have_x ? "x11" : "wayland");
            named = have_x ? std::string("the X display ") + x + " (DISPLAY)"
                           : std::string("the Wayland display ") + wl + " (WAYLAND_DISPLAY)";
        }
        in_x inside;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            if (!named.empty())
                throw device_error("cannot open a window: " + named + " could not be opened (" + SDL_GetError() +
                                   "); choose --display terminal or --display none");
            throw device_error(std::string("cannot open a window: ") + SDL_GetError());
        }
        // With no display server SDL falls back to drivers that show nothing; a
        // window nobody can see would wait for a key nobody can press. Those drivers
        // serve only when asked for by name (SDL_VIDEODRIVER), as the tests do.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !(asked && driver == asked)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            throw device_error(no_display_server);
        }
        const int scale = opt.scale > 0 ? opt.scale : fitting_scale();
        win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_w * scale,
                               logical_h * scale, SDL_WINDOW_RESIZABLE);
        if (!win || !SDL_GetWindowSurface(win)) {
            const std::string why = SDL_GetError();
            release();
            throw device_error("cannot open a window: " + why);
        }
        SDL_StartTextInput();
        watch_x_connection();
        last_step_ns = host_now_ns();
        notice(player_hint);  // on the bezel for the first seconds: where the keys are
    }

    ~window_presenter() override { close(); }

    void present(const std::uint8_t* page) override
    {
        if (closed)
            return;
        in_x inside;
        if (surface && SDL_LockSurface(surface) == 0) {
            take_page(page);
            step_fade();
            SDL_UnlockSurface(surface);
        }
        if (texts_shown()) {
            draw_texts();
            SDL_UpdateWindowSurface(win);
            reset_dirty();
            return;
        }
        send_changes();
    }

    presenter_wake wait(std::int64_t deadline_ns) override
    {
        presenter_wake w;
        if (closed)
            return w;
        in_x inside;
        SDL_Event ev;
        const int first = timeout_ms(deadline_ns);
        bool got = first > 0 ? SDL_WaitEventTimeout(&ev, first) : SDL_PollEvent(&ev);
        while (got) {
            handle(ev, w);
            got = SDL_PollEvent(&ev);
        }
        if (fading && surface && SDL_LockSurface(surface) == 0) {
            step_fade();
            SDL_UnlockSurface(surface);
            send_changes();
        }
        const std::int64_t now = host_now_ns();
        if (!notice_text.empty() && now > notice_until)
            redraw();
        else if (show_help && now - help_drawn_ns > 200'000'000) {
            help_drawn_ns = now;  // the help's status line follows the device time
            redraw();
        }
        return w;
    }

    bool keys_can_come() const override { return !closed; }
    bool watched() const override { return true; }

    void notice(const std::string& text) override
    {
        if (closed)
            return;
        in_x inside;
        notice_text = text;
        notice_until = host_now_ns() + notice_ns;
        SDL_SetWindowTitle(win, (std::string(title) + " - " + text).c_str());
        redraw();
    }

    void marks(bool rec, bool pause) override
    {
        if (rec == recording_mark && pause == paused_mark)
            return;
        recording_mark = rec, paused_mark = pause;
        in_x inside;
        redraw();
    }

    void close() override
    {
        if (closed)
            return;
        closed = true;
        release();
    }

    std::vector<std::uint8_t> read_back(int& w, int& h)
    {
        SDL_Surface* surf = SDL_GetWindowSurface(win);
        w = lcd_width * shown_scale, h = lcd_height * shown_scale;
        std::vector<std::uint8_t> rgb;
        if (!surf || SDL_LockSurface(surf) != 0)
            return rgb;
        rgb.reserve(std::size_t(w * h * 3));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const auto* row = static_cast<const std::uint8_t*>(surf->pixels) + (lcd_top + y) * surf->pitch;
                std::uint32_t v = 0;
                std::memcpy(&v, row + (lcd_left + x) * surf->format->BytesPerPixel, surf->format->BytesPerPixel);
                std::uint8_t r, g, b;
                SDL_GetRGB(v, surf->format, &r, &g, &b);
                rgb.insert(rgb.end(), {r, g, b});
            }
        SDL_UnlockSurface(surf);
        return rgb;
    }

private:
    int fitting_scale() const
    {
        SDL_DisplayMode dm;
        if (SDL_GetDesktopDisplayMode(0, &dm) != 0)
            return 4;
        return std::clamp(std::min(dm.w * 6 / 10 / logical_w, dm.h * 6 / 10 / logical_h), 1, 16);
    }

    int timeout_ms(std::int64_t deadline_ns) const
    {
        // At most 100 ms at a time, so that a signal is never slept through; while
        // pixels fade, a frame's time.
        int ms = 100;
        if (deadline_ns >= 0)
            ms = int(std::clamp<std::int64_t>((deadline_ns - host_now_ns() + 999'999) / 1'000'000, 0, 100));
        if (fading)
            ms = std::min(ms, 16);
        return ms;
    }

    void handle(const SDL_Event& ev, presenter_wake& w)
    {
        switch (ev.type) {
        case SDL_QUIT:
            w.close = true;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw();
            break;
        case SDL_TEXTINPUT:
            for (const char* c = ev.text.text; *c; c++)
                if (window_text_reaches_show(static_cast<unsigned char>(*c)))
                    w.device.key(std::uint8_t(*c));
            break;
        case SDL_KEYDOWN: {
            const window_key_action a = window_key_down(ev.key.keysym.sym, ev.key.keysym.mod);
            switch (a.what) {
            case window_key::character: w.device.key(a.code); break;
            case window_key::fullscreen: toggle_fullscreen(); break;
            case window_key::player: act(binding_of(a.key), w); break;
            case window_key::none: break;
            }
            break;
        }
        }
    }

    void act(const player_binding& b, presenter_wake& w)
    {
        switch (b.action) {
        case player_action::request: w.device.ask(b.r); break;
        case player_action::help:
            show_help = !show_help;
            help_drawn_ns = 0;
            if (!show_help)
                redraw();
            break;
        case player_action::screenshot: w.screenshot = true; break;
        case player_action::record: w.toggle_record = true; break;
        case player_action::fullscreen: toggle_fullscreen(); break;
        case player_action::quit: w.quit = true; break;
        case player_action::none: break;
        }
    }

    // Text drawn into the window's surface only, in the console's 5 x 7 font at
    // `scale` screen pixels a font pixel: never display memory, a recording or a
    // screenshot, which are made from display memory.
    void draw_text(int x, int y, const std::string& text, int scale, std::uint32_t ink)
    {
        for (std::size_t i = 0; i < text.size(); i++) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 32 || c > 126)
                continue;
            const auto& glyph = console_font[std::size_t(c - 32)];
            for (int row = 0; row < 8; row++)
                for (int col = 0; col < 5; col++)
                    if (glyph[std::size_t(row)] >> (4 - col) & 1) {
                        const SDL_Rect r{x + int(i) * 6 * scale + col * scale, y + row * scale, scale, scale};
                        SDL_FillRect(surface, &r, ink);
                    }
        }
    }

    int text_scale() const { return std::max(1, shown_scale / 2); }

    // The help over the LCD, and the notice along the bottom of the window.
    void draw_texts()
    {
        if (!surface)
            return;
        const std::uint32_t box = SDL_MapRGB(surface->format, 24, 24, 24);
        const std::uint32_t ink = SDL_MapRGB(surface->format, 235, 235, 235);
        const int s = text_scale();
        if (show_help) {
            std::vector<std::string> lines = {"Koopwind mobiledemo: the player's keys", ""};
            for (int i = 0; i < player_key_count; i++) {
                // Lines of at most 56 characters: at the window's first size the
                // help is drawn at half the LCD's scale, large enough to read.
                std::string k = player_keys[i].keys;
                k.resize(11, ' ');
                lines.push_back(k + player_keys[i].what);
            }
            lines.push_back("Alt+Enter  fullscreen, as F11");
            lines.push_back("closing    the window quits too (status 4)");
            lines.push_back("");
            lines.push_back(player_status());
            int width = 0;
            for (const std::string& l : lines)
                width = std::max(width, int(l.size()));
            int ts = s;
            while (ts > 1 && (width * 6 + 4) * ts > surface->w)
                ts--;
            const int bw = (width * 6 + 4) * ts, bh = (int(lines.size()) * 9 + 4) * ts;
            const SDL_Rect r{std::max(0, (surface->w - bw) / 2), std::max(0, (surface->h - bh) / 2), bw, bh};
            SDL_FillRect(surface, &r, box);
            for (std::size_t i = 0; i < lines.size(); i++)
                draw_text(r.x + 2 * ts, r.y + 2 * ts + int(i) * 9 * ts, lines[i], ts, ink);
        }
        // The notice goes under the LCD, on the bezel and the letterbox, never over
        // a pixel of it; where there is no room for a line (--scale 1 or 2) the
        // window's title alone carries it.
        const int below = surface->h - (lcd_top + lcd_height * shown_scale);
        if (!notice_text.empty() && host_now_ns() <= notice_until && below >= 10) {
            int ts = s;
            while (ts > 1 && (int(notice_text.size()) * 6 * ts + 4 * ts > surface->w || 10 * ts > below))
                ts--;
            // A notice wider than the window keeps its start and its end, the
            // name of a saved file.
            std::string text = notice_text;
            const int room = (surface->w - 4 * ts) / (6 * ts);
            if (int(text.size()) > room && room > 9) {
                const std::size_t head = std::size_t(room - 3) / 3, tail = std::size_t(room - 3) - head;
                text = text.substr(0, head) + "..." + text.substr(text.size() - tail);
            }
            const int h = 10 * ts;
            const SDL_Rect r{0, surface->h - h, surface->w, h};
            SDL_FillRect(surface, &r, box);
            draw_text(2 * ts, surface->h - h + ts, text, ts, ink);
        }
    }

    bool texts_shown() const { return show_help || (!notice_text.empty() && host_now_ns() <= notice_until); }

    void toggle_fullscreen()
    {
        fullscreen = !fullscreen;
        SDL_SetWindowFullscreen(win, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw();
    }

    // Takes the pixels of a new page that differ from the last one shown: a few
    // bytes of display memory for most frames, not all 8192 pixels.
    void take_page(const std::uint8_t* page)
    {
        for (int b = 0; b < page_bytes; b++) {
            const std::uint8_t diff = page[b] ^ shown_bytes[b];
            if (!diff)
                continue;
            for (int bit = 0; bit < 8; bit++) {
                if (!(diff >> bit & 1))
                    continue;
                const int X = (b / 64) * 8 + bit, Y = b % 64;
                const int i = (63 - Y) * lcd_width + (127 - X);
                const bool black = page[b] >> bit & 1;
                if (opt.response_ms <= 0) {
                    paint(i, black ? shades[255] : shades[0]);
                } else {
                    fade.set_target(i, black);
                    fading = true;
                }
            }
            shown_bytes[b] = page[b];
        }
    }

    void step_fade()
    {
        const std::int64_t now = host_now_ns();
        const double dt = double(now - last_step_ns) / 1e9;
        last_step_ns = now;
        if (fading)
            fading = fade.step(dt, [this](int i) { paint(i, shade(fade.level(i))); });
    }

    // The colour that a level of darkness shows in, from a table of 256 shades
    // mapped once for the surface's pixel format.
    std::uint32_t shade(float v) const { return shades[std::size_t(std::clamp(int(v * 255.0f + 0.5f), 0, 255))]; }

    void map_shades(const SDL_PixelFormat* format)
    {
        for (int s = 0; s < 256; s++) {
            const auto mix = [s](std::uint8_t a, std::uint8_t b) {
                return std::uint8_t(std::lround(a + (b - a) * (s / 255.0)));
            };
            shades[std::size_t(s)] = SDL_MapRGB(format, mix(colours.ground.r, colours.ink.r),
                                                mix(colours.ground.g, colours.ink.g), mix(colours.ground.b, colours.ink.b));
        }
    }

    // The colour LCD pixel i shows now: its fading level, or without a slow
    // response straight from the display memory last taken (screen pixel x, y
    // is bit 7 - x % 8 of byte 64 * (15 - x / 8) + 63 - y).
    std::uint32_t shown_colour(int i) const
    {
        if (opt.response_ms > 0)
            return shade(fade.level(i));
        const int x = i % lcd_width, y = i / lcd_width, X = lcd_width - 1 - x;
        return shown_bytes[std::size_t(64 * (X / 8) + lcd_height - 1 - y)] >> (X % 8) & 1 ? shades[255] : shades[0];
    }

    // Paints one LCD pixel into the surface in colour `c` and widens the
    // rectangle to send.
    void paint(int i, std::uint32_t c)
    {
        if (!surface)
            return;
        const int x = i % lcd_width, y = i / lcd_width;
        const int bpp = surface->format->BytesPerPixel;
        auto* p = static_cast<std::uint8_t*>(surface->pixels) + (lcd_top + y * shown_scale) * surface->pitch +
                  (lcd_left + x * shown_scale) * bpp;
        for (int dy = 0; dy < shown_scale; dy++, p += surface->pitch) {
            if (bpp == 4) {  // the usual window surface: one store a screen pixel
                auto* row = reinterpret_cast<std::uint32_t*>(p);
                std::fill(row, row + shown_scale, c);
                continue;
            }
            for (int dx = 0; dx < shown_scale; dx++)
                std::memcpy(p + dx * bpp, &c, std::size_t(bpp));
        }
        dirty_x0 = std::min(dirty_x0, x), dirty_x1 = std::max(dirty_x1, x);
        dirty_y0 = std::min(dirty_y0, y), dirty_y1 = std::max(dirty_y1, y);
    }

    // Sends the rectangle of the pixels painted since the last send.
    void send_changes()
    {
        if (!surface || dirty_x1 < 0)
            return;
        SDL_Surface* now = SDL_GetWindowSurface(win);
        if (now != surface || now->w != last_w || now->h != last_h) {
            redraw();
            return;
        }
        const SDL_Rect dirty{lcd_left + dirty_x0 * shown_scale, lcd_top + dirty_y0 * shown_scale,
                             (dirty_x1 - dirty_x0 + 1) * shown_scale, (dirty_y1 - dirty_y0 + 1) * shown_scale};
        SDL_UpdateWindowSurfaceRects(win, &dirty, 1);
        reset_dirty();
    }

    void reset_dirty() { dirty_x0 = lcd_width, dirty_y0 = lcd_height, dirty_x1 = dirty_y1 = -1; }

    // Draws the whole window: letterbox, bezel, marks and every LCD pixel.
    void redraw()
    {
        if (closed || !win)
            return;
        if (!notice_text.empty() && host_now_ns() > notice_until) {
            notice_text.clear();
            SDL_SetWindowTitle(win, title);
        }
        surface = SDL_GetWindowSurface(win);
        if (!surface)
            return;
        last_w = surface->w, last_h = surface->h;
        map_shades(surface->format);
        shown_scale = std::max(1, std::min(surface->w / logical_w, surface->h / logical_h));
        const int frame_w = logical_w * shown_scale, frame_h = logical_h * shown_scale;
        const int fx = (surface->w - frame_w) / 2, fy = (surface->h - frame_h) / 2;
        lcd_left = fx + bezel * shown_scale;
        lcd_top = fy + bezel * shown_scale;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 16, 16, 16));
        const SDL_Rect frame{fx, fy, frame_w, frame_h};
        SDL_FillRect(surface, &frame, SDL_MapRGB(surface->format, colours.bezel.r, colours.bezel.g, colours.bezel.b));
        if (recording_mark) {  // on the bezel only: never part of a recording
            const SDL_Rect mark{fx + (logical_w - 3) * shown_scale, fy + shown_scale, 2 * shown_scale, 2 * shown_scale};
            SDL_FillRect(surface, &mark, SDL_MapRGB(surface->format, 220, 30, 30));
        }
        if (paused_mark) {
            for (int bar : {1, 3}) {
                const SDL_Rect r{fx + bar * shown_scale, fy + shown_scale, shown_scale, 2 * shown_scale};
                SDL_FillRect(surface, &r, SDL_MapRGB(surface->format, 230, 230, 230));
            }
        }
        if (SDL_LockSurface(surface) == 0) {
            for (int i = 0; i < lcd_pixels; i++)
                paint(i, shown_colour(i));
            SDL_UnlockSurface(surface);
        }
        draw_texts();
        SDL_UpdateWindowSurface(win);
        reset_dirty();
    }

    // With the X connection lost, nothing more is asked of it: the window is
    // gone with it.
    void release()
    {
        stop_watching();
        if (!display_lost) {
            in_x inside;
            if (win)
                SDL_DestroyWindow(win);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        win = nullptr;
        surface = nullptr;
        on_lost = nullptr;
    }

    // The X connection is watched in two ways. Xlib's handler for a broken
    // connection is ours (on_x_connection_lost). And a thread waits for a signal
    // that asks the show to end: when the main thread is then held inside an X
    // call for over a second (a stopped server), the thread shuts the connection
    // down, which ends the call and reaches the same handler, so that the signal
    // is acted on. The thread touches nothing else.
    void watch_x_connection()
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
            return;
        display_lost = false;
        on_lost = opt.lost;
        XSetIOErrorHandler(on_x_connection_lost);
        const int x_fd = ConnectionNumber(info.info.x11.display);
        if (::pipe2(stop_fds, O_CLOEXEC) != 0 || signals::ending_fd() < 0)
            return;
        const int stop = stop_fds[0], ending = signals::ending_fd();
        watcher = std::thread([x_fd, stop, ending] {
            pollfd p[2] = {{stop, POLLIN, 0}, {ending, POLLIN, 0}};
            while (::poll(p, 2, -1) < 0 || !(p[0].revents || p[1].revents)) {
            }
            if (p[0].revents)
                return;
            for (;;) {
                pollfd q{stop, POLLIN, 0};
                if (::poll(&q, 1, 100) > 0)
                    return;
                const std::int64_t since = inside_x_since;
                if (since && host_now_ns() - since > 1'000'000'000) {
                    ::shutdown(x_fd, SHUT_RDWR);
                    return;
                }
            }
        });
    }

    void stop_watching()
    {
        if (watcher.joinable()) {
            const char b = 0;
            [[maybe_unused]] auto r = ::write(stop_fds[1], &b, 1);
            watcher.join();
        }
        for (int& fd : stop_fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

    window_options opt;
    lcd_palette colours;
    lcd_fade fade;
    SDL_Window* win = nullptr;
    SDL_Surface* surface = nullptr;  // the window's, as of the last full redraw
    std::uint32_t shades[256] = {};
    std::uint8_t shown_bytes[page_bytes] = {};  // the page the pixels show
    int shown_scale = 1, lcd_left = 0, lcd_top = 0, last_w = 0, last_h = 0;
    int dirty_x0 = lcd_width, dirty_y0 = lcd_height, dirty_x1 = -1, dirty_y1 = -1;
    std::int64_t last_step_ns = 0;
    bool fading = false, fullscreen = false, closed = false;
    bool recording_mark = false, paused_mark = false;
    std::string notice_text;
    std::int64_t notice_until = 0;
    std::thread watcher;
    int stop_fds[2] = {-1, -1};
    bool show_help = false;
    std::int64_t help_drawn_ns = 0;
};

} // namespace

std::unique_ptr<presenter> make_window_presenter(const window_options& opts)
{
    return std::make_unique<window_presenter>(opts);
}

std::vector<std::uint8_t> window_read_back(presenter& p, int& width, int& height)
{
    if (auto* w = dynamic_cast<window_presenter*>(&p))
        return w->read_back(width, height);
    width = height = 0;
    return {};
}

} // namespace dev
