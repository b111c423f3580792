// The player's life: powering the device on for a host and off, starting the
// show with a start and an end, and playing it, again from power-on whenever a
// seek goes back.
#include "device/player.h"

#include <algorithm>
#include <cmath>

namespace dev {

void player::power_on(host* h, const power_settings& settings)
{
    unit.power_on(settings.calendar);
    unit.drive_by(this);
    powered = settings;
    out = h;
    pacing.speed = settings.speed;
    pacing.speed_before_max = settings.speed.value_or(1.0);
    pacing_start();
}

void player::power_off()
{
    out = nullptr;
    unit.sync_at(device::never);
    if (pacing.state == pace_state::seeking)
        pacing.state = pacing.after_seek;
    pacing.in_key_wait = false;
}

void player::start(host* h, const player_settings& settings, const show_program& show, call_watcher* beside)
{
    mapped = false;
    mapped_for = settings;
    program = &show;
    // A start or an end is placed by the scenes (a start past the end begins at
    // the closing picture).
    if (settings.start_scene >= 0 || settings.start_seconds > 0 || settings.until_scene >= 0 ||
        settings.until_seconds > 0)
        map_scenes(settings, show, beside);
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

int player::run(const show_program& show)
{
    const device::use on(unit);
    pacing.replays_allowed = true;
    for (;;) {
        try {
            const int r = unit.run(show);
            pacing.replays_allowed = false;
            return r;
        } catch (const replay& r) {
            // A seek went back: the device is powered on again with the same
            // calendar clock and the key buffer as it was, and plays silently to
            // the time sought before presenting again.
            unit.reset();
            pacing.in_key_wait = false;
            if (out) {
                // seek() has said what the landing goes on in (after_seek).
                pacing.state = pace_state::seeking;
                pacing.seek_target = r.target;
                unit.sync_at(0);  // the first charge lands, or plays on silently
                if (!r.target) {
                    land(0);
                    unit.sync_at(next_sync_point());
                }
            }
        } catch (...) {
            pacing.replays_allowed = false;
            throw;
        }
    }
}

void player::present_now()
{
    if (out)
        present_if_changed();
}

const std::uint8_t* player::presented() const { return sink.have_last ? sink.last : unit.memory.shown(); }

bool player::paused() const { return pacing.state == pace_state::paused || pacing.state == pace_state::stepping; }

bool player::held_by_pause() const
{
    return paused() || (pacing.state == pace_state::seeking && pacing.after_seek == pace_state::paused);
}

player_view player::view() const
{
    player_view v;
    v.state = pacing.state;
    v.speed = pacing.speed;
    v.device_cycles = unit.cycles();
    v.held_cycles = pacing.held;
    v.seek_target = pacing.seek_target;
    v.origin_ns = pacing.origin_ns;
    v.origin_cycles = pacing.origin_cycles;
    v.closing_cycles = closing;
    v.scenes = scenes.data();
    v.scene_count = int(scenes.size());
    v.key_wait = pacing.in_key_wait;
    v.key_room = unit.keys.room();
    return v;
}

} // namespace dev
