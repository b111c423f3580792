// Device time and pacing: when frames are presented and how long the stand-in
// waits so that device time keeps in step with the host's time.
//
// Sync points fall on frame boundaries of device time, 60 a second. Paced (1x or
// any other speed), each sync presents the display if it changed and then waits
// through the host for the absolute deadline that the device time reached stands
// for; after a stall (the process was stopped, a terminal was slow) the pacing
// takes up from the present instead of bursting through the backlog. At full
// speed nothing waits, and a watched host gets a frame when about 1/60 s of host
// time has passed since its last one. What a wait saw happen comes back as a
// `wake`, which only this file acts on: keys, pause, a frame step, speed changes
// and seeks (device/player.h).
//
// Two clocks are kept besides device time. The shown time is what the person
// watching sees: it lags device time while the show sleeps (a sleep adds its
// seconds at once) and stands still while paused; the pacing maps it to host
// time from an origin that moves whenever the pace changes. The recordings' clock
// is device time as it was played, which runs on across a seek.
#include "device/clock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "device/console.h"
#include "device/keyboard.h"
#include "device/pacing.h"
#include "device/player.h"
#include "device/services.h"
#include "device/video.h"
#include "device/wait_counter.h"

namespace dev {

std::uint64_t device_cycles;
std::uint64_t wait_counts;
std::uint64_t next_sync = std::numeric_limits<std::uint64_t>::max();

static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
static constexpr std::uint64_t frame_cycles = cost::cycles_per_second / 60;
static constexpr std::int64_t frame_ns = 1'000'000'000 / 60;
static constexpr std::int64_t stall_ns = 100'000'000;

static host* out;
static power_settings powered;  // as the device was last powered on
static double speed = 1.0;
static double speed_before_max = 1.0;
static bool max_speed;
static bool is_paused;
static std::uint64_t pause_cycles;  // the shown time while paused
static bool stepping;               // paused, running the show up to step_target
static std::uint64_t step_target;
static bool silent;                 // playing silently up to silent_target
static std::uint64_t silent_target;
static bool fresh;                  // nothing shown since power-on
static bool replays_allowed;
static bool waiting_for_key;
static bool redraw_wanted;
static std::int64_t origin_ns;      // host time at which the shown time was origin_cycles
static std::uint64_t origin_cycles;
static std::int64_t last_frame_ns;
static std::uint8_t last_page[page_bytes];
static bool have_last;
static pacing_figures figures;
// The recordings' clock: rec_base at device time run_start, running with device
// time from there. A seek sets both anew.
static std::uint64_t rec_base, run_start;
static std::uint64_t rec_after_seek;  // where the clock goes on after the seek under way
static std::uint64_t next_sample;     // the next recording boundary, when recording
static std::uint64_t last_sample_at;
static std::uint64_t shown_before_wait;  // the shown time as the last host wait began
static bool sampling;                 // whether the host wanted samples at the last sync

static std::uint64_t rec_clock(std::uint64_t cycles) { return rec_base + (cycles - std::min(cycles, run_start)); }

std::uint64_t recording_cycles() { return rec_clock(device_cycles); }
double pace_speed() { return speed; }
bool pace_max() { return max_speed; }
bool in_key_wait() { return waiting_for_key; }
void allow_replays(bool allowed) { replays_allowed = allowed; }

static std::uint64_t shown_at(std::int64_t now)
{
    if (silent)
        return silent_target;
    if (is_paused)
        return pause_cycles;
    if (max_speed)
        return device_cycles;
    if (now <= origin_ns)
        return std::min(origin_cycles, device_cycles);
    const double ahead = double(now - origin_ns) / 1e9 * speed * double(cost::cycles_per_second);
    if (ahead >= double(device_cycles - std::min(device_cycles, origin_cycles)))
        return device_cycles;
    return origin_cycles + std::uint64_t(ahead);
}

std::uint64_t shown_cycles()
{
    if (!out)
        return device_cycles;
    return max_speed && !is_paused ? device_cycles : shown_at(out->now_ns());
}

// The shown time goes on from `cycles` at host time now.
static void rebase_at(std::uint64_t cycles)
{
    origin_ns = out->now_ns();
    origin_cycles = cycles;
}

static void tell(const std::string& text)
{
    if (out)
        out->notice(text.c_str());
}

// Recordings sample display memory at fixed boundaries of their clock. A sync
// comes right after a boundary is crossed (or, after a sleep, with the display
// unchanged since it), so the display now is the display at the first boundary
// crossed. A recording that has just begun gets the display as it stands now.
static void take_sample()
{
    const std::uint64_t period = out->sample_period();
    if (!period) {
        sampling = false;
        return;
    }
    const std::uint64_t now = recording_cycles();
    if (!sampling) {
        sampling = true;
        out->sample(shown_memory(), now);
        last_sample_at = now;
    } else if (now >= next_sample) {
        out->sample(shown_memory(), next_sample);
        last_sample_at = next_sample;
    } else {
        return;
    }
    next_sample = out->next_sample(now);
}

static std::uint64_t next_sync_point()
{
    std::uint64_t at = (device_cycles / frame_cycles + 1) * frame_cycles;
    if (sampling && next_sample >= rec_base)
        at = std::min(at, next_sample - rec_base + run_start);
    if (stepping)
        at = std::min(at, step_target);
    if (powered.until_cycles)
        at = std::min(at, std::max(powered.until_cycles, device_cycles + 1));
    return at;
}

// Device time reached the place that a seek asked for (or the start): the shown
// time goes on from `at`, and the recordings' clock from where it stood.
static void land(std::uint64_t at)
{
    silent = false;
    if (fresh) {
        rec_base = 0;
        sampling = false;  // the first sample is the display landed on
    } else {
        rec_base = rec_after_seek;
        // The first boundary at or after where the recordings' clock goes on.
        if (sampling && out->sample_period())
            next_sample = std::max(next_sample, rec_base ? out->next_sample(rec_base - 1) : 0);
    }
    fresh = false;
    redraw_wanted = true;  // the host is shown the display landed on, changed or not
    run_start = at;
    rebase_at(at);
    if (is_paused)
        pause_cycles = at;
}

static void pacing_start()
{
    is_paused = false;
    stepping = false;
    redraw_wanted = false;
    have_last = false;
    sampling = false;
    waiting_for_key = false;
    figures = {};
    rec_base = run_start = 0;
    next_sync = never;
    if (!out)
        return;
    rebase_at(0);
    last_frame_ns = origin_ns;
    figures.wall_start_ns = origin_ns;
    if (powered.start_cycles) {
        silent = true;
        silent_target = powered.start_cycles;
        fresh = true;
        next_sync = silent_target;
        return;
    }
    silent = false;
    fresh = false;
    take_sample();
    next_sync = next_sync_point();
}

// Everything of the device but the key buffer and the pacing, as at power-on.
static void device_reset()
{
    video_reset();
    console_reset();
    srand(1);
    device_cycles = 0;
    wait_counts = 0;
    set_calendar(powered.calendar);
}

void power_on(host* h, const power_settings& settings)
{
    powered = settings;
    out = h;
    speed = settings.speed;
    speed_before_max = settings.speed;
    max_speed = settings.speed_max;
    keys_reset();
    device_reset();
    pacing_start();
}

void power_off()
{
    out = nullptr;
    next_sync = never;
    silent = false;
    waiting_for_key = false;
}

void pacing_replay(std::uint64_t target)
{
    device_reset();
    stepping = false;
    waiting_for_key = false;
    if (!out)
        return;
    silent = true;
    silent_target = target;
    next_sync = 0;  // the first charge lands, or plays on silently
    if (!target) {
        land(0);
        next_sync = next_sync_point();
    }
}

bool paused() { return is_paused; }

const pacing_figures& pacing_stats() { return figures; }

static void present_if_changed()
{
    const std::uint8_t* page = shown_memory();
    if (have_last && !redraw_wanted && std::memcmp(page, last_page, page_bytes) == 0)
        return;
    std::memcpy(last_page, page, page_bytes);
    have_last = true;
    redraw_wanted = false;
    out->present(page);
    figures.frames++;
}

void present_now()
{
    if (out)
        present_if_changed();
}

static void note_lag(std::int64_t lag)
{
    if (lag > figures.max_lag_ns)
        figures.max_lag_ns = lag;
}

static std::string at_scene(std::uint64_t cycles)
{
    const int s = scene_of(cycles);
    return format_time(cycles) + (s >= 0 ? std::string("  ") + scene_at(s).name : std::string());
}

static void toggle_pause()
{
    const std::int64_t now = out->now_ns();
    if (!is_paused) {
        pause_cycles = shown_at(now);
        is_paused = true;
        tell("paused at " + at_scene(pause_cycles) + " (F5 plays on, F6 a frame)");
    } else {
        is_paused = false;
        stepping = false;
        rebase_at(pause_cycles);
        tell("playing at " + format_speed(speed, max_speed));
    }
}

// One frame of shown time forward. Within a sleep the display does not change and
// only the shown time moves; otherwise the show runs, unpaced, up to the frame.
static void step_frame()
{
    if (!is_paused)
        toggle_pause();
    std::uint64_t to = (pause_cycles / frame_cycles + 1) * frame_cycles;
    if (waiting_for_key)
        to = std::min(to, device_cycles);
    if (to > device_cycles) {
        stepping = true;
        step_target = to;
        next_sync = std::min(next_sync, to);
    } else {
        pause_cycles = to;
    }
    tell("frame at " + format_time(to, 2));
}

static void change_speed(bool faster)
{
    const std::uint64_t at = shown_cycles();
    if (!player_speed_step(faster, speed, max_speed, speed_before_max)) {
        tell(faster ? "already as fast as possible" : "already the slowest speed, " + format_speed(speed, false));
        return;
    }
    rebase_at(at);
    last_frame_ns = out->now_ns();
    tell("speed " + format_speed(speed, max_speed));
}

// A seek to shown time `target`: within what the show has already done (a sleep
// under way) only the shown time moves; ahead of it the show plays on silently;
// behind it the show is played again from power-on (player_run). A recording
// holds what was shown up to now and goes on with the display sought to.
static void seek(std::uint64_t target, const std::string& what)
{
    if (powered.until_cycles)
        target = std::min(target, powered.until_cycles);
    const std::uint64_t from = shown_cycles();
    rec_after_seek = rec_clock(std::max(from, run_start));
    if (sampling)
        rec_after_seek = std::max(rec_after_seek, last_sample_at + 1);
    tell(what + at_scene(target));
    stepping = false;
    if (target <= device_cycles && target >= from) {
        land(target);
        return;
    }
    if (target > device_cycles) {
        silent = true;
        silent_target = target;
        next_sync = std::min(next_sync, target);
        return;
    }
    if (replays_allowed)
        throw replay{target};
}

static const char* seek_words(request r)
{
    switch (r) {
    case request::back: return "back to ";
    case request::forward: return "on to ";
    case request::previous_scene:
    case request::next_scene: return "scene: ";
    case request::restart: return "from the start: ";
    case request::closing: return "the end: ";
    default: return "";
    }
}

static std::string key_name(std::uint8_t code)
{
    if (code == 13)
        return "Enter";
    if (code == 27)
        return "Esc";
    if (code > 32 && code < 127)
        return std::string("'") + char(code) + "'";
    if (code == 32)
        return "Space";
    return "code " + std::to_string(code);
}

// Acts on what a wait saw: keys go to the key buffer, an end leaves the show, a
// redraw is presented at once, a pause holds device time until it is lifted, and
// the player's requests change the pace or seek.
static void take(const wake& w)
{
    for (int i = 0; i < w.key_count; i++)
        key_push(w.keys[i]);
    if (w.key_count && !waiting_for_key)
        tell("key " + key_name(w.keys[0]) + " kept: it ends the show's final key wait (F10 quits now)");
    if (w.end)
        throw show_ended{w.end};
    if (w.retime)
        rebase_at(is_paused ? pause_cycles : shown_before_wait);
    if (w.redraw) {
        redraw_wanted = true;
        present_if_changed();
    }
    if (w.toggle_pause)
        toggle_pause();
    bool seeking = false;
    std::uint64_t target = 0;
    const char* words = "";
    for (int i = 0; i < w.request_count; i++) {
        const request r = w.requests[i];
        switch (r) {
        case request::pause: toggle_pause(); break;
        case request::step: step_frame(); break;
        case request::slower: change_speed(false); break;
        case request::faster: change_speed(true); break;
        default:
            target = player_target(r, seeking ? target : shown_cycles());
            words = seek_words(r);
            seeking = true;
            break;
        }
    }
    if (seeking)
        seek(target, words);
}

// Waits once through the host and acts on what happened. While the device is
// paused (and not stepping), no device time passes: the host is waited on until
// the pause is lifted, and the shown time then goes on from where it stood, so the
// pause counts as no lag.
static void wait_once(std::int64_t deadline)
{
    if (!(is_paused && !stepping)) {
        shown_before_wait = shown_at(out->now_ns());
        take(out->wait(deadline));
    }
    while (is_paused && !stepping && !silent)
        take(out->wait(-1));
}

static std::int64_t deadline_for(std::uint64_t cycles)
{
    const double seconds = double(cycles - std::min(cycles, origin_cycles)) / double(cost::cycles_per_second);
    const double ns = seconds / speed * 1e9;
    constexpr double far = 1e17;  // three years: a wait that long is no deadline
    return origin_ns + std::int64_t(std::min(ns, far));
}

// Waits until the shown time reaches `cycles`. When the host is far behind (the
// process was stopped, a terminal was slow), the pacing takes up from the present
// instead of bursting through the backlog. A host that is behind is still asked
// once, without waiting, what happened. A request that changes the pace moves the
// deadline; a seek forward or a step leaves the waiting to the show.
static void keep_pace(std::uint64_t cycles)
{
    bool asked = false;
    for (;;) {
        if (max_speed || silent || stepping)
            return;
        const std::int64_t deadline = deadline_for(cycles);
        const std::int64_t now = out->now_ns();
        if (now >= deadline && !is_paused) {
            note_lag(now - deadline);
            if (now - deadline > stall_ns)
                rebase_at(cycles);
            if (asked)
                return;
        }
        asked = true;
        wait_once(deadline);
    }
}

// Device time reached the end that the host asked for: the display is shown as it
// stands then, and the show ends there.
[[noreturn]] static void end_at_until()
{
    keep_pace(powered.until_cycles);
    device_cycles = std::min(device_cycles, powered.until_cycles);
    present_if_changed();
    throw show_ended{ended_at_until};
}

void sync()
{
    if (!out) {
        next_sync = never;
        return;
    }
    if (silent) {
        if (device_cycles < silent_target) {
            next_sync = silent_target;
            return;
        }
        land(silent_target);
    }
    if (stepping && device_cycles >= step_target) {
        stepping = false;
        pause_cycles = step_target;
    }
    take_sample();
    if (is_paused && !stepping && !(powered.until_cycles && device_cycles >= powered.until_cycles)) {
        present_if_changed();
        wait_once(-1);
    }
    if (powered.until_cycles && device_cycles >= powered.until_cycles)
        end_at_until();
    next_sync = next_sync_point();
    if (stepping)
        return;
    if (max_speed && !is_paused) {
        const std::int64_t now = out->now_ns();
        if (now - last_frame_ns < frame_ns)
            return;
        last_frame_ns = now;
        if (out->watched())
            present_if_changed();
        wait_once(0);
        next_sync = std::min(next_sync, next_sync_point());
        return;
    }
    present_if_changed();
    keep_pace(device_cycles);
    next_sync = std::min(next_sync, next_sync_point());
}

void pass_seconds(unsigned n)
{
    // The display as it stands when the sleep begins is what the whole pause shows;
    // the sync after it gives a recording's first boundary within it this display.
    device_cycles += std::uint64_t(n) * cost::cycles_per_second;
    if (out)
        sync();
}

void wait_for_key()
{
    if (!out)
        throw no_key_error();
    if (silent)
        land(device_cycles);
    waiting_for_key = true;
    present_if_changed();
    while (!key_available()) {
        if (powered.until_cycles) {
            // Device time stands still in the key wait: an end after it is here.
            present_if_changed();
            throw show_ended{ended_at_until};
        }
        if (!out->keys_can_come())
            throw no_key_error();
        wait_once(-1);
        if (silent)
            land(device_cycles);
        present_if_changed();
    }
    waiting_for_key = false;
}

} // namespace dev
