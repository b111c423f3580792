#include "device/player.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "device/clock.h"
#include "device/keyboard.h"
#include "device/services.h"

namespace dev {
namespace {

constexpr std::uint64_t cps = cost::cycles_per_second;

// Where each scene begins, told by the services that the timeline calls: at the
// start of its n-th service call (counted from 0), or when that call, a sleep,
// has passed. The scene's first sight is what the display shows then: the title
// from power-on, the credits' first text, the flash after the credits' pause, the
// fans' first clear, the honeycomb's first pause, the wave's joke text, the maze's
// pause, the ones after it, the photograph's pause, the closing key wait.
struct scene_mark {
    const char* name;
    int call;    // -1: at power-on
    bool after;  // when the sleep of that call has passed
};
constexpr scene_mark marks[] = {
    {"title", -1, false},    {"credits", 8, false}, {"flash", 12, true}, {"fans", 14, false},
    {"honeycomb", 67, false}, {"wave", 79, false},   {"maze", 88, false}, {"ones", 88, true},
    {"photo", 269, false},   {"closing", 270, false},
};
constexpr int mark_count = int(sizeof marks / sizeof marks[0]);

// Until a run maps them, every scene is at power-on.
scene scenes[mark_count] = {{"title", 0},     {"credits", 0}, {"flash", 0}, {"fans", 0},  {"honeycomb", 0},
                            {"wave", 0},      {"maze", 0},    {"ones", 0},  {"photo", 0}, {"closing", 0}};
std::uint64_t closing_cycles;

// The near end of a scene within which "previous scene" goes to the one before
// rather than back to its own start, as players of tracks do.
constexpr std::uint64_t previous_grace = 2 * cps;
constexpr std::uint64_t seek_step = 5 * cps;
constexpr double slowest = 1.0 / 16, fastest = 64;

// One silent run of the show without a host, noting the device time of each
// service call.
void map_scenes(const power_settings& power, int (*show_main)())
{
    power_settings silent = power;
    silent.start_cycles = silent.until_cycles = 0;
    power_on(nullptr, silent);
    int call = 0;
    for (int i = 0; i < mark_count; i++)
        scenes[i] = {marks[i].name, 0};
    observe_services([&call](const service_call& c) {
        for (int i = 0; i < mark_count; i++)
            if (marks[i].call == call)
                scenes[i].at_cycles = device_cycles + (marks[i].after ? std::uint64_t(c.seconds) * cps : 0);
        if (c.what == service::getch)
            closing_cycles = device_cycles;
        call++;
    });
    try {
        show_main();
    } catch (const no_key_error&) {
    }
    observe_services(nullptr);
    // A show that made fewer calls than the table knows keeps its scenes in order.
    for (int i = 1; i < mark_count; i++)
        scenes[i].at_cycles = std::max(scenes[i].at_cycles, scenes[i - 1].at_cycles);
}

std::uint64_t seconds_to_cycles(double s) { return std::uint64_t(std::llround(std::max(0.0, s) * double(cps))); }

void append_number(std::string& out, std::uint64_t n, int width)
{
    std::string digits = std::to_string(n);
    while (int(digits.size()) < width)
        digits.insert(digits.begin(), '0');
    out += digits;
}

} // namespace

int scene_count() { return mark_count; }
const scene& scene_at(int i) { return scenes[std::clamp(i, 0, mark_count - 1)]; }
std::uint64_t show_cycles() { return closing_cycles; }

int scene_index(const std::string& name)
{
    for (int i = 0; i < mark_count; i++)
        if (name == marks[i].name)
            return i;
    return -1;
}

std::string scene_names()
{
    std::string list;
    for (int i = 0; i < mark_count; i++)
        list += (i ? ", " : "") + std::string(marks[i].name);
    return list;
}

int scene_of(std::uint64_t cycles)
{
    int on = 0;
    for (int i = 0; i < mark_count; i++)
        if (scenes[i].at_cycles <= cycles)
            on = i;
    return on;
}

void player_start(host* h, const player_settings& settings, int (*show_main)())
{
    map_scenes(settings.power, show_main);
    power_settings power = settings.power;
    power.start_cycles = settings.start_scene >= 0 ? scene_at(settings.start_scene).at_cycles
                                                    : std::min(seconds_to_cycles(settings.start_seconds), closing_cycles);
    power.until_cycles = settings.until_scene >= 0    ? scene_at(settings.until_scene).at_cycles
                         : settings.until_seconds > 0 ? seconds_to_cycles(settings.until_seconds)
                                                      : 0;
    if (settings.until_scene >= 0 || settings.until_seconds > 0)
        power.until_cycles = std::max<std::uint64_t>(1, power.until_cycles);
    if (power.until_cycles && power.until_cycles <= power.start_cycles)
        throw player_error("--until " +
                           (settings.until_scene >= 0 ? std::string(scene_at(settings.until_scene).name) + " at " : "") +
                           format_time(power.until_cycles) + " does not come after the start at " +
                           format_time(power.start_cycles));
    power_on(h, power);
}

int player_run(int (*show_main)())
{
    allow_replays(true);
    for (;;) {
        try {
            const int r = show_main();
            allow_replays(false);
            return r;
        } catch (const replay& r) {
            pacing_replay(r.target);
        } catch (...) {
            allow_replays(false);
            throw;
        }
    }
}

std::uint64_t player_target(request r, std::uint64_t from)
{
    const int on = scene_of(from);
    std::uint64_t to = from;
    switch (r) {
    case request::back: to = from - std::min(from, seek_step); break;
    case request::forward: to = from + seek_step; break;
    case request::previous_scene:
        to = scene_at(from < scenes[on].at_cycles + previous_grace && on > 0 ? on - 1 : on).at_cycles;
        break;
    case request::next_scene: to = on + 1 < mark_count ? scenes[on + 1].at_cycles : closing_cycles; break;
    case request::restart: to = 0; break;
    case request::closing: to = closing_cycles; break;
    default: break;
    }
    return std::min(to, closing_cycles);
}

bool player_speed_step(bool faster, double& speed, bool& max, double& speed_before_max)
{
    if (faster) {
        if (max)
            return false;
        if (speed >= fastest) {
            speed_before_max = speed;
            max = true;
        } else {
            speed *= 2;
        }
        return true;
    }
    if (max) {
        max = false;
        speed = speed_before_max;
        return true;
    }
    if (speed / 2 < slowest)
        return false;
    speed /= 2;
    return true;
}

bool parse_device_time(const std::string& s, double& seconds)
{
    const std::size_t colon = s.find(':');
    const std::string minutes = colon == std::string::npos ? "" : s.substr(0, colon);
    const std::string rest = colon == std::string::npos ? s : s.substr(colon + 1);
    const auto plain = [](const std::string& t, bool fraction) {
        if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])))
            return false;
        int dots = 0;
        for (char c : t) {
            if (c == '.' && fraction)
                dots++;
            else if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        }
        return dots <= 1 && t.back() != '.' && t.size() <= 12;
    };
    if (!plain(rest, true) || (colon != std::string::npos && (!plain(minutes, false) || rest.size() < 2 || rest[1] == '.')))
        return false;
    const double sec = std::stod(rest);
    if (colon != std::string::npos && sec >= 60)
        return false;
    seconds = sec + (minutes.empty() ? 0.0 : 60.0 * std::stod(minutes));
    return true;
}

