// The window presenter, under SDL's offscreen video driver: what it draws, read
// back from its surface, is display memory at its scale in either colour scheme,
// at any size of the window and under the help.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/common/errors.h"
#include "host/window/present_window.h"
#include "host/linux/options.h"
#include "host/window/study_panel.h"
#include "host/window/window_keys.h"
#include "pictures/pictures.h"
#include "player/study.h"
#include "show/show.h"
#include "tests/study_support.h"
#include "tests/support.h"

// LeakSanitizer's switches, present only in a sanitizer build.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// SDL's video drivers leave allocations in libraries that they load and unload
// again, which LeakSanitizer can then not even name; leak checking pauses while a
// window lives. Our own code is checked for leaks by the rest of the suite.
struct leak_checks_paused {
    leak_checks_paused()
    {
        if (__lsan_disable)
            __lsan_disable();
    }
    ~leak_checks_paused()
    {
        if (__lsan_enable)
            __lsan_enable();
    }
};

// A window presenter under SDL's offscreen driver, with leak checks paused
// while it lives; `w` is null (and `why` says why) where there is none.
struct offscreen_window {
    static constexpr std::int64_t calendar = 1000;  // the study's calendar clock

    offscreen_window(int scale, dev::colour_scheme scheme = dev::colour_scheme::lcd)
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        koopwind::window_options opts;
        opts.scale = scale;
        opts.colours = scheme;
        opts.calendar = calendar;
        try {
            w = koopwind::make_window_presenter(opts);
        } catch (const koopwind::host_error& e) {
            why = e.what();
        }
    }
    const leak_checks_paused paused;
    std::unique_ptr<koopwind::presenter> w;
    std::string why;
};

// The LCD pixels read back from a window (window_read_back) that do not show
// display memory `page` in `scheme`. With `clipped`, black ones lie outside a
// window smaller than the picture and are counted in `outside` instead.
int pixels_unlike(const std::vector<std::uint8_t>& rgb, int width, int height, const std::uint8_t* page,
                  dev::colour_scheme scheme, bool clipped = false, int* outside = nullptr)
{
    const int scale = width / 128;
    const dev::lcd_palette colours = dev::palette_of(scheme);
    const std::vector<std::uint8_t> bits = dev::screen_bits(page);
    int wrong = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const dev::rgb want = bits[std::size_t((y / scale) * 128 + x / scale)] ? colours.ink : colours.ground;
            const std::uint8_t* got = &rgb[std::size_t((y * width + x) * 3)];
            if (clipped && !got[0] && !got[1] && !got[2]) {
                if (outside)
                    ++*outside;
                continue;
            }
            wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b;
        }
    return wrong;
}

// With a notice showing too (the first keys at the start, a saved file): it is
// drawn under the LCD, never over a pixel of it, whatever the scale.
TEST(window, shows_display_memory_at_its_scale_in_both_colour_schemes)
{
    for (const int scale : {1, 2, 3, 5})
    for (dev::colour_scheme scheme : {dev::colour_scheme::lcd, dev::colour_scheme::mono}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        offscreen_window window(scale, scheme);
        if (!window.w)
            GTEST_SKIP() << "no offscreen window here: " << window.why;
        koopwind::presenter* w = window.w.get();
        w->present(tits);
        w->notice("screenshot saved in /a/folder/of/some/length/koopwind-20261222-151724.png");
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = koopwind::window_read_back(*w, width, height);
        ASSERT_EQ(width, 128 * scale);
        ASSERT_EQ(height, 64 * scale);
        ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
        EXPECT_EQ(pixels_unlike(rgb, width, height, tits, scheme), 0) << "pixels that differ from display memory";
        EXPECT_EQ(w->screen_scale(), scale) << "the scale that F12 and F9 save at";
        w->close();
    }
}

SDL_Event key_event(SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    return ev;
}

void press(koopwind::presenter& w, SDL_Keycode sym)
{
    SDL_Event ev = key_event(sym);
    SDL_PushEvent(&ev);
    dev::event_list seen;
    w.wait(0, dev::player_view{}, seen);
}

