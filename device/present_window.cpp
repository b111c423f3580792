// The window presenter: the LCD in a desktop window, drawn with SDL2.
//
// The LCD sits in a dark bezel and keeps its shape: the picture (LCD and bezel) is
// scaled by the largest whole number that fits the window, and the rest of the
// window is a letterbox. It is drawn straight into the window's surface, and a
// frame sends only the rectangle of pixels that changed, so that a frame costs
// little even where there is no graphics hardware to draw with. Keys
// reach getch as character codes; the function keys belong to the window: F11 (or
// Alt+Enter) fullscreen, F12 a PNG screenshot, F9 starts and stops a GIF recording
// (a red mark on the bezel shows it runs), F5 pauses the device. While the show
// sleeps the window waits on its events with a timeout; nothing spins.
#include "device/present_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "device/clock.h"
#include "device/gif_writer.h"
#include "device/keyboard.h"
#include "device/pacing.h"
#include "device/png_file.h"
#include "device/session.h"
#include "device/video.h"

namespace dev {
namespace {

constexpr int bezel = 4;  // LCD pixels of frame on each side
constexpr int logical_w = lcd_width + 2 * bezel, logical_h = lcd_height + 2 * bezel;
constexpr const char* title = "Koopwind mobiledemo";

constexpr const char* no_display_server =
    "cannot open a window: no display server is reachable (DISPLAY and WAYLAND_DISPLAY are unset); "
    "choose --display terminal or --display none";

bool display_server_named()
{
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

std::string stamped_name(const char* extension)
{
    char buf[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(buf, sizeof buf, "koopwind-%Y%m%d-%H%M%S", std::localtime(&now));
    return std::string(buf) + extension;
}

class window_presenter final : public presenter {
public:
    explicit window_presenter(const window_options& o) : opt(o), colours(palette_of(o.colours))
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window surface is sent to the display as it is: a frame is a small
        // rectangle, and a 3D renderer behind it would cost more than the drawing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!display_server_named() && !std::getenv("SDL_VIDEODRIVER"))
            throw device_error(no_display_server);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw device_error(std::string("cannot open a window: ") + SDL_GetError());
        // With no display server SDL falls back to drivers that show nothing; a
        // window nobody can see would wait for a key nobody can press. Those drivers
        // serve only when asked for by name (SDL_VIDEODRIVER), as the tests do.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !(asked && driver == asked)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            throw device_error(no_display_server);
        }
        scale = opt.scale > 0 ? opt.scale : fitting_scale();
        win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_w * scale,
                               logical_h * scale, SDL_WINDOW_RESIZABLE);
        if (!win || !SDL_GetWindowSurface(win)) {
            const std::string why = SDL_GetError();
            release();
            throw device_error("cannot open a window: " + why);
        }
        SDL_StartTextInput();
        level.assign(std::size_t(lcd_width * lcd_height), 0.0f);
        target.assign(level.size(), 0);
        last_fade_ns = host_now_ns();
        redraw();
    }

    ~window_presenter() override { close(true); }

    void present(const std::uint8_t* page) override
    {
        if (closed)
            return;
        target = screen_bits(page);
        if (opt.response_ms <= 0)
            std::copy(target.begin(), target.end(), level.begin());
        fade();
        draw_changes();
    }

    void wait(std::int64_t deadline_ns) override
    {
        if (closed)
            return;
        handle_events(timeout_ms(deadline_ns));
        while (paused && !closed && !window_close_requested && !pending_signal)
            handle_events(100);
        if (resumed) {
            resumed = false;
            pacing_rebase();
        }
    }

    bool keys_can_come() const override { return !closed; }
    bool watched() const override { return true; }

    std::uint64_t sample_period() const override { return recording ? record_sample_cycles : 0; }
    void sample(const std::uint8_t* page, std::uint64_t at_cycles) override
    {
        if (recording)
            recording->add(page, at_cycles);
    }

