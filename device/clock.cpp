// Device time and pacing: when frames are presented and how long the stand-in
// waits so that device time keeps in step with real time.
//
// Sync points fall on frame boundaries of device time, 60 a second. Paced (1x or
// --speed F), each sync presents the display if it changed and then waits for the
// absolute monotonic deadline that the device time reached stands for; after a
// stall (the process was stopped, a terminal was slow) the pacing takes up from
// the present instead of bursting through the backlog. At --speed max nothing
// waits, and a watched presenter gets a frame when about 1/60 s of host time has
// passed since its last one.
#include "device/clock.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "device/keyboard.h"
#include "device/pacing.h"
#include "device/wait_counter.h"
#include "device/session.h"
#include "device/video.h"

namespace dev {

std::uint64_t device_cycles;
std::uint64_t wait_counts;
std::uint64_t next_sync = std::numeric_limits<std::uint64_t>::max();

static constexpr std::uint64_t frame_cycles = cost::cycles_per_second / 60;
static constexpr std::int64_t frame_ns = 1'000'000'000 / 60;
static constexpr std::int64_t stall_ns = 100'000'000;

static presenter* out;
static double speed = 1.0;
static bool max_speed;
static std::int64_t origin_ns;       // host time at which device time was origin_cycles
static std::uint64_t origin_cycles;
static std::int64_t last_frame_ns;
static std::uint8_t last_page[page_bytes];
static bool have_last;
static pacing_figures figures;
static std::uint64_t next_sample;  // the next recording boundary, when recording
static bool sampling;              // whether the presenter wanted samples at the last sync

static std::int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

static std::int64_t (*host_clock)() = monotonic_ns;

std::int64_t host_now_ns() { return host_clock(); }

void set_host_clock(std::int64_t (*clock)()) { host_clock = clock ? clock : monotonic_ns; }

void pacing_start(presenter* p, double s, bool smax)
{
    out = p;
    speed = s;
    max_speed = smax;
    origin_ns = host_now_ns();
    origin_cycles = device_cycles;
    last_frame_ns = origin_ns;
    have_last = false;
    figures = {};
    figures.wall_start_ns = origin_ns;
    sampling = false;
    next_sync = (device_cycles / frame_cycles + 1) * frame_cycles;
    if (out->sample_period()) {
        // A recording from power-on: its first boundary is the first after now.
        sampling = true;
        next_sample = (device_cycles / out->sample_period() + 1) * out->sample_period();
        next_sync = std::min(next_sync, next_sample);
    }
}

void pacing_rebase()
{
    origin_ns = host_now_ns();
    origin_cycles = device_cycles;
}

void pacing_stop()
{
    out = nullptr;
    next_sync = std::numeric_limits<std::uint64_t>::max();
}

const pacing_figures& pacing_stats() { return figures; }

static void present_if_changed()
{
    const std::uint8_t* page = shown_memory();
    if (have_last && !out->needs_redraw() && std::memcmp(page, last_page, page_bytes) == 0)
        return;
    std::memcpy(last_page, page, page_bytes);
    have_last = true;
    out->present(page);
    figures.frames++;
}

void present_now()
{
    if (out)
        present_if_changed();
}

static std::int64_t deadline_for(std::uint64_t cycles)
{
    const double seconds = double(cycles - origin_cycles) / double(cost::cycles_per_second);
    return origin_ns + std::int64_t(seconds / speed * 1e9);
}

static void note_lag(std::int64_t lag)
{
    if (lag > figures.max_lag_ns)
        figures.max_lag_ns = lag;
}

// Waits for the absolute deadline that the device time reached stands for. When
// the host is far behind it (the process was stopped, a terminal was slow), the
// pacing takes up from the present instead of bursting through the backlog:
// checked before the wait and again after it, since a stop can fall in either.
static void wait_until(std::int64_t deadline)
{
    std::int64_t now = host_now_ns();
    note_lag(now - deadline);
    if (now - deadline > stall_ns) {
        pacing_rebase();
        return;
    }
    while (now < deadline) {
        out->wait(deadline);
        handle_signals();
        if (out->needs_redraw())
            present_if_changed();
        now = host_now_ns();
    }
    if (now - deadline > stall_ns) {
        note_lag(now - deadline);
        pacing_rebase();
    }
}

// Recordings sample display memory at fixed boundaries of device time. A sync
// comes right after a boundary is crossed (or, after a sleep, with the display
// unchanged since it), so the display now is the display at the first boundary
// crossed.
static void take_sample()
{
    const std::uint64_t period = out->sample_period();
    if (!period) {
        sampling = false;
        return;
    }
    if (!sampling) {
        // A recording that began since the last sync (F9 in the window) took its
        // first frame itself; its boundaries start after now.
        sampling = true;
        next_sample = (device_cycles / period + 1) * period;
        return;
    }
    if (device_cycles >= next_sample) {
        out->sample(shown_memory(), next_sample);
        next_sample = (device_cycles / period + 1) * period;
    }
}

static std::uint64_t next_sync_point()
{
    const std::uint64_t frame = (device_cycles / frame_cycles + 1) * frame_cycles;
    return out->sample_period() ? std::min(frame, next_sample) : frame;
}

void sync()
{
    handle_signals();
    if (!out) {
        next_sync = std::numeric_limits<std::uint64_t>::max();
        return;
    }
    take_sample();
    next_sync = next_sync_point();
    if (max_speed) {
        const std::int64_t now = host_now_ns();
        if (now - last_frame_ns < frame_ns)
            return;
        last_frame_ns = now;
        if (out->watched())
            present_if_changed();
        out->wait(0);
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
        throw no_key_error("no key can come: the device has no keyboard");
    present_if_changed();
    while (!key_available()) {
        if (!out->keys_can_come())
            throw no_key_error("no key can come: standard input ended and no --key was given");
        out->wait(-1);
        handle_signals();
        if (out->needs_redraw())
            present_if_changed();
    }
}

} // namespace dev