// A window made smaller than its frame (by another program, on an X server
// without a window manager to hold it to its least size) or far larger shows the
// part of the LCD that fits, in place, and draws nothing outside its surface
// (the sanitizer build sees a stray write), with the help and a notice too.
TEST(window, draws_within_its_surface_at_every_size)
{
    offscreen_window window(2);
    if (!window.w)
        GTEST_SKIP() << "no offscreen window here: " << window.why;
    koopwind::presenter* w = window.w.get();
    SDL_Window* win = koopwind::window_handle(*w);
    ASSERT_NE(win, nullptr);
    int least_w = 0, least_h = 0;
    SDL_GetWindowMinimumSize(win, &least_w, &least_h);
    EXPECT_EQ(least_w, 136) << "the least size is the bezel's frame at one LCD pixel a pixel";
    EXPECT_EQ(least_h, 72);
    SDL_SetWindowMinimumSize(win, 1, 1);
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {50, 30}, {300, 10}, {10, 300}, {135, 71}, {136, 72}, {137, 500}, {2000, 40}, {1500, 900}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        SDL_SetWindowSize(win, size.w, size.h);
        w->present(hexa);  // into the surface of the old size, then the new one drawn whole
        dev::event_list seen;
        w->wait(0, dev::player_view{}, seen);
        press(*w, SDLK_F1);
        w->present(allyste);
        w->notice("screenshot saved in /a/folder/koopwind-20261222-151724.png");
        press(*w, SDLK_F1);
        w->present(tits);
        int width = 0, height = 0, outside = 0;
        const std::vector<std::uint8_t> rgb = koopwind::window_read_back(*w, width, height);
        const int scale = std::max(1, std::min(size.w / 136, size.h / 72));
        EXPECT_EQ(w->screen_scale(), scale);
        ASSERT_EQ(width, 128 * scale);
        EXPECT_EQ(pixels_unlike(rgb, width, height, tits, dev::colour_scheme::lcd, true, &outside), 0)
            << "pixels in the window that differ from display memory";
        // The frame is centred: the LCD's pixels past the window's edges are cut.
        const int cut_w = std::max(0, 128 * scale - size.w), cut_h = std::max(0, 64 * scale - size.h);
        EXPECT_EQ(outside, cut_w * 64 * scale + cut_h * (128 * scale - cut_w)) << "LCD pixels outside the window";
    }
    w->close();
}

