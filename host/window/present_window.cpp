// The window presenter: the LCD in a desktop window, drawn with SDL2.
//
// The LCD sits in a dark bezel and keeps its shape: the picture (LCD and bezel) is
// scaled by the largest whole number that fits the window, and the rest of the
// window is a letterbox. It is drawn straight into the window's surface, and a
// frame touches and sends only the pixels that changed, so that a frame costs
// little even where there is no graphics hardware to draw with. Keys reach getch
// as character codes (host/window/window_keys.h); the function keys belong to the
// window and are handed to the session: F11 (or Alt+Enter) fullscreen, F12 a
// screenshot, F9 a recording on and off (a red mark on the bezel shows it runs),
// F5 pause (two bars), F1 the player's keys over the dimmed picture, F2 the
// study of the show beside the LCD (host/window/study_panel.h). At the closing picture
// the bezel says that a key ends the show. While the show sleeps
// the window waits on its events with a timeout; nothing spins. A window made
// smaller than its frame shows what fits of it; the X connection (bounded in
// time, watched for signals, the window destroyed or the connection lost) is
// host/window/x_connection.h's.
#include "host/window/present_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/events.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/reports.h"
#include "device/video.h"
#include "host/common/errors.h"
#include "host/common/signals.h"
#include "host/window/lcd_fade.h"
#include "host/window/study_panel.h"
#include "host/window/window_bar.h"
#include "host/window/window_icon.h"
#include "host/window/window_keys.h"
#include "host/window/window_text.h"
#include "host/window/x_connection.h"
#include "player/keys.h"
#include "player/words.h"

