// The window presenter, under SDL's offscreen video driver: what it draws, read
// back from its surface, is display memory at its scale in either colour scheme,
// at any size of the window and under the help.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/errors.h"
#include "host/present_window.h"
#include "host/window_keys.h"
#include "pictures/pictures.h"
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
    offscreen_window(int scale, dev::colour_scheme scheme = dev::colour_scheme::lcd)
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        dev::window_options opts;
        opts.scale = scale;
        opts.colours = scheme;
        try {
            w = dev::make_window_presenter(opts);
        } catch (const dev::device_error& e) {
            why = e.what();
        }
    }
    const leak_checks_paused paused;
    std::unique_ptr<dev::presenter> w;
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
        dev::presenter* w = window.w.get();
        w->present(tits);
        w->notice("screenshot saved in /a/folder/of/some/length/koopwind-20261222-151724.png");
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = dev::window_read_back(*w, width, height);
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

void press(dev::presenter& w, SDL_Keycode sym)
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
    dev::presenter* w = window.w.get();
    SDL_Window* win = dev::window_handle(*w);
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
        const std::vector<std::uint8_t> rgb = dev::window_read_back(*w, width, height);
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

// F1's help lies over the picture, which stays in sight beneath its letters,
// dimmed; F1 again gives the picture back as it was.
TEST(window, help_leaves_the_picture_in_sight)
{
    offscreen_window window(3);
    if (!window.w)
        GTEST_SKIP() << "no offscreen window here: " << window.why;
    dev::presenter* w = window.w.get();
    w->present(tits);
    press(*w, SDLK_F1);
    w->present(tits);
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb = dev::window_read_back(*w, width, height);
    ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
    // The colour that most of the light pixels show, and most of the dark ones.
    const std::vector<std::uint8_t> bits = dev::screen_bits(tits);
    std::map<std::array<int, 3>, int> seen[2];
    int count[2] = {};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int dark = bits[std::size_t((y / 3) * 128 + x / 3)];
            const std::uint8_t* p = &rgb[std::size_t((y * width + x) * 3)];
            seen[dark][{p[0], p[1], p[2]}]++;
            count[dark]++;
        }
    std::array<int, 3> most[2];
    for (int dark : {0, 1}) {
        const auto m = std::max_element(seen[dark].begin(), seen[dark].end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
        most[dark] = m->first;
        EXPECT_GT(m->second, count[dark] * 6 / 10)
            << (dark ? "dark" : "light") << " pixels: most show one colour, the letters lie over the rest";
    }
    EXPECT_NE(most[0], most[1]) << "the picture is in sight under the help";
    const dev::rgb ground = dev::palette_of(dev::colour_scheme::lcd).ground;
    EXPECT_LT(most[0][0] + most[0][1] + most[0][2], ground.r + ground.g + ground.b) << "dimmed";

    press(*w, SDLK_F1);
    rgb = dev::window_read_back(*w, width, height);
    EXPECT_EQ(pixels_unlike(rgb, width, height, tits, dev::colour_scheme::lcd), 0) << "the picture as it was";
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
    dev::presenter* w = window.w.get();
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
TEST(window, key_table)
{
    using dev::named_key;
    using dev::window_key;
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
        const dev::window_key_action a = dev::window_key_down(c.sym, c.mod);
        EXPECT_EQ(a.what, c.what) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod;
        EXPECT_EQ(a.code, c.code) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod;
        EXPECT_EQ(a.key, c.key) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod;
    }
}

} // namespace
