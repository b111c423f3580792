// Shared by the tests: the one place that powers the device on and plays the show
// headless, display memory as one-bit pictures (PBM files in the screen frame),
// and the one comparison of screens, which draws a mismatch as pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "device/clock.h"
#include "device/host.h"
#include "device/player.h"
#include "device/services.h"
#include "device/video.h"
#include "display/display.h"
#include "show/show.h"

namespace lcd {

// ---- Powering the device on and playing the show -------------------------------

// How a test powers the device on: with no host, so nothing is shown, the show
// runs as fast as the machine allows and keys come only from `key`.
struct headless {
    std::optional<std::uint8_t> key{};
    std::int64_t clock = 1'000'000;  // the calendar clock: it seeds the line fans
};

// The tests' own player and the device under it: one for the whole test
// program, powered on afresh by each test that plays without a session.
inline dev::player& test_machine()
{
    static dev::player m;
    return m;
}

// The device that runs the show on this thread: the tests' own once power_on
// was called, or the session's once a session started.
inline dev::device& machine() { return dev::running_device(); }

// What the show asked of the device's services, as a test looks at it: each
// console text, clear, sleep and key wait as the call begins, with the machine's
// device time at that moment.
enum class service { printf, clrscr, sleep, getch };
struct service_call {
    service what;
    const char* text;  // printf
    unsigned seconds;  // sleep
};

class service_watcher : public dev::call_watcher {
public:
    std::function<void(const service_call&)> observer;

