// The window presenter: the LCD in a desktop window, drawn with SDL2.
//
// The LCD sits in a dark bezel and keeps its shape: SDL scales the logical picture
// (LCD and bezel) by whole numbers and letterboxes the rest of the window. Keys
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
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw device_error(std::string("cannot open a window: ") + SDL_GetError());
        scale = opt.scale > 0 ? opt.scale : fitting_scale();
        win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_w * scale,
                               logical_h * scale, SDL_WINDOW_RESIZABLE);
        if (win)
            ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
        if (win && !ren)
            ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
        if (ren)
            tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, lcd_width, lcd_height);
        if (!tex) {
            const std::string why = SDL_GetError();
            release();
            throw device_error("cannot open a window: " + why);
        }
        SDL_RenderSetLogicalSize(ren, logical_w, logical_h);
        SDL_RenderSetIntegerScale(ren, SDL_TRUE);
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
        redraw();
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
        SDL_Rect vp;
        float sx = 1, sy = 1;
        SDL_RenderGetViewport(ren, &vp);
        SDL_RenderGetScale(ren, &sx, &sy);
        SDL_Rect lcd{int((vp.x + bezel) * sx), int((vp.y + bezel) * sy), int(lcd_width * sx), int(lcd_height * sy)};
        w = lcd.w, h = lcd.h;
        std::vector<std::uint8_t> rgb(std::size_t(w * h * 3));
        redraw(false);
        if (SDL_RenderReadPixels(ren, &lcd, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0)
            rgb.clear();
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
        if (fading || !notice.empty()) {
            fade();
            redraw();
        }
    }

    void handle(const SDL_Event& ev)
    {
        switch (ev.type) {
        case SDL_QUIT:
            window_close_requested = 1;
            break;
        case SDL_WINDOWEVENT:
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
            write_png(path, shown_memory(), scale_now(), colours);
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

    int scale_now() const
    {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(ren, &w, &h);
        return std::max(1, std::min(w / logical_w, h / logical_h));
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

    void redraw(bool show = true)
    {
        if (closed || !ren)
            return;
        if (!notice.empty() && host_now_ns() > notice_until) {
            notice.clear();
            SDL_SetWindowTitle(win, title);
        }
        std::uint8_t* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(tex, nullptr, reinterpret_cast<void**>(&pixels), &pitch) == 0) {
            for (int y = 0; y < lcd_height; y++)
                for (int x = 0; x < lcd_width; x++) {
                    const float v = level[std::size_t(y * lcd_width + x)];
                    std::uint8_t* p = pixels + y * pitch + x * 3;
                    p[0] = std::uint8_t(std::lround(colours.ground.r + (colours.ink.r - colours.ground.r) * v));
                    p[1] = std::uint8_t(std::lround(colours.ground.g + (colours.ink.g - colours.ground.g) * v));
                    p[2] = std::uint8_t(std::lround(colours.ground.b + (colours.ink.b - colours.ground.b) * v));
                }
            SDL_UnlockTexture(tex);
        }
        SDL_SetRenderDrawColor(ren, 16, 16, 16, 255);
        SDL_RenderClear(ren);
        SDL_SetRenderDrawColor(ren, colours.bezel.r, colours.bezel.g, colours.bezel.b, 255);
        const SDL_Rect frame{0, 0, logical_w, logical_h};
        SDL_RenderFillRect(ren, &frame);
        const SDL_Rect lcd{bezel, bezel, lcd_width, lcd_height};
        SDL_RenderCopy(ren, tex, nullptr, &lcd);
        if (recording) {  // on the bezel only: never part of a recording
            SDL_SetRenderDrawColor(ren, 220, 30, 30, 255);
            const SDL_Rect mark{logical_w - 3, 1, 2, 2};
            SDL_RenderFillRect(ren, &mark);
        }
        if (paused) {
            SDL_SetRenderDrawColor(ren, 230, 230, 230, 255);
            const SDL_Rect bars[2] = {{1, 1, 1, 2}, {3, 1, 1, 2}};
            SDL_RenderFillRects(ren, bars, 2);
        }
        if (show)
            SDL_RenderPresent(ren);
    }

    void release()
    {
        if (tex)
            SDL_DestroyTexture(tex);
        if (ren)
            SDL_DestroyRenderer(ren);
        if (win)
            SDL_DestroyWindow(win);
        tex = nullptr, ren = nullptr, win = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    window_options opt;
    lcd_palette colours;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* tex = nullptr;
    int scale = 1;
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

bool window_available()
{
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wl && *wl))
        return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::vector<std::uint8_t> window_read_back(presenter& p, int& width, int& height)
{
    if (auto* w = dynamic_cast<window_presenter*>(&p))
        return w->read_back(width, height);
    width = height = 0;
    return {};
}

} // namespace dev
