// The window presenter, under SDL's offscreen video driver: what it draws, read
// back from its renderer, is display memory at its scale in either colour scheme.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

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

// With a notice showing too (the first keys at the start, a saved file): it is
// drawn under the LCD, never over a pixel of it, whatever the scale.
TEST(window, shows_display_memory_at_its_scale_in_both_colour_schemes)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const leak_checks_paused paused;
    for (const int scale : {1, 2, 3, 5})
    for (dev::colour_scheme scheme : {dev::colour_scheme::lcd, dev::colour_scheme::mono}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        dev::window_options opts;
        opts.scale = scale;
        opts.colours = scheme;
        std::unique_ptr<dev::presenter> w;
        try {
            w = dev::make_window_presenter(opts);
        } catch (const dev::device_error& e) {
            GTEST_SKIP() << "no offscreen window here: " << e.what();
        }
        w->present(tits);
        w->notice("screenshot saved in /a/folder/of/some/length/koopwind-20261222-151724.png");
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = dev::window_read_back(*w, width, height);
        ASSERT_EQ(width, 128 * scale);
        ASSERT_EQ(height, 64 * scale);
        ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
        const dev::lcd_palette colours = dev::palette_of(scheme);
        const std::vector<std::uint8_t> bits = dev::screen_bits(tits);
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const dev::rgb want = bits[std::size_t((y / scale) * 128 + x / scale)] ? colours.ink : colours.ground;
                const std::uint8_t* got = &rgb[std::size_t((y * width + x) * 3)];
                wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b;
            }
        EXPECT_EQ(wrong, 0) << "pixels that differ from display memory";
        w->close();
    }
}

} // namespace

namespace {

SDL_Event key_event(SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    return ev;
}

// Keys reach getch as character codes; the window's own keys never do; closing the
// window asks the show to end.
TEST(window, turns_keys_into_character_codes_and_a_close_into_a_request)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const leak_checks_paused paused;
    dev::window_options opts;
    opts.scale = 1;
    std::unique_ptr<dev::presenter> w;
    try {
        w = dev::make_window_presenter(opts);
    } catch (const dev::device_error& e) {
        GTEST_SKIP() << "no offscreen window here: " << e.what();
    }
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a?");
    SDL_Event events[] = {key_event(SDLK_RETURN), key_event(SDLK_ESCAPE), text, key_event(SDLK_F5),
                          key_event(SDLK_F5), key_event(SDLK_c, KMOD_LCTRL), key_event(SDLK_BACKSPACE),
                          key_event(SDLK_F12), key_event(SDLK_F9), key_event(SDLK_LEFT), key_event(SDLK_F10)};
    for (SDL_Event& ev : events)
        SDL_PushEvent(&ev);
    const dev::presenter_wake got = w->wait(0);
    const std::vector<int> codes(got.device.keys, got.device.keys + got.device.key_count);
    EXPECT_EQ(codes, (std::vector<int>{13, 27, 'a', '?', 3, 8}));
    const std::vector<dev::request> asked(got.device.requests, got.device.requests + got.device.request_count);
    EXPECT_EQ(asked, (std::vector<dev::request>{dev::request::pause, dev::request::pause, dev::request::back}))
        << "F5 twice: paused and resumed; Left: back";
    EXPECT_TRUE(got.quit) << "F10";
    EXPECT_TRUE(got.screenshot);
    EXPECT_TRUE(got.toggle_record);
    EXPECT_FALSE(got.close);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(w->wait(0).close);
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