// The help lies on a solid panel, nothing of the picture through it, in
// letters large enough to read: at the scale of a 1280 x 720 window (9), a
// letter's stem is at least three of the console font's pixels a pixel, 21
// screen pixels. After it the picture is as it was.
TEST(window, help_lies_on_a_solid_panel_in_letters_to_read)
{
    constexpr int scale = 9;
    offscreen_window window(scale);
    if (!window.w)
        GTEST_SKIP() << "no offscreen window here: " << window.why;
    koopwind::presenter* w = window.w.get();
    w->present(tits);
    press(*w, SDLK_F1);
    w->present(tits);
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb = koopwind::window_read_back(*w, width, height);
    ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &rgb[std::size_t((y * width + x) * 3)];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> ground{28, 30, 26}, ink{240, 240, 232};
    // The panel: the box of its ground; within it only its ground and its letters.
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (at(x, y) == ground)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ASSERT_GE(x1, 0) << "no panel";
    int through = 0, tallest = 0;
    for (int x = x0; x <= x1; x++)
        for (int y = y0, run = 0; y <= y1; y++) {
            const std::array<int, 3> c = at(x, y);
            through += c != ground && c != ink;
            run = c == ink ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    EXPECT_EQ(through, 0) << "pixels of the picture show through the help's panel";
    EXPECT_GE(tallest, 7 * 3) << "the help's letters are too small to read";

    press(*w, SDLK_F1);
    rgb = koopwind::window_read_back(*w, width, height);
    EXPECT_EQ(pixels_unlike(rgb, width, height, tits, dev::colour_scheme::lcd), 0) << "the picture as it was";
    w->close();
}

// The seek bar on the bezel under the LCD: a press on a scene's mark (or a few
// pixels beside it) seeks to that scene's start, one between the marks to the
// time there, a drag to where it is let go; a press on the LCD seeks nowhere.
TEST(window, a_press_on_the_seek_bar_seeks)
{
    constexpr int scale = 5, lcd_left = 4 * scale, bar_y = (4 + 64) * scale + scale;
    offscreen_window window(scale);
    if (!window.w)
        GTEST_SKIP() << "no offscreen window here: " << window.why;
    koopwind::presenter* w = window.w.get();
    w->present(tits);
    const std::uint64_t cps = dev::cost::cycles_per_second;
    const dev::scene scenes[] = {{"title", 0},        {"credits", 8 * cps},  {"flash", 12 * cps}, {"fans", 17 * cps},
                                 {"honeycomb", 22 * cps}, {"wave", 46 * cps}, {"maze", 60 * cps}, {"ones", 70 * cps},
                                 {"photo", 80 * cps}, {"closing", 90 * cps}};
    dev::player_view view;
    view.scenes = scenes;
    view.scene_count = 10;
    view.closing_cycles = 96 * cps;
    view.state = dev::pace_state::paused;
    // Where a list of mouse events seeks.
    const auto seeks = [&](std::vector<SDL_Event> events) {
        for (SDL_Event& ev : events)
            SDL_PushEvent(&ev);
        dev::event_list got;
        w->wait(0, view, got);
        std::vector<std::uint64_t> to;
        for (const dev::event& e : got)
            if (e.what == dev::event::kind::seek_to)
                to.push_back(e.at);
        return to;
    };
    const auto button = [](Uint32 type, int x, int y) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = x, ev.button.y = y;
        return ev;
    };
    const auto motion = [](int x, int y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = x, ev.motion.y = y;
        return ev;
    };
    const auto x_of = [&](std::uint64_t at) { return lcd_left + int(640 * at / view.closing_cycles); };
    for (const dev::scene& sc : scenes) {
        SCOPED_TRACE(sc.name);
        const int x = x_of(sc.at_cycles) + 2;
        EXPECT_EQ(seeks({button(SDL_MOUSEBUTTONDOWN, x, bar_y), button(SDL_MOUSEBUTTONUP, x, bar_y)}),
                  std::vector<std::uint64_t>{sc.at_cycles});
    }
    const std::vector<std::uint64_t> between = seeks({button(SDL_MOUSEBUTTONDOWN, x_of(34 * cps), bar_y),
                                                      button(SDL_MOUSEBUTTONUP, x_of(34 * cps), bar_y)});
    ASSERT_EQ(between.size(), 1u);
    EXPECT_NEAR(double(between[0]) / cps, 34, 0.2) << "between the marks: the time there";
    const std::vector<std::uint64_t> dragged = seeks({button(SDL_MOUSEBUTTONDOWN, x_of(30 * cps), bar_y),
                                                      motion(x_of(50 * cps), 10), motion(x_of(64 * cps), 10),
                                                      button(SDL_MOUSEBUTTONUP, x_of(64 * cps), 10)});
    ASSERT_EQ(dragged.size(), 1u) << "a drag seeks once a wait, to its last place";
    EXPECT_NEAR(double(dragged[0]) / cps, 64, 0.2) << "a drag, with the pointer off the bar";
    EXPECT_EQ(seeks({button(SDL_MOUSEBUTTONDOWN, 300, 100), button(SDL_MOUSEBUTTONUP, 300, 100)}),
              std::vector<std::uint64_t>{})
        << "a press on the LCD";
    w->close();
}

} // namespace