std::string device_time_problem(const char* option, const std::string& value, bool scenes)
{
    return std::string(option) + " takes a device time in seconds (65, 65.5) or minutes and seconds (1:05)" +
           (scenes ? ", or a scene: " + scene_names() : std::string()) + "; got '" + value + "'";
}

std::string format_time(std::uint64_t cycles, int fraction_digits)
{
    const std::uint64_t per_second = fraction_digits >= 2 ? 100 : 10;
    const std::uint64_t parts = (cycles * per_second + cps / 2) / cps;
    std::string out = std::to_string(parts / per_second / 60) + ":";
    append_number(out, parts / per_second % 60, 2);
    out += ".";
    append_number(out, parts % per_second, fraction_digits >= 2 ? 2 : 1);
    return out;
}

std::string format_speed(double speed, bool max)
{
    if (max)
        return "as fast as possible";
    // Hundredths are enough: the ladder halves and doubles what the person chose.
    const long long hundredths = std::llround(speed * 100);
    std::string out = std::to_string(hundredths / 100);
    if (hundredths % 100) {
        out += ".";
        append_number(out, std::uint64_t(hundredths % 100), 2);
        if (out.back() == '0')
            out.pop_back();
    }
    if (speed < 0.2)
        out = "1/" + std::to_string(std::llround(1 / speed));
    return out + "x";
}

std::string player_status()
{
    const std::uint64_t at = shown_cycles();
    std::string s = scene_at(scene_of(at)).name;
    s += "  " + format_time(at) + " / " + format_time(closing_cycles);
    s += "  " + format_speed(pace_speed(), pace_max());
    if (paused())
        s += "  paused";
    if (in_key_wait())
        s += "  waiting for a key";
    return s;
}

player_binding binding_of(named_key k)
{
    const auto asks = [](request r) { return player_binding{player_action::request, r}; };
    switch (k) {
    case named_key::f1: return {player_action::help};
    case named_key::f5: return asks(request::pause);
    case named_key::f6: return asks(request::step);
    case named_key::left: return asks(request::back);
    case named_key::right: return asks(request::forward);
    case named_key::page_up: return asks(request::previous_scene);
    case named_key::page_down: return asks(request::next_scene);
    case named_key::home: return asks(request::restart);
    case named_key::end: return asks(request::closing);
    case named_key::down: return asks(request::slower);
    case named_key::up: return asks(request::faster);
    case named_key::f9: return {player_action::record};
    case named_key::f10: return {player_action::quit};
    case named_key::f11: return {player_action::fullscreen};
    case named_key::f12: return {player_action::screenshot};
    default: return {};
    }
}

const player_key player_keys[] = {
    {"F1", "this help, on and off"},
    {"F5", "pause, play on"},
    {"F6", "one frame forward (pauses)"},
    {"Left Right", "5 seconds back, forward"},
    {"PgUp PgDn", "previous, next scene"},
    {"Home End", "from the start, the closing picture"},
    {"Down Up", "half, double speed (then as fast as possible)"},
    {"F12", "screenshot (PNG)"},
    {"F9", "recording on, off (GIF or video)"},
    {"F11", "fullscreen (window, page)"},
    {"F10", "quit now (exit status 4)"},
    {"other keys", "go to the show: one ends its final key wait"},
};
const int player_key_count = int(sizeof player_keys / sizeof player_keys[0]);
const char* const player_hint = "F1 keys  F5 pause  Left/Right seek  F10 quit";

} // namespace dev
