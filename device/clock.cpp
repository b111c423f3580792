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
// `wake`, which only this file acts on.
#include "device/clock.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "device/console.h"
#include "device/keyboard.h"
#include "device/pacing.h"
#include "device/services.h"
#include "device/video.h"
#include "device/wait_counter.h"

namespace dev {

std::uint64_t device_cycles;
std::uint64_t wait_counts;
std::uint64_t next_sync = std::numeric_limits<std::uint64_t>::max();

static constexpr std::uint64_t frame_cycles = cost::cycles_per_second / 60;
static constexpr std::int64_t frame_ns = 1'000'000'000 / 60;
static constexpr std::int64_t stall_ns = 100'000'000;

static host* out;
static double speed = 1.0;
static bool max_speed;
static bool is_paused;
static bool redraw_wanted;
static std::int64_t origin_ns;  // host time at which device time was origin_cycles
static std::uint64_t origin_cycles;
static std::int64_t last_frame_ns;
static std::uint8_t last_page[page_bytes];
static bool have_last;
static pacing_figures figures;
static std::uint64_t next_sample;  // the next recording boundary, when recording
static bool sampling;              // whether the host wanted samples at the last sync

static void rebase()
{
    origin_ns = out->now_ns();
    origin_cycles = device_cycles;
}

// Recordings sample display memory at fixed boundaries of device time. A sync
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
    if (!sampling) {
        sampling = true;
        out->sample(shown_memory(), device_cycles);
    } else if (device_cycles >= next_sample) {
        out->sample(shown_memory(), next_sample);
    } else {
        return;
    }
    next_sample = (device_cycles / period + 1) * period;
}

static std::uint64_t next_sync_point()
{
    const std::uint64_t frame = (device_cycles / frame_cycles + 1) * frame_cycles;
    return sampling ? std::min(frame, next_sample) : frame;
}

static void pacing_start(host* h, double s, bool smax)
{
    out = h;
    speed = s;
    max_speed = smax;
    is_paused = false;
    redraw_wanted = false;
    have_last = false;
    sampling = false;
    figures = {};
    next_sync = std::numeric_limits<std::uint64_t>::max();
    if (!out)
        return;
    rebase();
    last_frame_ns = origin_ns;
    figures.wall_start_ns = origin_ns;
    take_sample();
    next_sync = next_sync_point();
}

void power_on(host* h, const power_settings& settings)
{
    video_reset();
    console_reset();
    keys_reset();
    srand(1);
    device_cycles = 0;
    wait_counts = 0;
    set_calendar(settings.calendar);
    pacing_start(h, settings.speed, settings.speed_max);
}

void power_off()
{
    out = nullptr;
    next_sync = std::numeric_limits<std::uint64_t>::max();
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

// Acts on what a wait saw: keys go to the key buffer, an end leaves the show, a
// redraw is presented at once, a pause holds device time until it is lifted.
// Returns true when the pacing took up time from now (after a pause or a stop),
// so that the deadline the wait was for no longer stands.
static bool take(const wake& w)
{
    for (int i = 0; i < w.key_count; i++)
        key_push(w.keys[i]);
    if (w.end)
        throw show_ended{w.end};
    bool retimed = false;
    if (w.retime) {
        rebase();
        retimed = true;
    }
    if (w.redraw) {
        redraw_wanted = true;
        present_if_changed();
    }
    if (w.toggle_pause)
        is_paused = !is_paused;
    return retimed;
}

// Waits once through the host and acts on what happened. While the device is
// paused, no device time passes: the host is waited on until the pause is lifted,
// and the pacing then takes up from now, so the pause counts as no lag.
static bool wait_once(std::int64_t deadline)
{
    bool retimed = take(out->wait(deadline));
    if (is_paused) {
        while (is_paused)
            take(out->wait(-1));
        rebase();
        retimed = true;
    }
    return retimed;
}

static std::int64_t deadline_for(std::uint64_t cycles)
{
    const double seconds = double(cycles - origin_cycles) / double(cost::cycles_per_second);
    return origin_ns + std::int64_t(seconds / speed * 1e9);
}

// Waits for the absolute deadline that the device time reached stands for. When
// the host is far behind it (the process was stopped, a terminal was slow), the
// pacing takes up from the present instead of bursting through the backlog:
// checked before the wait and again after it, since a stop can fall in either.
// A host that is behind is still asked once, without waiting, what happened.
static void wait_until(std::int64_t deadline)
{
    std::int64_t now = out->now_ns();
    note_lag(now - deadline);
    if (now - deadline > stall_ns) {
        rebase();
        deadline = now;
    }
    do {
        if (wait_once(deadline))
            return;
        now = out->now_ns();
    } while (now < deadline);
    if (now - deadline > stall_ns) {
        note_lag(now - deadline);
        rebase();
    }
}

void sync()
{
    if (!out) {
        next_sync = std::numeric_limits<std::uint64_t>::max();
        return;
    }
    take_sample();
    next_sync = next_sync_point();
    if (max_speed) {
        const std::int64_t now = out->now_ns();
        if (now - last_frame_ns < frame_ns)
            return;
        last_frame_ns = now;
        if (out->watched())
            present_if_changed();
        wait_once(0);
        return;
    }
    present_if_changed();
    wait_until(deadline_for(device_cycles));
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
    present_if_changed();
    while (!key_available()) {
        if (!out->keys_can_come())
            throw no_key_error();
        wait_once(-1);
    }
}

} // namespace dev