namespace koopwind {

using dev::end_reason;
using dev::event;
using dev::event_list;
using dev::host_action;
using dev::lcd_height;
using dev::lcd_palette;
using dev::lcd_width;
using dev::page_bytes;
using dev::palette_of;
using dev::player_view;
using dev::report;
using dev::request;
using dev::rgb;
using dev::screen_pixel;

namespace {

constexpr int bezel = bezel_pixels;  // LCD pixels of frame on each side
constexpr int logical_w = frame_w, logical_h = frame_h;
constexpr int lcd_pixels = lcd_width * lcd_height;
constexpr const char* title = "Koopwind mobiledemo";
constexpr std::int64_t notice_ns = 3'000'000'000;
constexpr std::int64_t bar_ns = 2'000'000'000;        // the seek bar hides after this without a move or a key
constexpr std::int64_t bar_refresh_ns = 100'000'000;  // its time moves on in tenths of a second

constexpr const char* no_display_server =
    "cannot open a window: no display server is reachable (DISPLAY and WAYLAND_DISPLAY are unset); "
    "choose --display terminal or --display none";

bool display_server_named()
{
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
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
            throw host_error(no_display_server);
        const char* x = std::getenv("DISPLAY");
        const char* driver_asked = std::getenv("SDL_VIDEODRIVER");
        const bool x11 = x && *x && (!driver_asked || std::string(driver_asked) == "x11");
        if (x11) {
            const std::string silence = x11::server_silence(x);
            if (!silence.empty())
                throw host_error(std::string("cannot open a window: the X server of DISPLAY ") + x + " " +
                                   silence + (signals::ending() ? "" : "; choose --display terminal or --display none"));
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
        x11::begin(opt.lost);
        if (x11) {
            watcher.start();  // a signal while SDL connects ends the process at once
            // Ours before SDL connects too: SDL keeps the handler it finds and puts
            // it back as it closes its connections, and an error read then (its
            // second connection's wake-up message to a window just destroyed)
            // would otherwise meet Xlib's, which ends the process with status 1.
            x11::handle_errors();
        }
        x11::inside inside;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            if (!named.empty())
                throw host_error("cannot open a window: " + named + " could not be opened (" + SDL_GetError() +
                                   "); choose --display terminal or --display none");
            throw host_error(std::string("cannot open a window: ") + SDL_GetError());
        }
        // With no display server SDL falls back to drivers that show nothing; a
        // window nobody can see would wait for a key nobody can press. Those drivers
        // serve only when asked for by name (SDL_VIDEODRIVER), as the tests do.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
            !(driver_asked && driver == driver_asked)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            throw host_error(no_display_server);
        }
        if (driver == "x11")
            x11::handle_errors();
        const int scale = opt.scale > 0 ? opt.scale : fitting_scale();
        win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_w * scale,
                               logical_h * scale, SDL_WINDOW_RESIZABLE);
        if (!win || !SDL_GetWindowSurface(win)) {
            const std::string why = SDL_GetError();
            release();
            throw host_error("cannot open a window: " + why);
        }
        // The bezel's frame at one LCD pixel a pixel, the least that shows all of it.
        SDL_SetWindowMinimumSize(win, logical_w, logical_h);
        SDL_StartTextInput();
        // X events come too, for the one that SDL does not pass on: the window
        // destroyed by another program.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        take_x_connection();
        set_icon();
        last_step_ns = host_now_ns();
        notice(player::hint);  // on the bezel for the first seconds: where the keys are
    }

    ~window_presenter() override { close(); }

    void present(const std::uint8_t* page) override
    {
        machine_page = page;
        if (closed || studying)
            return;  // the study shows display memory at its own place
        {
            x11::inside inside;
            follow_key_wait();
            if (surface && SDL_LockSurface(surface) == 0) {
                take_page(page);
                step_fade();
                SDL_UnlockSurface(surface);
            }
            if (show_help) {
                redraw();  // the letters lie over the picture: it is drawn anew beneath them
            } else if (texts_shown()) {
                draw_texts();
                send_all();
            } else {
                send_changes();
            }
        }
        check_window();
    }

    void wait(std::int64_t deadline_ns, const player_view& player_now, event_list& w) override
    {
        view = player_now;
        if (closed)
            return;
        {
            x11::inside inside;
            SDL_Event ev;
            const int first = timeout_ms(deadline_ns);
            bool got = first > 0 ? SDL_WaitEventTimeout(&ev, first) : SDL_PollEvent(&ev);
            pause_asked = false;
            while (got) {
                handle(ev, w);
                got = SDL_PollEvent(&ev);
            }
            if (bar_target) {
                w.seek_to(*bar_target);  // the last place of a drag: each is a replay
                bar_target.reset();
            }
            if (study_changed) {
                // Once for all the events of the wait: a mouse sends many.
                study_changed = false;
                redraw();
            }
            follow_key_wait();
            if (fading && surface && SDL_LockSurface(surface) == 0) {
                step_fade();
                SDL_UnlockSurface(surface);
                if (show_help)
                    redraw();
                else
                    send_changes();
            }
            const std::int64_t now = host_now_ns();
            if (!notice_text.empty() && now > notice_until) {
                redraw();
            } else if (show_help && now - help_drawn_ns > 200'000'000) {
                help_drawn_ns = now;  // the help's status line follows the device time
                redraw();
            } else if (bar_changed || bar_on_screen != bar_shown() ||
                       (bar_on_screen && now - bar_drawn_ns >= bar_refresh_ns)) {
                refresh_bar();  // its time follows the show, and it hides after 2 s
            }
            bar_changed = false;
        }
        check_window();
    }

    bool keys_can_come() const override { return !closed; }
    bool watched() const override { return true; }
    // While the study is open the LCD is shown smaller beside its panel; F9
    // records at the scale of the show as it plays.
    int screen_scale() const override { return closed ? 0 : studying ? scale_before_study : shown_scale; }

    // The pause that the study asks for is the study's to show: its panel says
    // where the show stands.
    void hear(const report& r) override
    {
        if (studying && r.what == report::kind::paused)
            return;
        presenter::hear(r);
    }

    void notice(const std::string& text) override
    {
        if (closed)
            return;
        {
            x11::inside inside;
            notice_text = text;
            notice_until = host_now_ns() + notice_ns;
            SDL_SetWindowTitle(win, (std::string(title) + " - " + text).c_str());
            redraw();
        }
        check_window();
    }

    void marks(bool rec, bool pause) override
    {
        if (closed || (rec == recording_mark && pause == paused_mark))
            return;
        recording_mark = rec, paused_mark = pause;
        {
            x11::inside inside;
            redraw();
        }
        check_window();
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
                std::uint8_t r = 0, g = 0, b = 0;  // outside a window smaller than the LCD
                const int sx = lcd_left + x, sy = lcd_top + y;
                if (sx >= 0 && sy >= 0 && sx < surf->w && sy < surf->h) {
                    const auto* row = static_cast<const std::uint8_t*>(surf->pixels) + sy * surf->pitch;
                    std::uint32_t v = 0;
                    std::memcpy(&v, row + sx * surf->format->BytesPerPixel, surf->format->BytesPerPixel);
                    SDL_GetRGB(v, surf->format, &r, &g, &b);
                }
                rgb.insert(rgb.end(), {r, g, b});
            }
        SDL_UnlockSurface(surf);
        return rgb;
    }

    SDL_Window* handle() const { return win; }

    std::vector<std::string> study_text() const
    {
        return studying && study ? study->drawn() : std::vector<std::string>{};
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

    // The window gone, destroyed by another program: nothing more can be shown.
    void check_window()
    {
        if (x11::window_gone() && !closed) {
            closed = true;
            x11::lose_window();
        }
    }

    void handle(const SDL_Event& ev, event_list& w)
    {
        switch (ev.type) {
        case SDL_QUIT:
            w.end(end_reason::window_closed);
            break;
        case SDL_SYSWMEVENT:
            if (ev.syswm.msg && ev.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                ev.syswm.msg->msg.x11.event.type == DestroyNotify)
                x11::destroyed(ev.syswm.msg->msg.x11.event.xdestroywindow.window);
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                keep_minimum_size();
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE)
                bar_hover_x = -1;
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw();
            break;
        case SDL_MOUSEMOTION:
            if (studying) {
                point_at(ev.motion.x, ev.motion.y);
                break;
            }
            wake_bar();
            bar_hover_x = on_bar(ev.motion.x, ev.motion.y) || bar_held ? ev.motion.x : -1;
            if (bar_held)
                bar_target = bar_seek(bar, view, ev.motion.x);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (studying) {
                if (!point_at(ev.button.x, ev.button.y) && study->click(study_layout_now, ev.button.x, ev.button.y))
                    show_study_place();
                break;
            }
            wake_bar();
            if (ev.button.button == SDL_BUTTON_LEFT && on_bar(ev.button.x, ev.button.y)) {
                bar_held = true;
                bar_target = bar_seek(bar, view, ev.button.x);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (studying) {
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                study->scroll(study_layout_now, mx, my, ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? ev.wheel.y : -ev.wheel.y);
                study_changed = true;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (bar_held && ev.button.button == SDL_BUTTON_LEFT) {
                bar_held = false;
                wake_bar();
            }
            break;
        case SDL_TEXTINPUT:
            for (const char* c = ev.text.text; *c; c++)
                if (window_text_reaches_show(static_cast<unsigned char>(*c)))
                    w.key(std::uint8_t(*c));
            break;
        case SDL_KEYDOWN: {
            wake_bar();
            const window_key_action a = window_key_down(ev.key.keysym.sym, ev.key.keysym.mod);
            if (studying && study_key(a, w))
                break;
            switch (a.what) {
            case window_key::character: w.key(a.code); break;
            case window_key::fullscreen: toggle_fullscreen(); break;
            case window_key::player: act(player::event_for(a.key, a.shift), w); break;
            case window_key::none: break;
            }
            break;
        }
        }
    }

    // A player's key: the help, fullscreen and the study are the window's own;
    // the rest goes to the session.
    void act(const std::optional<event>& e, event_list& w)
    {
        if (!e)
            return;
        if (e->is(host_action::study)) {
            open_study(w);
        } else if (e->is(host_action::help)) {
            show_help = !show_help;
            help_drawn_ns = 0;
            redraw();  // dimmed under the help, or bright again
        } else if (e->is(host_action::fullscreen)) {
            toggle_fullscreen();
        } else {
            w.add(*e);
        }
    }

    // F2: the study of the show at the time on view, the show paused while it
    // is open. The trace is made the first time (for the session's calendar
    // clock, so that it draws what the show draws); the window grows to give
    // the panel its room beside the LCD.
    void open_study(event_list& w)
    {
        if (!study)
            study = std::make_unique<study_panel>(opt.calendar);
        study->open_at(view.shown_at(host_now_ns()), view.device_cycles);
        opened_at = study->study().position();
        if (view.paused() == pause_asked)
            ask_pause(w);
        studying = true;
        scale_before_study = shown_scale;
        SDL_Rect usable{0, 0, 1 << 16, 1 << 16};
        if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(win)), &usable) != 0)
            usable = {0, 0, 1 << 16, 1 << 16};  // no screen to ask: the window takes what it asks for
        study_text_scales = study_scales_for(shown_scale, usable.h);
        grow_for_study(usable);
        show_study_place();
    }

    // F2 again, Esc or F5: the show plays on from the study's place, or, where
    // the study did not move, from where it was paused (within the call after
    // the place, a sleep, say, rather than back at its start).
    void leave_study(event_list& w)
    {
        studying = false;
        if (study->study().position() != opened_at)
            w.seek_to(study->study().cycles());
        if (view.paused() != pause_asked)
            ask_pause(w);
        give_size_back();
        static const std::uint8_t blank[page_bytes] = {};
        take_page(machine_page ? machine_page : blank);  // until the show presents where it lands
        redraw();
    }

    void ask_pause(event_list& w)
    {
        w.ask(request::pause);
        pause_asked = !pause_asked;
    }

    // A key while the study is open: its own keys; the help, recording,
    // fullscreen and quitting as ever; the player's seeks and paces wait until
    // it is left. Every key that makes a character but Esc still goes to the
    // show. F2, Esc and F5 (play on) leave it.
    bool study_key(const window_key_action& a, event_list& w)
    {
        const std::optional<event> e = a.what == window_key::player ? player::event_for(a.key, a.shift) : std::nullopt;
        const bool leaves = (a.what == window_key::character && a.code == 27) ||
                            (e && (e->is(host_action::study) || e->is(request::pause)));
        if (leaves) {
            leave_study(w);
            return true;
        }
        if (a.what != window_key::player)
            return false;
        if (study->key(a.key, a.shift)) {
            show_study_place();
            return true;
        }
        if (e && e->is(host_action::screenshot)) {
            notice("F12 saves the show as it plays: F2 plays on from here first");
            return true;
        }
        return !e || e->asked();
    }

    // The LCD shows display memory at the study's place, the panel what it is.
    void show_study_place()
    {
        take_page(study->study().pages());
        study_changed = true;
    }

    // The mouse at window pixel (x, y): the LCD pixel under it is chosen.
    // Returns whether (x, y) lies on the LCD.
    bool point_at(int x, int y)
    {
        if (shown_scale <= 0 || x < lcd_left || y < lcd_top)
            return false;
        const int px = (x - lcd_left) / shown_scale, py = (y - lcd_top) / shown_scale;
        if (px >= lcd_width || py >= lcd_height)
            return false;
        if (px == study->pixel_x() && py == study->pixel_y())
            return true;
        study->choose(px, py);
        study_changed = true;
        return true;
    }

    // The window grows to the right and down to hold the panel, within the
    // screen's usable part (moved to stay on it); where it cannot, the LCD is
    // shown smaller. Fullscreen or maximized, the view fits in what there is.
    void grow_for_study(const SDL_Rect& usable)
    {
        study_grew = false;
        if (laid_over_screen || (SDL_GetWindowFlags(win) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)))
            return;
        SDL_GetWindowPosition(win, &before_study.x, &before_study.y);
        SDL_GetWindowSize(win, &before_study.w, &before_study.h);
        SDL_Point want = study_window_size(shown_scale, study_text_scales, usable.h);
        want.x = std::max(want.x, before_study.w), want.y = std::max(want.y, before_study.h);
        want.x = std::min(want.x, usable.w), want.y = std::min(want.y, usable.h);
        const int x = std::max(usable.x, std::min(before_study.x, usable.x + usable.w - want.x));
        const int y = std::max(usable.y, std::min(before_study.y, usable.y + usable.h - want.y));
        if (want.x == before_study.w && want.y == before_study.h)
            return;
        study_grew = true;
        SDL_SetWindowSize(win, want.x, want.y);
        if (x != before_study.x || y != before_study.y)
            SDL_SetWindowPosition(win, x, y);
    }

    void give_size_back()
    {
        if (!study_grew || laid_over_screen || (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN))
            return;
        study_grew = false;
        SDL_SetWindowSize(win, before_study.w, before_study.h);
        SDL_SetWindowPosition(win, before_study.x, before_study.y);
    }

    void draw_text(int x, int y, const std::string& text, int scale, std::uint32_t ink)
    {
        koopwind::draw_text(surface, x, y, text, scale, ink);
    }

    int text_scale() const { return std::max(1, shown_scale / 2); }

    // The seek bar shows for 2 s after the mouse moves or a key is pressed, and
    // while its button is held; never beside the study's panel.
    bool bar_shown() const { return !studying && !closed && (bar_held || host_now_ns() < bar_until_ns); }
    void wake_bar()
    {
        bar_until_ns = host_now_ns() + bar_ns;
        bar_changed = true;
    }
    bool on_bar(int x, int y) const
    {
        return x >= bar.area.x && x < bar.area.x + bar.area.w && y >= bar.area.y && y < bar.area.y + bar.area.h;
    }

    // The bar's line: a notice in the place of the time while there is one.
    std::string bar_text() const
    {
        if (!notice_text.empty() && host_now_ns() <= notice_until)
            return notice_text;
        return player::time_line(view, host_now_ns());
    }

    // Draws the bar as it stands now (or the bare bezel where it hides) and
    // sends that part of the window alone.
    void paint_bar()
    {
        bar_on_screen = bar_shown();
        bar_drawn_ns = host_now_ns();
        if (bar_on_screen)
            draw_bar(surface, bar, view, view.shown_at(bar_drawn_ns), bar_hover_x, bar_text(), bezel_colour);
        else
            SDL_FillRect(surface, &bar.area, bezel_colour);
    }
    void refresh_bar()
    {
        if (!surface || studying || !surface_current())
            return;
        paint_bar();
        const SDL_Rect all{0, 0, surface->w, surface->h};
        SDL_Rect part;
        if (SDL_IntersectRect(&bar.area, &all, &part))
            SDL_UpdateWindowSurfaceRects(win, &part, 1);
    }

    // The help over the dimmed picture, and the notice along the bottom of the
    // window.
    void draw_texts()
    {
        if (!surface)
            return;
        const std::uint32_t box = SDL_MapRGB(surface->format, 24, 24, 24);
        const std::uint32_t ink = SDL_MapRGB(surface->format, 235, 235, 235);
        const int s = studying ? study_text_scales.text : text_scale();  // beside the panel, its size
        if (show_help) {
            std::vector<panel_line> lines = {{"", "Koopwind mobiledemo: the player's keys"}, {"", ""}};
            player::host_features features;
            features.fullscreen = features.recording = features.exit_status = features.study = true;
            features.seek_bar = true;
            for (const player::key_line& l : player::key_lines(features))
                lines.push_back({l.keys, l.what});
            lines.push_back({"Alt+Enter", "fullscreen, as F11"});
            lines.push_back({"closing", "the window quits too (status 4)"});
            lines.push_back({"", ""});
            lines.push_back({"", player::status_line(view, host_now_ns())});
            // On a solid panel, as large as the window's other text where it
            // fits; the picture stays in sight around it, dimmed (map_shades).
            const int margin = std::max(1, shown_scale / 2);
            const SDL_Rect room{margin, margin, surface->w - 2 * margin, surface->h - 2 * margin};
            help_scale = draw_panel(surface, room, lines, std::max(2, s));
        }
        // The notice goes under the LCD, on the bezel and the letterbox, never over
        // a pixel of it; where there is no room for a line (--scale 1 or 2) the
        // window's title alone carries it.
        // Beside the study's panel, under the LCD only.
        const int across = studying ? study_layout_now.below.w : surface->w;
        const int below = surface->h - (lcd_top + lcd_height * shown_scale);
        if (!notice_text.empty() && host_now_ns() <= notice_until && below >= 10 && !bar_shown()) {
            int ts = s;
            while (ts > 1 && (int(notice_text.size()) * 6 * ts + 4 * ts > across || 10 * ts > below))
                ts--;
            // A notice wider than the window keeps its start and its end, the
            // name of a saved file.
            std::string text = notice_text;
            const int room = (across - 4 * ts) / (6 * ts);
            if (int(text.size()) > room && room > 9) {
                const std::size_t head = std::size_t(room - 3) / 3, tail = std::size_t(room - 3) - head;
                text = text.substr(0, head) + "..." + text.substr(text.size() - tail);
            }
            const int h = 10 * ts;
            const SDL_Rect r{0, surface->h - h, across, h};
            SDL_FillRect(surface, &r, box);
            draw_text(2 * ts, surface->h - h + ts, text, ts, ink);
        }
    }

    bool texts_shown() const { return show_help || (!notice_text.empty() && host_now_ns() <= notice_until); }

    // At the closing picture the show waits for a key that ends it: the bezel
    // says so above the LCD, or the title where the bezel is too narrow for a
    // line.
    void follow_key_wait()
    {
        if (view.key_wait == key_waiting)
            return;
        key_waiting = !key_waiting;
        redraw();
    }

    static constexpr const char* key_ends = "press a key to end the show";

    // The title without a notice.
    std::string plain_title() const
    {
        if (studying)
            return std::string(title) + " - the study of the show (F2 plays on)";
        return key_waiting && !key_line_fits() ? std::string(title) + " - " + key_ends : title;
    }

    bool key_line_fits() const { return 8 * text_scale() <= bezel * shown_scale; }

    void toggle_fullscreen()
    {
        if (laid_over_screen) {
            laid_over_screen = false;
            SDL_SetWindowPosition(win, before_fullscreen.x, before_fullscreen.y);
            SDL_SetWindowSize(win, before_fullscreen.w, before_fullscreen.h);
            return;
        }
        if (!x_display || x11::window_manager_fullscreen(x_display)) {
            const bool now = SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN;
            if (SDL_SetWindowFullscreen(win, now ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                notice(std::string("fullscreen is not available here: ") + SDL_GetError());
            redraw();
            return;
        }
        // No window manager to ask: the window itself is laid over its screen,
        // and put back where it was by the next F11.
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(win)), &screen) != 0) {
            notice(std::string("fullscreen is not available here: ") + SDL_GetError());
            return;
        }
        SDL_GetWindowPosition(win, &before_fullscreen.x, &before_fullscreen.y);
        SDL_GetWindowSize(win, &before_fullscreen.w, &before_fullscreen.h);
        laid_over_screen = true;
        SDL_SetWindowPosition(win, screen.x, screen.y);
        SDL_SetWindowSize(win, screen.w, screen.h);
        SDL_RaiseWindow(win);
    }

    // A window made smaller than the least size by another program on an X
    // server with no window manager to hold it to its size hints is given that
    // size back, at most once a second (lest it argue for ever with one that
    // holds it smaller).
    void keep_minimum_size()
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        const std::int64_t now = host_now_ns();
        if ((w >= logical_w && h >= logical_h) || now - last_size_kept_ns < 1'000'000'000)
            return;
        if (!x_display || x11::window_manager_fullscreen(x_display))
            return;  // a window manager is there and decides
        last_size_kept_ns = now;
        SDL_SetWindowSize(win, std::max(w, logical_w), std::max(h, logical_h));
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
                    paint(i, black ? 255 : 0);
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

    // The shade, 0 (the LCD's ground) to 255 (its ink), of a level of darkness.
    static int shade(float v) { return std::clamp(int(v * 255.0f + 0.5f), 0, 255); }

    // The colours of the 256 shades, mapped for the surface's pixel format: as
    // they are, or dimmed under the help, so that the picture stays in sight
    // behind its letters.
    void map_shades(const SDL_PixelFormat* format)
    {
        const double dim = show_help ? 0.3 : 1.0;
        for (int s = 0; s < 256; s++) {
            const auto mix = [s, dim](std::uint8_t a, std::uint8_t b) {
                return std::uint8_t(std::lround((a + (b - a) * (s / 255.0)) * dim));
            };
            shades[std::size_t(s)] = SDL_MapRGB(format, mix(colours.ground.r, colours.ink.r),
                                                mix(colours.ground.g, colours.ink.g), mix(colours.ground.b, colours.ink.b));
        }
        bezel_colour = SDL_MapRGB(format, std::uint8_t(colours.bezel.r * dim), std::uint8_t(colours.bezel.g * dim),
                                  std::uint8_t(colours.bezel.b * dim));
    }

    // The shade LCD pixel i shows now: its fading level, or without a slow
    // response straight from the display memory last taken.
    int shown_shade(int i) const
    {
        if (opt.response_ms > 0)
            return shade(fade.level(i));
        return screen_pixel(shown_bytes, i % lcd_width, i / lcd_width) ? 255 : 0;
    }

    // Paints one LCD pixel into the surface in shade `s` and widens the
    // rectangle to send. A window smaller than the picture shows part of it:
    // the pixel is clipped to the surface.
    void paint(int i, int s)
    {
        if (!surface)
            return;
        const int x = i % lcd_width, y = i / lcd_width;
        dirty_x0 = std::min(dirty_x0, x), dirty_x1 = std::max(dirty_x1, x);
        dirty_y0 = std::min(dirty_y0, y), dirty_y1 = std::max(dirty_y1, y);
        const int left = lcd_left + x * shown_scale, top = lcd_top + y * shown_scale;
        const int x0 = std::max(left, 0), x1 = std::min(left + shown_scale, surface->w);
        const int y0 = std::max(top, 0), y1 = std::min(top + shown_scale, surface->h);
        if (x0 >= x1 || y0 >= y1)
            return;
        const std::uint32_t c = shades[std::size_t(s)];
        const int bpp = surface->format->BytesPerPixel;
        auto* p = static_cast<std::uint8_t*>(surface->pixels) + y0 * surface->pitch + x0 * bpp;
        for (int row = y0; row < y1; row++, p += surface->pitch) {
            if (bpp == 4) {  // the usual window surface: one store a screen pixel
                auto* r = reinterpret_cast<std::uint32_t*>(p);
                std::fill(r, r + (x1 - x0), c);
                continue;
            }
            for (int dx = 0; dx < x1 - x0; dx++)
                std::memcpy(p + dx * bpp, &c, std::size_t(bpp));
        }
    }

    // Whether the surface drawn into is still the window's: a resize makes a
    // new one, and the next frame draws the whole window into it.
    bool surface_current()
    {
        SDL_Surface* now = SDL_GetWindowSurface(win);
        return now && now == surface && now->w == last_w && now->h == last_h;
    }

    // Sends the rectangle of the pixels painted since the last send, clipped to
    // the surface (SDL passes a rectangle that reaches past the window's left or
    // top edge on to the X server with a wrong size, which it refuses).
    void send_changes()
    {
        if (!surface || dirty_x1 < 0)
            return;
        if (!surface_current()) {
            redraw();
            return;
        }
        const SDL_Rect dirty{lcd_left + dirty_x0 * shown_scale, lcd_top + dirty_y0 * shown_scale,
                             (dirty_x1 - dirty_x0 + 1) * shown_scale, (dirty_y1 - dirty_y0 + 1) * shown_scale};
        const SDL_Rect all{0, 0, surface->w, surface->h};
        SDL_Rect send;
        if (SDL_IntersectRect(&dirty, &all, &send))
            SDL_UpdateWindowSurfaceRects(win, &send, 1);
        reset_dirty();
    }

    // Sends the whole surface, after a new one was drawn in full if the window's
    // size changed.
    void send_all()
    {
        if (!surface_current()) {
            redraw();
            return;
        }
        SDL_UpdateWindowSurface(win);
        reset_dirty();
    }

    void reset_dirty() { dirty_x0 = lcd_width, dirty_y0 = lcd_height, dirty_x1 = dirty_y1 = -1; }

    // Draws the whole window: letterbox, bezel, marks and every LCD pixel, all
    // clipped to the surface whatever the window's size.
    void redraw()
    {
        if (closed || !win)
            return;
        if (!notice_text.empty() && host_now_ns() > notice_until)
            notice_text.clear();
        surface = SDL_GetWindowSurface(win);
        if (!surface)
            return;
        last_w = surface->w, last_h = surface->h;
        map_shades(surface->format);
        if (studying)
            study_layout_now = lay_out_study(surface->w, surface->h, study_text_scales);
        shown_scale = studying ? study_layout_now.scale
                               : std::max(1, std::min(surface->w / logical_w, surface->h / logical_h));
        if (notice_text.empty())
            SDL_SetWindowTitle(win, plain_title().c_str());
        const int frame_w = logical_w * shown_scale, frame_h = logical_h * shown_scale;
        // Centred in the window; at its top left beside the study's panel.
        const int fx = studying ? 0 : (surface->w - frame_w) / 2, fy = studying ? 0 : (surface->h - frame_h) / 2;
        lcd_left = fx + bezel * shown_scale;
        lcd_top = fy + bezel * shown_scale;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 16, 16, 16));
        const SDL_Rect frame{fx, fy, frame_w, frame_h};
        SDL_FillRect(surface, &frame, bezel_colour);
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
        if (key_waiting && key_line_fits()) {
            const int ts = text_scale(), width = int(std::strlen(key_ends)) * 6 * ts;
            draw_text(fx + (frame_w - width) / 2, fy + (bezel * shown_scale - 7 * ts) / 2, key_ends, ts,
                      SDL_MapRGB(surface->format, 235, 235, 235));
        }
        if (SDL_LockSurface(surface) == 0) {
            for (int i = 0; i < lcd_pixels; i++)
                paint(i, shown_shade(i));
            SDL_UnlockSurface(surface);
        }
        bar = lay_out_bar(lcd_left, lcd_top, shown_scale, bezel);
        if (!studying)
            paint_bar();
        if (studying && !show_help)
            study->draw(surface, study_layout_now);
        draw_texts();
        SDL_UpdateWindowSurface(win);
        reset_dirty();
    }

    // With the X connection lost or the window gone, nothing more is asked of
    // them. Otherwise the window is closed while the watcher bounds the time
    // that takes.
    void release()
    {
        if (!x11::gone()) {
            watcher.closing();
            x11::inside inside;
            if (win)
                SDL_DestroyWindow(win);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        watcher.stop();
        x11::end();
        x_display = nullptr;
        x_window = 0;
        win = nullptr;
        surface = nullptr;
    }

    // The X connection and window, for the watcher and the handlers.
    void take_x_connection()
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
            return;
        x_display = info.info.x11.display;
        x_window = info.info.x11.window;
        x11::take(x_display, x_window);
    }

    // The program's icon (host/window/window_icon.h): on X at every size it is made at,
    // for the window manager to choose from, elsewhere the largest through SDL.
    void set_icon()
    {
        if (x_display) {
            std::vector<unsigned long> data;  // _NET_WM_ICON: width, height, then ARGB pixels
            for (int n = 0; n < window_icon_count; n++) {
                const window_icon& icon = window_icons[n];
                data.push_back(unsigned(icon.size));
                data.push_back(unsigned(icon.size));
                for (int i = 0; i < icon.size * icon.size; i++) {
                    const std::uint8_t* p = icon.rgba + 4 * i;
                    data.push_back(static_cast<unsigned long>(p[3]) << 24 | static_cast<unsigned long>(p[0]) << 16 |
                                   static_cast<unsigned long>(p[1]) << 8 | p[2]);
                }
            }
            XChangeProperty(x_display, x_window, XInternAtom(x_display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            return;
        }
        const window_icon& icon = window_icons[window_icon_count - 1];
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba), icon.size, icon.size,
                                                            32, 4 * icon.size, SDL_PIXELFORMAT_RGBA32);
        if (s) {
            SDL_SetWindowIcon(win, s);
            SDL_FreeSurface(s);
        }
    }

    window_options opt;
    lcd_palette colours;
    lcd_fade fade;
    x11::watcher watcher;
    SDL_Window* win = nullptr;
    Display* x_display = nullptr;  // on X only
    Window x_window = 0;
    SDL_Surface* surface = nullptr;  // the window's, as of the last full redraw
    std::uint32_t shades[256] = {};
    std::uint32_t bezel_colour = 0;
    std::uint8_t shown_bytes[page_bytes] = {};  // the page the pixels show
    int shown_scale = 1, lcd_left = 0, lcd_top = 0, last_w = 0, last_h = 0;
    int dirty_x0 = lcd_width, dirty_y0 = lcd_height, dirty_x1 = -1, dirty_y1 = -1;
    std::int64_t last_step_ns = 0, last_size_kept_ns = 0;
    bool fading = false, closed = false, laid_over_screen = false;
    SDL_Rect before_fullscreen{};
    bool recording_mark = false, paused_mark = false, key_waiting = false;
    player_view view;  // the player as the last wait began, for the help and the key wait
    std::string notice_text;
    std::int64_t notice_until = 0;
    bool show_help = false;
    int help_scale = 0;  // the help's text, screen pixels a font pixel, as last drawn
    std::int64_t help_drawn_ns = 0;
    // The seek bar on the bezel under the LCD (host/window/window_bar.h).
    window_bar bar;
    std::int64_t bar_until_ns = 0;  // shown until then, or while its button is held
    std::int64_t bar_drawn_ns = 0;
    bool bar_on_screen = false;     // drawn on the bezel now
    bool bar_held = false;          // the mouse's button went down on it
    bool bar_changed = false;       // this wait's events moved the pointer or seek on it
    int bar_hover_x = -1;           // the pointer over it, or -1
    std::optional<std::uint64_t> bar_target;  // where this wait's presses on it seek to
    const std::uint8_t* machine_page = nullptr;  // the page the show presented last
    // The study (F2), made when it is first opened.
    std::unique_ptr<study_panel> study;
    bool studying = false, study_changed = false, study_grew = false;
    bool pause_asked = false;  // a pause toggled by this wait's events
    study_scales study_text_scales;
    study_layout study_layout_now;
    SDL_Rect before_study{};
    int scale_before_study = 1;
    long opened_at = -1;  // the study's place as it opened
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

std::vector<std::string> window_study_text(presenter& p)
{
    auto* w = dynamic_cast<window_presenter*>(&p);
    return w ? w->study_text() : std::vector<std::string>{};
}

SDL_Window* window_handle(presenter& p)
{
    auto* w = dynamic_cast<window_presenter*>(&p);
    return w ? w->handle() : nullptr;
}

} // namespace koopwind