namespace {

// Keys reach getch as character codes; the window's own keys never do; closing the
// window asks the show to end.
TEST(window, turns_keys_into_character_codes_and_a_close_into_a_request)
{
    offscreen_window window(1);
    if (!window.w)
        GTEST_SKIP() << "no offscreen window here: " << window.why;
    koopwind::presenter* w = window.w.get();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a?");
    SDL_Event events[] = {key_event(SDLK_RETURN), key_event(SDLK_ESCAPE), text, key_event(SDLK_F5),
                          key_event(SDLK_F5), key_event(SDLK_c, KMOD_LCTRL), key_event(SDLK_BACKSPACE),
                          key_event(SDLK_F12), key_event(SDLK_F9), key_event(SDLK_LEFT), key_event(SDLK_F10)};
    for (SDL_Event& ev : events)
        SDL_PushEvent(&ev);
    dev::event_list got;
    w->wait(0, dev::player_view{}, got);
    using kind = dev::event::kind;
    std::vector<int> codes;
    std::vector<dev::request> asked;
    std::vector<dev::host_action> actions;
    std::vector<dev::end_reason> ends;
    for (const dev::event& e : got) {
        if (e.what == kind::key)
            codes.push_back(e.value);
        else if (e.what == kind::request)
            asked.push_back(dev::request(e.value));
        else if (e.what == kind::action)
            actions.push_back(dev::host_action(e.value));
        else if (e.what == kind::end)
            ends.push_back(dev::end_reason(e.value));
    }
    EXPECT_EQ(codes, (std::vector<int>{13, 27, 'a', '?', 3, 8}));
    EXPECT_EQ(asked, (std::vector<dev::request>{dev::request::pause, dev::request::pause, dev::request::back}))
        << "F5 twice: paused and resumed; Left: back";
    EXPECT_EQ(actions, (std::vector<dev::host_action>{dev::host_action::screenshot, dev::host_action::record}))
        << "F12, then F9";
    EXPECT_EQ(ends, (std::vector<dev::end_reason>{dev::end_reason::quit})) << "F10";

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    dev::event_list closed;
    w->wait(0, dev::player_view{}, closed);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.begin()->what, kind::end);
    EXPECT_EQ(dev::end_reason(closed.begin()->value), dev::end_reason::window_closed);
    w->close();
}

// The table of the window's keys, without a window: characters for the show,
// the player's keys by name (with modifiers too), Alt+Enter for fullscreen.
// --help names every key that the window acts on: each of the player's keys
// that the window's table gives, the study's own (F3, F7, F8) and Alt+Enter.
TEST(window, help_names_every_key_of_the_window)
{
    const char* argv[] = {"koopwind", "--help"};
    const std::string help = koopwind::parse_options(2, const_cast<char**>(argv)).text;
    std::string words = " ";
    for (const char c : help)
        words += c == '\n' || c == '(' || c == ')' || c == ',' || c == ';' ? ' ' : c;
    const auto names = [&](const std::string& key) { return words.find(" " + key + " ") != std::string::npos; };
    int keys = 0;
    for (SDL_Keycode sym = SDLK_CAPSLOCK; sym <= SDLK_KP_PERIOD; sym++)
        for (const Uint16 mod : {KMOD_NONE, KMOD_LSHIFT}) {
            const koopwind::window_key_action a = koopwind::window_key_down(sym, mod);
            if (a.what != koopwind::window_key::player)
                continue;
            using player::named_key;
            const bool studied = a.key == named_key::f3 || a.key == named_key::f7 || a.key == named_key::f8;
            if (!player::event_for(a.key) && !studied)
                continue;  // the window does nothing with it
            const std::string name = std::string(mod ? "Shift+" : "") + player::key_name_of(a.key);
            EXPECT_TRUE(names(name) || (mod && names(player::key_name_of(a.key))))
                << "--help does not name " << name << ", which the window acts on";
            keys++;
        }
    EXPECT_GT(keys, 30) << "the window's keys with and without Shift";
    EXPECT_TRUE(names("Alt+Enter")) << "--help does not name Alt+Enter (fullscreen)";
    for (const std::string& line : {std::string("F7 Shift+F7"), std::string("F8"), std::string("Shift+F8")})
        EXPECT_TRUE(names(line)) << line;
}