    void close(bool interrupted) override
    {
        if (closed)
            return;
        closed = true;
        if (recording)
            stop_recording(interrupted);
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

    void handle_events(int first_timeout_ms)
    {
        SDL_Event ev;
        bool got = first_timeout_ms > 0 ? SDL_WaitEventTimeout(&ev, first_timeout_ms) : SDL_PollEvent(&ev);
        while (got) {
            handle(ev);
            got = SDL_PollEvent(&ev);
        }
        if (fading) {
            fade();
            draw_changes();
        }
        if (!notice.empty() && host_now_ns() > notice_until)
            redraw();
    }

    void handle(const SDL_Event& ev)
    {
        switch (ev.type) {
        case SDL_QUIT:
            window_close_requested = 1;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw();
            break;
        case SDL_TEXTINPUT:
            for (const char* c = ev.text.text; *c; c++)
                if (static_cast<unsigned char>(*c) < 128)
                    key_push(std::uint8_t(*c));
            break;
        case SDL_KEYDOWN:
            key_down(ev.key.keysym);
            break;
        }
    }

    void key_down(const SDL_Keysym& k)
    {
        const bool alt = k.mod & KMOD_ALT, ctrl = k.mod & KMOD_CTRL;
        switch (k.sym) {
        case SDLK_F11:
            toggle_fullscreen();
            return;
        case SDLK_F12:
            screenshot();
            return;
        case SDLK_F9:
            recording ? stop_recording(false) : start_recording();
            return;
        case SDLK_F5:
            paused = !paused;
            resumed = !paused;
            redraw();
            return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (alt)
                toggle_fullscreen();
            else
                key_push(13);
            return;
        case SDLK_ESCAPE: key_push(27); return;
        case SDLK_BACKSPACE: key_push(8); return;
        case SDLK_TAB: key_push(9); return;
        case SDLK_DELETE: key_push(127); return;
        default: break;
        }
        // Control and a letter give the control codes 1 to 26, as a terminal does;
        // there is no text input for them.
        if (ctrl && k.sym >= SDLK_a && k.sym <= SDLK_z)
            key_push(std::uint8_t(k.sym - SDLK_a + 1));
    }

    void toggle_fullscreen()
    {
        fullscreen = !fullscreen;
        SDL_SetWindowFullscreen(win, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw();
    }

    void say(const std::string& what)
    {
        std::fprintf(stderr, "koopwind: %s\n", what.c_str());
        notice = what;
        notice_until = host_now_ns() + 3'000'000'000LL;
        SDL_SetWindowTitle(win, (std::string(title) + " - " + what).c_str());
    }

    void screenshot()
    {
        const std::string path = stamped_name(".png");
        try {
            write_png(path, shown_memory(), shown_scale, colours);
            say("screenshot saved in " + path);
        } catch (const device_error& e) {
            say(e.what());
        }
    }

    void start_recording()
    {
        const std::string path = stamped_name(".gif");
        try {
            recording = std::make_unique<gif_writer>(path, opt.record_scale, colours, device_cycles);
            recording->add(shown_memory(), device_cycles);
            say("recording to " + path + " (F9 stops)");
        } catch (const device_error& e) {
            say(e.what());
        }
        redraw();
    }

    void stop_recording(bool interrupted)
    {
        const std::string path = recording->path();
        try {
            recording->finish(shown_memory(), device_cycles);
            std::string what = (interrupted ? "the recording so far is kept in " : "recorded to ") + path;
            if (closed)
                std::fprintf(stderr, "koopwind: %s\n", what.c_str());
            else
                say(what);
        } catch (const device_error& e) {
            std::fprintf(stderr, "koopwind: %s\n", e.what());
        }
        recording.reset();
        if (!closed)
            redraw();
    }

    // The LCD's slow response: every pixel moves towards black or white with the
    // time constant the user set, a third of the response time.
    void fade()
    {
        const std::int64_t now = host_now_ns();
        const double dt = double(now - last_fade_ns) / 1e9;
        last_fade_ns = now;
        if (opt.response_ms <= 0) {
            fading = false;
            return;
        }
        const float k = float(1.0 - std::exp(-dt / (opt.response_ms / 3000.0)));
        fading = false;
        for (std::size_t i = 0; i < level.size(); i++) {
            const float d = float(target[i]) - level[i];
            if (std::fabs(d) < 0.004f) {
                level[i] = float(target[i]);
                continue;
            }
            level[i] += d * k;
            fading = true;
        }
    }

    // Draws the whole window: letterbox, bezel, marks and LCD.
    void redraw()
    {
        if (closed || !win)
            return;
        if (!notice.empty() && host_now_ns() > notice_until) {
            notice.clear();
            SDL_SetWindowTitle(win, title);
        }
        SDL_Surface* surf = SDL_GetWindowSurface(win);
        if (!surf)
            return;
        last_w = surf->w, last_h = surf->h;
        shown_scale = std::max(1, std::min(surf->w / logical_w, surf->h / logical_h));
        const int frame_w = logical_w * shown_scale, frame_h = logical_h * shown_scale;
        const int fx = (surf->w - frame_w) / 2, fy = (surf->h - frame_h) / 2;
        lcd_left = fx + bezel * shown_scale;
        lcd_top = fy + bezel * shown_scale;
        SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 16, 16, 16));
        const SDL_Rect frame{fx, fy, frame_w, frame_h};
        SDL_FillRect(surf, &frame, SDL_MapRGB(surf->format, colours.bezel.r, colours.bezel.g, colours.bezel.b));
        if (recording) {  // on the bezel only: never part of a recording
            const SDL_Rect mark{fx + (logical_w - 3) * shown_scale, fy + shown_scale, 2 * shown_scale, 2 * shown_scale};
            SDL_FillRect(surf, &mark, SDL_MapRGB(surf->format, 220, 30, 30));
        }
        if (paused) {
            for (int bar : {1, 3}) {
                const SDL_Rect r{fx + bar * shown_scale, fy + shown_scale, shown_scale, 2 * shown_scale};
                SDL_FillRect(surf, &r, SDL_MapRGB(surf->format, 230, 230, 230));
            }
        }
        drawn.assign(level.size(), 0xFFFFFFFFu);
        draw_lcd(surf, true);
    }

