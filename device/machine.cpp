// The machine's life: powering it on and off, the show's runs on it, and the calls
// that every part of the show makes through the running machine.
#include "device/machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/clock.h"
#include "device/services.h"

namespace dev {

thread_local constinit running_slot running;

void sync_running() { running.owner->sync(); }

machine::machine() = default;

machine::~machine()
{
    if (running.owner == this)
        running.owner = nullptr;
}

void machine::make_running()
{
    if (running.owner == this)
        return;
    if (running.owner)
        running.owner->saved = running.core;
    running.core = saved;
    running.owner = this;
}

machine::use::use(machine& m) : before(running.owner) { m.make_running(); }

machine::use::~use()
{
    if (before) {
        before->make_running();
    } else if (running.owner) {
        running.owner->saved = running.core;
        running.owner = nullptr;
    }
}

// Everything of the device but the key buffer and the pacing, as at power-on.
void machine::device_reset()
{
    memory.reset();
    con.reset();
    rng_state = 1;
    core().cycles = 0;
    core().wait_counts = 0;
    calendar_start = powered.calendar;
}

void machine::power_on(host* h, const power_settings& settings)
{
    make_running();
    powered = settings;
    out = h;
    pacing.speed = settings.speed;
    pacing.speed_before_max = settings.speed.value_or(1.0);
    keys.clear();
    device_reset();
    pacing_start();
}

void machine::power_off()
{
    out = nullptr;
    core().next_sync = std::numeric_limits<std::uint64_t>::max();
    if (pacing.state == pace_state::seeking)
        pacing.state = pacing.after_seek;
    pacing.in_key_wait = false;
}

void machine::start(host* h, const player_settings& settings, const show_program& show)
{
    mapped = false;
    mapped_for = settings;
    program = &show;
    // A start or an end is placed by the scenes (a start past the end begins at
    // the closing picture).
    if (settings.start_scene >= 0 || settings.start_seconds > 0 || settings.until_scene >= 0 ||
        settings.until_seconds > 0)
        map_scenes(settings, show);
    const auto to_cycles = [](double s) {
        return std::uint64_t(std::llround(std::max(0.0, s) * double(cost::cycles_per_second)));
    };
    power_settings power = settings.power;
    power.start_cycles = settings.start_scene >= 0 ? scene_at(settings.start_scene).at_cycles
                                                    : std::min(to_cycles(settings.start_seconds), closing);
    const bool ends = settings.until_scene >= 0 || settings.until_seconds > 0;
    power.until_cycles = !ends ? 0
                         : std::max<std::uint64_t>(1, settings.until_scene >= 0 ? scene_at(settings.until_scene).at_cycles
                                                                                : to_cycles(settings.until_seconds));
    if (ends && power.until_cycles <= power.start_cycles)
        throw player_error{power.start_cycles, power.until_cycles};
    power_on(h, power);
}

int machine::run(const show_program& show)
{
    use on(*this);
    pacing.replays_allowed = true;
    for (;;) {
        try {
            const int r = show.main();
            pacing.replays_allowed = false;
            return r;
        } catch (const replay& r) {
            // A seek went back: the device is powered on again with the same
            // calendar clock and the key buffer as it was, and plays silently to
            // the time sought before presenting again.
            device_reset();
            pacing.in_key_wait = false;
            if (out) {
                // seek() has said what the landing goes on in (after_seek).
                pacing.state = pace_state::seeking;
                pacing.seek_target = r.target;
                core().next_sync = 0;  // the first charge lands, or plays on silently
                if (!r.target) {
                    land(0);
                    core().next_sync = next_sync_point();
                }
            }
        } catch (...) {
            pacing.replays_allowed = false;
            throw;
        }
    }
}

std::uint64_t play_silently(const show_program& show, std::int64_t calendar, call_watcher& watcher)
{
    const auto m = std::make_unique<machine>();
    const machine::use on(*m);  // the machine that ran before runs again after
    power_settings silent;
    silent.calendar = calendar;
    m->power_on(nullptr, silent);
    m->set_watcher(&watcher);
    try {
        m->run(show);
    } catch (const no_key_error&) {
        // No key was there to end the final key wait: the show stops there.
    }
    m->set_watcher(nullptr);
    return m->cycles();
}

void machine::present_now()
{
    if (out)
        present_if_changed();
}

const std::uint8_t* machine::presented() const { return sink.have_last ? sink.last : memory.shown(); }

double machine::device_seconds() const { return double(core().cycles) / double(cost::cycles_per_second); }

bool machine::paused() const { return pacing.state == pace_state::paused || pacing.state == pace_state::stepping; }

bool machine::held_by_pause() const
{
    return paused() || (pacing.state == pace_state::seeking && pacing.after_seek == pace_state::paused);
}

player_view machine::view() const
{
    player_view v;
    v.state = pacing.state;
    v.speed = pacing.speed;
    v.device_cycles = core().cycles;
    v.held_cycles = pacing.held;
    v.seek_target = pacing.seek_target;
    v.origin_ns = pacing.origin_ns;
    v.origin_cycles = pacing.origin_cycles;
    v.closing_cycles = closing;
    v.scenes = scenes.data();
    v.scene_count = int(scenes.size());
    v.key_wait = pacing.in_key_wait;
    v.key_room = keys.room();
    return v;
}

const char* routine_name(routine r)
{
    static const char* const names[] = {
        "Qlix_Bpixel", "Qlix_Wpixel", "inv_pixel", "hline", "pixel",   "disp_bmp",  "drawPict", "init_graph",
        "set_video_page", "line",    "nelio",     "putchar3", "print3", "printf", "clrscr",   "sleep",
        "getch",       "time",        "srand",     "rand",     "randomize", "random",
    };
    static_assert(sizeof names / sizeof names[0] == std::size_t(routine::random) + 1, "every routine is named");
    return names[std::size_t(r)];
}

// A watcher may throw to stop the show where it looks (the icon maker does): the
// call then never began, and the depth stays as it was.
void traced::open()
{
    machine_core& m = running.core;
    m.watcher->begin(c, m.call_depth, m.cycles);
    m.call_depth++;
    opened = true;
}

void traced::close() noexcept
{
    machine_core& m = running.core;
    --m.call_depth;
    if (m.watcher)
        m.watcher->end(c, m.call_depth, m.cycles);
}

} // namespace dev