TEST(window, key_table)
{
    using player::named_key;
    using koopwind::window_key;
    const struct {
        SDL_Keycode sym;
        Uint16 mod;
        window_key what;
        int code;
        named_key key;
    } cases[] = {
        {SDLK_RETURN, KMOD_NONE, window_key::character, 13, named_key::none},
        {SDLK_KP_ENTER, KMOD_NONE, window_key::character, 13, named_key::none},
        {SDLK_RETURN, KMOD_LALT, window_key::fullscreen, 0, named_key::none},
        {SDLK_ESCAPE, KMOD_NONE, window_key::character, 27, named_key::none},
        {SDLK_BACKSPACE, KMOD_NONE, window_key::character, 8, named_key::none},
        {SDLK_TAB, KMOD_NONE, window_key::character, 9, named_key::none},
        {SDLK_DELETE, KMOD_NONE, window_key::character, 127, named_key::none},
        {SDLK_a, KMOD_LCTRL, window_key::character, 1, named_key::none},
        {SDLK_z, KMOD_RCTRL, window_key::character, 26, named_key::none},
        {SDLK_a, KMOD_NONE, window_key::none, 0, named_key::none},  // comes as text input instead
        {SDLK_F1, KMOD_NONE, window_key::player, 0, named_key::f1},
        {SDLK_F2, KMOD_NONE, window_key::player, 0, named_key::f2},
        {SDLK_F7, KMOD_LSHIFT, window_key::player, 0, named_key::f7},
        {SDLK_F8, KMOD_RSHIFT, window_key::player, 0, named_key::f8},
        {SDLK_F5, KMOD_NONE, window_key::player, 0, named_key::f5},
        {SDLK_F6, KMOD_NONE, window_key::player, 0, named_key::f6},
        {SDLK_F9, KMOD_NONE, window_key::player, 0, named_key::f9},
        {SDLK_F10, KMOD_NONE, window_key::player, 0, named_key::f10},
        {SDLK_F11, KMOD_NONE, window_key::player, 0, named_key::f11},
        {SDLK_F12, KMOD_NONE, window_key::player, 0, named_key::f12},
        {SDLK_LEFT, KMOD_NONE, window_key::player, 0, named_key::left},
        {SDLK_RIGHT, KMOD_LSHIFT, window_key::player, 0, named_key::right},
        {SDLK_UP, KMOD_NONE, window_key::player, 0, named_key::up},
        {SDLK_DOWN, KMOD_NONE, window_key::player, 0, named_key::down},
        {SDLK_HOME, KMOD_NONE, window_key::player, 0, named_key::home},
        {SDLK_END, KMOD_NONE, window_key::player, 0, named_key::end},
        {SDLK_PAGEUP, KMOD_NONE, window_key::player, 0, named_key::page_up},
        {SDLK_PAGEDOWN, KMOD_LCTRL, window_key::player, 0, named_key::page_down},
    };
    for (const auto& c : cases) {
        const koopwind::window_key_action a = koopwind::window_key_down(c.sym, c.mod);
        EXPECT_EQ(a.what, c.what) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod;
        EXPECT_EQ(a.code, c.code) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod;
        EXPECT_EQ(a.key, c.key) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod;
        EXPECT_EQ(a.shift, c.what == window_key::player && (c.mod & KMOD_SHIFT))
            << SDL_GetKeyName(c.sym) << ": Shift said with the player's keys (Shift+F7)";
    }
}

} // namespace

namespace {

// One wait of the window with `events` pushed before it, as the player stood
// (`now`); what the wait handed on.
dev::event_list wait_with(koopwind::presenter& w, std::vector<SDL_Event> events, const dev::player_view& now = {})
{
    for (SDL_Event& ev : events)
        SDL_PushEvent(&ev);
    dev::event_list seen;
    w.wait(0, now, seen);
    return seen;
}

SDL_Event mouse_at(int x, int y)
{
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    return ev;
}

SDL_Event text_input(const char* text)
{
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::strcpy(ev.text.text, text);
    return ev;
}

int count_of(const dev::event_list& seen, dev::event::kind what, int value = -1)
{
    return int(std::count_if(seen.begin(), seen.end(),
                             [&](const dev::event& e) { return e.what == what && (value < 0 || e.value == value); }));
}

// Whether the panel's text holds `part`, read across the lines it was broken
// into (each line's indent a space).
bool says(const std::vector<std::string>& text, const std::string& part)
{
    std::string all;
    for (const std::string& l : text) {
        const std::size_t from = l.find_first_not_of(' ');
        all += ' ';
        if (from != std::string::npos)
            all += l.substr(from);
    }
    return all.find(part) != std::string::npos;
}

constexpr std::uint64_t half_a_second = 4'000'000;  // device cycles (8 MHz)

// The window with its study open, as F2 opened it while the show stood paused
// half a second in, showing the photograph; and the test's own study of the same
// show at the same place, which the window's must follow.
class window_study : public ::testing::Test {
protected:
    static constexpr int scale = 3;