    // Draws the LCD pixels whose colour changed since they were last drawn and
    // sends the rectangle round them (or the whole window after a full redraw).
    void draw_lcd(SDL_Surface* surf, bool whole_window)
    {
        if (SDL_LockSurface(surf) != 0)
            return;
        const int bpp = surf->format->BytesPerPixel;
        int x0 = lcd_width, y0 = lcd_height, x1 = -1, y1 = -1;
        for (int y = 0; y < lcd_height; y++)
            for (int x = 0; x < lcd_width; x++) {
                const std::size_t i = std::size_t(y * lcd_width + x);
                const std::uint32_t c = shade(surf, level[i]);
                if (c == drawn[i])
                    continue;
                drawn[i] = c;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
                for (int dy = 0; dy < shown_scale; dy++) {
                    auto* p = static_cast<std::uint8_t*>(surf->pixels) +
                              (lcd_top + y * shown_scale + dy) * surf->pitch + (lcd_left + x * shown_scale) * bpp;
                    for (int dx = 0; dx < shown_scale; dx++, p += bpp)
                        std::memcpy(p, &c, std::size_t(bpp));
                }
            }
        SDL_UnlockSurface(surf);
        if (whole_window) {
            SDL_UpdateWindowSurface(win);
        } else if (x1 >= 0) {
            const SDL_Rect dirty{lcd_left + x0 * shown_scale, lcd_top + y0 * shown_scale,
                                 (x1 - x0 + 1) * shown_scale, (y1 - y0 + 1) * shown_scale};
            SDL_UpdateWindowSurfaceRects(win, &dirty, 1);
        }
    }

    std::uint32_t shade(SDL_Surface* surf, float v) const
    {
        const auto mix = [v](std::uint8_t a, std::uint8_t b) { return std::uint8_t(std::lround(a + (b - a) * v)); };
        return SDL_MapRGB(surf->format, mix(colours.ground.r, colours.ink.r), mix(colours.ground.g, colours.ink.g),
                          mix(colours.ground.b, colours.ink.b));
    }

    // A new frame of the LCD: only what changed is drawn and sent.
    void draw_changes()
    {
        if (closed || !win)
            return;
        SDL_Surface* surf = SDL_GetWindowSurface(win);
        if (!surf)
            return;
        if (drawn.size() != level.size() || surf->w != last_w || surf->h != last_h) {
            redraw();
            return;
        }
        draw_lcd(surf, false);
    }

    void release()
    {
        if (win)
            SDL_DestroyWindow(win);
        win = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    window_options opt;
    lcd_palette colours;
    SDL_Window* win = nullptr;
    int scale = 1;                     // asked for when the window opened
    int shown_scale = 1, lcd_left = 0, lcd_top = 0, last_w = 0, last_h = 0;
    std::vector<std::uint32_t> drawn;  // the colour each LCD pixel was last drawn in
    std::vector<float> level;          // how dark each pixel shows, 0 to 1
    std::vector<std::uint8_t> target;  // what display memory says, 0 or 1
    std::int64_t last_fade_ns = 0;
    bool fading = false, fullscreen = false, paused = false, resumed = false, closed = false;
    std::unique_ptr<gif_writer> recording;
    std::string notice;
    std::int64_t notice_until = 0;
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
