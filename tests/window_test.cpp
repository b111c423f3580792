// The window presenter, under SDL's offscreen video driver: what it draws, read
// back from its renderer, is display memory at its scale in either colour scheme.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "device/keyboard.h"
#include "device/session.h"

#include "device/present_window.h"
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

TEST(window, shows_display_memory_at_its_scale_in_both_colour_schemes)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const leak_checks_paused paused;
    for (dev::colour_scheme scheme : {dev::colour_scheme::lcd, dev::colour_scheme::mono}) {
        dev::window_options opts;
        opts.scale = 3;
        opts.colours = scheme;
        std::unique_ptr<dev::presenter> w;
        try {
            w = dev::make_window_presenter(opts);
        } catch (const dev::device_error& e) {
            GTEST_SKIP() << "no offscreen window here: " << e.what();
        }
        w->present(tits);
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = dev::window_read_back(*w, width, height);
        ASSERT_EQ(width, 128 * 3);
        ASSERT_EQ(height, 64 * 3);
        ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
        const dev::lcd_palette colours = dev::palette_of(scheme);
        const std::vector<std::uint8_t> bits = dev::screen_bits(tits);
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const dev::rgb want = bits[std::size_t((y / 3) * 128 + x / 3)] ? colours.ink : colours.ground;
                const std::uint8_t* got = &rgb[std::size_t((y * width + x) * 3)];
                wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b;
            }
        EXPECT_EQ(wrong, 0) << "pixels that differ from display memory";
        w->close(false);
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
    dev::keys_reset();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a?");
    SDL_Event events[] = {key_event(SDLK_RETURN), key_event(SDLK_ESCAPE), text, key_event(SDLK_F5),
                          key_event(SDLK_F5), key_event(SDLK_c, KMOD_LCTRL), key_event(SDLK_BACKSPACE)};
    for (SDL_Event& ev : events)
        SDL_PushEvent(&ev);
    w->wait(0);
    std::vector<int> codes;
    while (dev::key_available())
        codes.push_back(dev::key_pop());
    EXPECT_EQ(codes, (std::vector<int>{13, 27, 'a', '?', 3, 8}));

    EXPECT_FALSE(dev::window_close_requested);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    w->wait(0);
    EXPECT_TRUE(dev::window_close_requested);
    dev::window_close_requested = 0;
    w->close(false);
}

} // namespace