    void begin(const dev::call& c, int depth, std::uint64_t) override
    {
        if (depth != 0 || !observer)
            return;
        switch (c.what) {
        case dev::routine::printf: observer({service::printf, static_cast<const char*>(c.data), 0}); break;
        case dev::routine::clrscr: observer({service::clrscr, nullptr, 0}); break;
        case dev::routine::sleep: observer({service::sleep, nullptr, unsigned(c.args[0])}); break;
        case dev::routine::getch: observer({service::getch, nullptr, 0}); break;
        default: break;
        }
    }
    void end(const dev::call&, int, std::uint64_t) override {}
};

inline service_watcher& services() { static service_watcher w; return w; }

// Tells `observer` of every service call of the show from now on (nullptr: no
// longer).
inline void observe_services(std::function<void(const service_call&)> observer)
{
    services().observer = std::move(observer);
    if (dev::running.owner)
        machine().set_watcher(services().observer ? &services() : nullptr);
}

// Powers the device on as `h` says: blank display, cursor at the top-left cell,
// device time 0; then stores segm_video as the show's main does first. A test's
// own `host` may look at what the device presents and samples.
inline void power_on(const headless& h = {}, dev::host* host = nullptr)
{
    dev::power_settings settings;
    settings.calendar = h.clock;
    settings.speed = dev::pace();
    test_machine().power_on(host, settings);
    if (h.key)
        machine().keys.push(*h.key);
    segm_video = 0x1A20;
}

// Ends the show: the observer of the services dropped, the host detached.
inline void power_off()
{
    observe_services(nullptr);
    test_machine().power_off();
}

// Device time of the tests' machine, in cycles and in seconds.
inline std::uint64_t cycles() { return machine().cycles(); }
inline double device_seconds() { return machine().seconds(); }
// Display memory of the tests' machine: page 0 at its start.
inline std::uint8_t* video_ram() { return machine().memory.ram; }

// Plays the whole timeline; returns the key's character code.
inline int play_show() { return show::main(); }

// ---- Display memory as a picture -----------------------------------------------

// A copy of display page 0.
using page = std::vector<std::uint8_t>;

inline page snapshot() { return page(video_ram(), video_ram() + dev::page_bytes); }
inline page blank() { return page(dev::page_bytes, 0); }

inline int px(const page& p, int x, int y) { return dev::screen_pixel(p.data(), x, y); }

inline void set_px(page& p, int x, int y, int black)
{
    const std::uint16_t X = std::uint16_t(127 - x), Y = std::uint16_t(63 - y);
    std::uint8_t& b = p[dev::pixel_offset(X, Y)];
    b = black ? std::uint8_t(b | dev::pixel_mask(X)) : std::uint8_t(b & ~dev::pixel_mask(X));
}

// 128 x 64 screen pixels, row by row from the top left (as recordings decode), as
// display memory.
inline page from_bits(const std::vector<std::uint8_t>& bits)
{
    page p = blank();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            set_px(p, x, y, bits[std::size_t(y * 128 + x)]);
    return p;
}

inline int black_pixels(const page& p)
{
    int n = 0;
    for (std::uint8_t b : p)
        n += __builtin_popcount(b);
    return n;
}

// Plain PBM in the screen frame, as pictures/ keeps its pictures: each row of 128
// pixels as two lines of 64, so that a diff of two files shows what moved.
inline void write_pbm(const std::string& path, const page& p, const std::string& comment)
{
    std::ofstream f(path);
    f << "P1\n";
    std::istringstream lines(comment);
    for (std::string line; std::getline(lines, line);)
        f << "# " << line << "\n";
    f << "128 64\n";
    for (int y = 0; y < 64; y++)
        for (int half = 0; half < 2; half++) {
            for (int x = 64 * half; x < 64 * half + 64; x++)
                f << (px(p, x, y) ? '1' : '0');
            f << '\n';
        }
}

// Reads a 128 x 64 PBM (plain or raw); nullopt when it cannot.
inline std::optional<page> read_pbm(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    auto token = [&]() {
        std::string t;
        char c;
        while (f.get(c)) {
            if (c == '#') {
                std::string rest;
                std::getline(f, rest);
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty())
                    return t;
            } else {
                t += c;
                if (t.size() > 8)
                    return t;
            }
        }
        return t;
    };
    const std::string magic = token(), w = token(), h = token();
    if ((magic != "P1" && magic != "P4") || w != "128" || h != "64")
        return std::nullopt;
    page p = blank();
    if (magic == "P4") {
        for (int y = 0; y < 64; y++)
            for (int b = 0; b < 16; b++) {
                char c;
                if (!f.get(c))
                    return std::nullopt;
                for (int i = 0; i < 8; i++)
                    set_px(p, 8 * b + i, y, (static_cast<unsigned char>(c) >> (7 - i)) & 1);
            }
        return p;
    }
    int n = 0;
    char c;
    while (n < 128 * 64 && f.get(c)) {
        if (c == '#') {
            std::string rest;
            std::getline(f, rest);
        } else if (c == '0' || c == '1') {
            set_px(p, n % 128, n / 128, c == '1');
            n++;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    if (n != 128 * 64)
        return std::nullopt;
    return p;
}

// The folder where a failed comparison leaves its pictures: beside the test's
// output (ctest runs the tests in the build folder).
inline std::filesystem::path failure_folder() { return std::filesystem::current_path() / "failed-screens"; }

// The name of the running test, fit for a file name.
inline std::string test_file_stem()
{
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string s = t ? std::string(t->test_suite_name()) + "." + t->name() : "outside-a-test";
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return s;
}

struct box {
    int x0 = 128, y0 = 64, x1 = -1, y1 = -1;
};

// Where two screens differ: how many pixels, and their bounding box.
inline int differing_pixels(const page& a, const page& b, box& where)
{
    int n = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            if (px(a, x, y) != px(b, x, y)) {
                n++;
                where.x0 = std::min(where.x0, x), where.x1 = std::max(where.x1, x);
                where.y0 = std::min(where.y0, y), where.y1 = std::max(where.y1, y);
            }
    return n;
}

// The region of a mismatch, a little enlarged, drawn three times: expected,
// actual and the difference ('X': black, should be white; 'o': white, should be
// black; ':' black in both). Narrow regions get two characters a pixel, so that
// pixels come out about square, and stand side by side; wide ones one above the
// other.
inline std::string region_picture(const page& actual, const page& expected, const box& b)
{
    const int x0 = std::max(0, b.x0 - 2), x1 = std::min(127, b.x1 + 2);
    const int y0 = std::max(0, b.y0 - 2), y1 = std::min(63, b.y1 + 2);
    const int zoom = x1 - x0 + 1 <= 40 ? 2 : 1;
    const int width = (x1 - x0 + 1) * zoom;
    const bool side_by_side = 3 * (width + 3) <= 150;
    auto row_of = [&](int panel, int y) {
        std::string r = "|";
        for (int x = x0; x <= x1; x++) {
            const int a = px(actual, x, y), e = px(expected, x, y);
            const char c = panel == 0 ? (e ? '#' : '.') : panel == 1 ? (a ? '#' : '.') : a == e ? (a ? ':' : ' ') : a ? 'X' : 'o';
            r += std::string(std::size_t(zoom), c);
        }
        return r + "|";
    };
    auto label = [](int y) {
        char l[8];
        std::snprintf(l, sizeof l, "%3d ", y);
        return std::string(l);
    };
    const char* const titles[3] = {"expected", "actual", "difference"};
    std::ostringstream out;
    out << "  screen columns " << x0 << " to " << x1 << ", rows " << y0 << " to " << y1
        << (zoom == 2 ? ", two characters a pixel" : "") << ":\n";
    if (side_by_side) {
        out << "    ";
        for (const char* t : titles)
            out << " " << t << std::string(std::size_t(std::max(0, width + 2 - int(std::strlen(t)))), ' ');
        out << "\n";
        for (int y = y0; y <= y1; y++)
            out << label(y) << row_of(0, y) << " " << row_of(1, y) << " " << row_of(2, y) << "\n";
    } else {
        for (int panel = 0; panel < 3; panel++) {
            out << "     " << titles[panel] << "\n";
            for (int y = y0; y <= y1; y++)
                out << label(y) << row_of(panel, y) << "\n";
        }
    }
    return out.str();
}

// The one comparison of screens. On a mismatch it says how many pixels differ and
// where, draws the region, and leaves expected, actual and difference (black where
// they differ) as PBM files in failed-screens/. `what` names the screen.
inline ::testing::AssertionResult same_screen(const page& actual, const page& expected,
                                              const std::string& what = "the display")
{
    if (actual.size() != std::size_t(dev::page_bytes) || expected.size() != std::size_t(dev::page_bytes))
        return ::testing::AssertionFailure() << what << ": not a 1024-byte page (" << actual.size() << " and "
                                             << expected.size() << " bytes)";
    if (actual == expected)
        return ::testing::AssertionSuccess();
    box b;
    const int n = differing_pixels(actual, expected, b);
    int x_black = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            x_black += px(actual, x, y) && !px(expected, x, y);

    page diff = blank();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            set_px(diff, x, y, px(actual, x, y) != px(expected, x, y));
    static std::map<std::string, int> seen;
    const std::string stem = test_file_stem();
    const int count = ++seen[stem];
    std::error_code ec;
    // This test's pictures of an earlier run would stand beside the new ones and
    // mislead: its first failure here clears them.
    if (count == 1)
        for (const auto& e : std::filesystem::directory_iterator(failure_folder(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() > stem.size() + 1 && name.compare(0, stem.size() + 1, stem + "-") == 0 &&
                std::isdigit(static_cast<unsigned char>(name[stem.size() + 1])))
                std::filesystem::remove(e.path(), ec);
        }
    const std::filesystem::path base = failure_folder() / (stem + "-" + std::to_string(count));
    std::filesystem::create_directories(failure_folder(), ec);
    write_pbm(base.string() + "-expected.pbm", expected, what + ": expected");
    write_pbm(base.string() + "-actual.pbm", actual, what + ": actual");
    write_pbm(base.string() + "-difference.pbm", diff, what + ": black where expected and actual differ");

    return ::testing::AssertionFailure()
           << what << ": " << n << " pixel" << (n == 1 ? " differs (" : "s differ (") << x_black
           << " black that should be white, " << n - x_black << " white that should be black), in screen columns "
           << b.x0 << " to " << b.x1 << " and rows " << b.y0 << " to " << b.y1 << "\n"
           << region_picture(actual, expected, b) << "  pictures: " << base.string()
           << "-{expected,actual,difference}.pbm\n";
}

// ---- Device time ---------------------------------------------------------------

inline double seconds_of(std::uint64_t cycles) { return double(cycles) / 8e6; }

// A stated figure of device time, in cycles of the 8 MHz processor, compared
// exactly; the message gives both in seconds.
inline ::testing::AssertionResult takes(std::uint64_t measured, std::uint64_t stated, const std::string& what)
{
    if (measured == stated)
        return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%s takes %.4f s of device time (%llu cycles); it should take %.4f s (%llu cycles)",
                  what.c_str(), seconds_of(measured), (unsigned long long)measured, seconds_of(stated),
                  (unsigned long long)stated);
    return ::testing::AssertionFailure() << text;
}

// ---- Hosts -----------------------------------------------------------------------

// A host that shows nothing, never waits and has no key to give: the base of the
// tests' hosts that only look at what the device samples.
class quiet_host : public dev::host {
public:
    std::int64_t now_ns() override { return 0; }
    void present(const std::uint8_t*) override {}
    void wait(std::int64_t, const dev::player_view&, dev::event_list&) override {}
    bool keys_can_come() const override { return false; }
    bool watched() const override { return false; }
};

// ---- The fixture ---------------------------------------------------------------

// A powered-on device with no host: nothing shown, as fast as the machine allows,
// keys only from the scripted key, display memory blank, segm_video set as the
// show's main sets it.
class device : public ::testing::Test {
protected:
    void SetUp() override { power_on(); }
    void TearDown() override { power_off(); }
    // Powers the device on afresh, as `h` says.
    void restart(const headless& h = {})
    {
        power_off();
        power_on(h);
    }
};

} // namespace lcd