    void SetUp() override
    {
        if (!window.w)
            GTEST_SKIP() << "no offscreen window here: " << window.why;
        w = window.w.get();
        win = koopwind::window_handle(*w);
        w->present(tits);  // what the show shows
        SDL_GetWindowSize(win, &before_w, &before_h);
        paused.state = dev::pace_state::paused;
        paused.held_cycles = half_a_second;
        opened = wait_with(*w, {key_event(SDLK_F2)}, paused);
        want.open_at(half_a_second);
    }
    void TearDown() override
    {
        if (w)
            w->close();
    }

    // The LCD pixels, read back, that do not show display memory at the place.
    int unlike_the_place()
    {
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = koopwind::window_read_back(*w, width, height);
        EXPECT_GT(width, 0);
        return pixels_unlike(rgb, width, height, want.pages(), dev::colour_scheme::lcd);
    }

    offscreen_window window{scale};
    koopwind::presenter* w = nullptr;
    SDL_Window* win = nullptr;
    int before_w = 0, before_h = 0;
    dev::player_view paused;
    dev::event_list opened;  // what the wait with F2 handed on
    player::study want{show::program, offscreen_window::calendar};
};

// The study's keys and what each does to the test's own study: F7 and Shift+F7,
// F8 and Shift+F8.
const struct study_key {
    SDL_Keycode sym;
    Uint16 mod;
    void (*move)(player::study&);
    const char* name;
} study_keys[] = {
    {SDLK_F7, KMOD_NONE, [](player::study& s) { s.step_forward(); }, "F7"},
    {SDLK_F7, KMOD_NONE, [](player::study& s) { s.step_forward(); }, "F7"},
    {SDLK_F7, KMOD_LSHIFT, [](player::study& s) { s.step_back(); }, "Shift+F7"},
    {SDLK_F8, KMOD_NONE, [](player::study& s) { s.to_routine_end(); }, "F8"},
    {SDLK_F8, KMOD_LSHIFT, [](player::study& s) { s.to_next_step(); }, "Shift+F8"},
    {SDLK_F7, KMOD_LSHIFT, [](player::study& s) { s.step_back(); }, "Shift+F7"},
};

// F2 opens the study at the time on view, paused already, so nothing is asked:
// the window grows for the panel beside the LCD, and the LCD shows display
// memory at the study's place, which the panel names.
TEST_F(window_study, opens_at_the_time_on_view_and_shows_display_memory_there)
{
    EXPECT_EQ(count_of(opened, dev::event::kind::request), 0) << "paused already: nothing asked";
    int grown_w = 0, grown_h = 0;
    SDL_GetWindowSize(win, &grown_w, &grown_h);
    EXPECT_GT(grown_w, before_w) << "the window grows for the panel";
    EXPECT_FALSE(koopwind::window_study_text(*w).empty());
    EXPECT_EQ(unlike_the_place(), 0) << "the LCD shows display memory at the place";
    EXPECT_TRUE(says(koopwind::window_study_text(*w), "after call " + std::to_string(want.position() + 1) + " of"));
}

// The panel is drawn around the frame: light letters on its dark ground.
TEST_F(window_study, draws_its_panel_around_the_frame)
{
    int width = 0, height = 0;
    koopwind::window_read_back(*w, width, height);
    ASSERT_GT(width, 0);
    const int shown = width / 128;
    SDL_Surface* surface = SDL_GetWindowSurface(win);
    ASSERT_NE(surface, nullptr);
    int letters = 0;
    ASSERT_EQ(SDL_LockSurface(surface), 0);
    for (int y = 0; y < surface->h; y++)
        for (int x = y < 72 * shown ? 136 * shown : 0; x < surface->w; x++) {
            std::uint32_t v = 0;
            std::memcpy(&v, static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch +
                                x * surface->format->BytesPerPixel,
                        surface->format->BytesPerPixel);
            std::uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(v, surface->format, &r, &g, &b);
            letters += std::max({r, g, b}) > 120;
        }
    SDL_UnlockSurface(surface);
    EXPECT_GT(letters, 20000) << "the panel's text";
}

// The mouse over a pixel names it: screen (x, y) is device (127 - x, 63 - y),
// bit X mod 8 of byte 64 * (X div 8) + Y of segment 1A20, with its value there,
// for a pixel in each byte column of each band of rows; and with the road of
// its last change, or its state since power-on.
TEST_F(window_study, names_the_pixel_under_the_mouse_as_the_layout_gives_it)
{
    int width = 0, height = 0;
    koopwind::window_read_back(*w, width, height);
    ASSERT_GT(width, 0);
    const int shown = width / 128;
    const int lcd_left = 4 * shown;  // the frame lies at the window's top left
    const auto point_at = [&](int x, int y) {
        wait_with(*w, {mouse_at(lcd_left + x * shown + shown / 2, lcd_left + y * shown + shown / 2)}, paused);
        return koopwind::window_study_text(*w);
    };
    int wrong = 0;
    for (const lcd::laid_out_pixel& p : lcd::pixels_across_the_screen()) {
        const std::vector<std::string> text = point_at(p.x, p.y);
        const bool black = (want.pages()[p.byte] >> p.bit) & 1;
        if (!says(text, p.words() + (black ? "; black" : "; white")) && wrong++ < 3)
            ADD_FAILURE() << "the mouse over screen (" << p.x << ", " << p.y << "): the panel says "
                          << testing::PrintToString(text) << ", not " << p.words();
    }
    const struct {
        int x, y;
        const char* road;  // a part of the road of its last change, or of its state
    } pixels[] = {{8, 2, "hline(8, 11, 2) at show/opening.cpp"}, {0, 0, "as the device powered on"},
                  {127, 63, "as the device powered on"}, {9, 8, "K > draw_runs > hline(8, 11, 8)"}};
    for (const auto& p : pixels) {
        SCOPED_TRACE(testing::Message() << "pixel (" << p.x << ", " << p.y << ")");
        const std::vector<std::string> text = point_at(p.x, p.y);
        EXPECT_TRUE(says(text, lcd::laid_out(p.x, p.y).words()));
        // The road, on the panel or a page further down it.
        std::vector<std::string> further = text;
        if (!says(text, p.road)) {
            wait_with(*w, {key_event(SDLK_PAGEDOWN)}, paused);
            further = koopwind::window_study_text(*w);
        }
        EXPECT_TRUE(says(further, p.road)) << testing::PrintToString(further);
    }
}

// F7 and Shift+F7 (F8, Shift+F8) move the place, keep their keys to the study,
// and the LCD and the panel follow.
TEST_F(window_study, its_keys_move_the_place_and_the_lcd_follows)
{
    for (const study_key& step : study_keys) {
        SCOPED_TRACE(step.name);
        const long from = want.position();
        step.move(want);
        ASSERT_NE(want.position(), from) << "the test's steps move";
        const dev::event_list seen = wait_with(*w, {key_event(step.sym, step.mod)}, paused);
        EXPECT_TRUE(seen.empty()) << "the study's keys are its own";
        EXPECT_EQ(unlike_the_place(), 0);
        EXPECT_TRUE(says(koopwind::window_study_text(*w), "after call " + std::to_string(want.position() + 1) + " of"));
    }
}

// Keys that make characters go to the show; the player's own wait (F12 would
// save the show as it plays, not the place).
TEST_F(window_study, character_keys_go_to_the_show_and_the_players_wait)
{
    const dev::event_list seen =
        wait_with(*w, {text_input("a"), key_event(SDLK_RETURN), key_event(SDLK_F12), key_event(SDLK_RIGHT)}, paused);
    EXPECT_EQ(count_of(seen, dev::event::kind::key), 2);
    EXPECT_EQ(count_of(seen, dev::event::kind::action), 0);
    EXPECT_EQ(count_of(seen, dev::event::kind::request), 0);
}

// Esc, after the place has moved: the show is sought to the place and plays on;
// the window and the LCD are as they were.
TEST_F(window_study, esc_plays_on_from_the_place_and_gives_the_window_back)
{
    for (const study_key& step : study_keys) {
        step.move(want);
        wait_with(*w, {key_event(step.sym, step.mod)}, paused);
    }
    const dev::event_list seen = wait_with(*w, {key_event(SDLK_ESCAPE)}, paused);
    EXPECT_EQ(count_of(seen, dev::event::kind::key), 0) << "Esc leaves the study";
    ASSERT_EQ(count_of(seen, dev::event::kind::seek_to), 1);
    for (const dev::event& e : seen) {
        if (e.what == dev::event::kind::seek_to) {
            EXPECT_EQ(e.at, want.cycles());
        }
    }
    EXPECT_EQ(count_of(seen, dev::event::kind::request, int(dev::request::pause)), 1) << "plays on";
    int now_w = 0, now_h = 0;
    SDL_GetWindowSize(win, &now_w, &now_h);
    EXPECT_EQ(now_w, before_w);
    EXPECT_EQ(now_h, before_h);
    EXPECT_TRUE(koopwind::window_study_text(*w).empty());
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = koopwind::window_read_back(*w, width, height);
    EXPECT_EQ(width, 128 * scale);
    EXPECT_EQ(pixels_unlike(rgb, width, height, tits, dev::colour_scheme::lcd), 0) << "what the show shows";
}

// Opened while the show plays, the study pauses it; left where it opened it
// plays on from where it was paused, sought nowhere (within a sleep, say). Two
// F2 in one wait ask for nothing in the end.
TEST(window, study_pauses_and_plays_on)
{
    offscreen_window window(2);
    if (!window.w)
        GTEST_SKIP() << "no offscreen window here: " << window.why;
    koopwind::presenter* w = window.w.get();
    w->present(hexa);
    dev::player_view playing;
    playing.device_cycles = playing.origin_cycles = 20 * 8'000'000;
    playing.speed = std::nullopt;  // as fast as possible: the time on view is how far the show has run
    using kind = dev::event::kind;
    dev::event_list seen = wait_with(*w, {key_event(SDLK_F2)}, playing);
    EXPECT_EQ(count_of(seen, kind::request, int(dev::request::pause)), 1) << "paused";
    dev::player_view paused = playing;
    paused.state = dev::pace_state::paused;
    paused.held_cycles = playing.device_cycles;
    seen = wait_with(*w, {key_event(SDLK_F2)}, paused);
    EXPECT_EQ(count_of(seen, kind::seek_to), 0) << "the place did not move";
    EXPECT_EQ(count_of(seen, kind::request, int(dev::request::pause)), 1) << "plays on";

    seen = wait_with(*w, {key_event(SDLK_F2), key_event(SDLK_F2)}, playing);
    EXPECT_EQ(count_of(seen, kind::request, int(dev::request::pause)) % 2, 0) << "still playing";
    EXPECT_EQ(count_of(seen, kind::seek_to), 0);
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = koopwind::window_read_back(*w, width, height);
    EXPECT_EQ(pixels_unlike(rgb, width, height, hexa, dev::colour_scheme::lcd), 0);
    w->close();
}

// A long road is broken after a " >", a plain text at a space, a word longer
// than the line where the line ends; the lines after the first hang two
// further in, and none is longer than the column.
TEST(window, study_text_wraps_to_its_column)
{
    const struct {
        std::string text;
        int columns;
        std::vector<std::string> want;
    } cases[] = {
        {"short", 20, {"short"}},
        {"     main > step 2, the title's K > K > draw_runs > hline(8, 11, 2)", 40,
         {"     main > step 2, the title's K > K >", "       draw_runs > hline(8, 11, 2)"}},
        {"At 0:13.42, screen (40, 10), device (87, 53)", 20, {"At 0:13.42, screen", "  (40, 10), device", "  (87, 53)"}},
        {"abcdefghijklmnopqrstuvwxyz", 12, {"abcdefghijkl", "  mnopqrstuv", "  wxyz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> got = koopwind::wrap_text(c.text, c.columns);
        EXPECT_EQ(got, c.want);
        for (const std::string& l : got)
            EXPECT_LE(int(l.size()), c.columns);
    }
}

} // namespace
