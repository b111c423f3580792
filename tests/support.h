// Shared by the tests: a headless device at full speed, and display memory shown
// as a picture when a comparison fails.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/host.h"
#include "device/keyboard.h"
#include "device/pacing.h"
#include "device/services.h"
#include "device/video.h"
#include "display/display.h"

namespace lcd {

// A copy of display page 0.
using page = std::vector<std::uint8_t>;

inline page snapshot() { return page(dev::video_ram, dev::video_ram + dev::page_bytes); }

inline int px(const page& p, int x, int y) { return dev::screen_pixel(p.data(), x, y); }

// The screen as text, '#' for black, one line a row; with `other` given, pixels that
// differ are drawn as 'X' (black here, white there) and 'o' (the reverse).
inline std::string picture(const page& p, const page* other = nullptr)
{
    std::string s;
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 128; x++) {
            const int a = px(p, x, y);
            if (other && a != px(*other, x, y))
                s += a ? 'X' : 'o';
            else
                s += a ? '#' : '.';
        }
        s += '\n';
    }
    return s;
}

inline ::testing::AssertionResult same_screen(const page& actual, const page& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "display memory differs (X: black but should be white, o: the reverse):\n"
           << picture(actual, &expected);
}

inline int black_pixels(const page& p)
{
    int n = 0;
    for (std::uint8_t b : p)
        n += __builtin_popcount(b);
    return n;
}

// A powered-on device with no host: nothing shown, as fast as the machine allows,
// keys only from the scripted key, display memory blank, segm_video set as the
// show's main sets it.
class device : public ::testing::Test {
protected:
    void SetUp() override { power_on(); }
    void TearDown() override
    {
        dev::observe_services(nullptr);
        dev::power_off();
    }
    void power_on(std::optional<std::uint8_t> key = std::nullopt, std::int64_t clock = 1'000'000)
    {
        dev::power_settings settings;
        settings.calendar = clock;
        settings.speed_max = true;
        dev::power_on(nullptr, settings);
        if (key)
            dev::key_push(*key);
        segm_video = 0x1A20;
    }
};

} // namespace lcd
