// The recordings' clock and what each recording is given.
//
// The clock is device time as it was played to the person watching: rec_base at
// device time run_start, running with device time from there, and set anew by a
// seek so that it runs on across it. Each recording has boundaries of its own (a
// GIF takes 50 samples a second, a video 60) and is given display memory at each
// of them: the player syncs at the earliest boundary of every recording that
// runs, so the display it gives at a boundary is the display at that boundary.
// The only boundaries between two syncs are those that a sleep passes at once,
// and a sleep shows one display throughout.
//
// A recording begins and ends at the shown time: what the person sees, which lags
// device time while the show sleeps and stands still while paused. So a recording
// begun, sought in or ended inside one of the show's pauses holds exactly what was
// watched.
#include <algorithm>

#include "device/player.h"

namespace dev {

std::uint64_t boundary(std::uint64_t n, unsigned rate)
{
    return (n * cost::cycles_per_second + rate - 1) / rate;
}

std::uint64_t boundary_after(std::uint64_t after_cycles, unsigned rate)
{
    // The n with boundary(n - 1) <= after_cycles: n - 1 = after * rate / cycles,
    // rounded down, since boundary(k) <= after exactly when k / rate s <= after.
    return boundary(after_cycles * rate / cost::cycles_per_second + 1, rate);
}

std::uint64_t player::rec_clock(std::uint64_t at) const
{
    return sink.rec_base + (at - std::min(at, sink.run_start));
}

// Called at every sync: a recording that has not had its first display gets the
// display as it stands now; the others the display at their next boundary, when
// device time has reached it. So a recording holds what was shown, frame for
// frame (at the device's pace, whatever the speed: as fast as possible, a
// recording holds frames that the host had no time to show).
void player::take_sample()
{
    // A frame step shows the frame it ends at, nothing between: a recording is
    // given that display at the boundaries the step passed, when it ends.
    if (pacing.state == pace_state::stepping)
        return;
    const std::uint64_t now = rec_clock(unit.cycles());
    for (track& t : sink.tracks) {
        if (!t.started) {
            t.started = true;
            t.sink->add(unit.memory.shown(), now);
            t.last_at = now;
        } else if (now >= t.next) {
            t.sink->add(unit.memory.shown(), t.next);
            t.last_at = t.next;
        } else {
            continue;
        }
        t.next = boundary_after(now, t.rate);
    }
}

bool player::records_from_landing() const { return !out || pacing.fresh || pacing.state == pace_state::seeking; }

std::uint64_t player::recording_now() const
{
    if (records_from_landing())
        return pacing.fresh || !out ? 0 : sink.rec_after_seek;
    return rec_clock(std::max(shown_cycles(), sink.run_start));
}

void player::record(frame_sink* s, unsigned rate)
{
    track t{s, rate, 0, 0, false};
    // Powered on and seeking to the start: the first display is the one landed on.
    if (!records_from_landing()) {
        // What the person sees now stands from the shown time; the recording's
        // next boundary comes after device time as far as the show has run, up to
        // which the display stands as it is.
        const std::uint64_t at = recording_now();
        s->add(presented(), at);
        t.started = true;
        t.last_at = at;
        t.next = boundary_after(std::max(at, rec_clock(unit.cycles())), rate);
        unit.sync_at(std::min(unit.next_sync(), next_sync_point()));
    }
    sink.tracks.push_back(t);
}

std::uint64_t player::stop_recording(frame_sink* s)
{
    std::uint64_t end = rec_clock(std::max(out ? shown_cycles() : unit.cycles(), sink.run_start));
    for (auto it = sink.tracks.begin(); it != sink.tracks.end(); ++it)
        if (it->sink == s) {
            if (it->started)
                end = std::max(end, it->last_at);
            sink.tracks.erase(it);
            break;
        }
    return end;
}

} // namespace dev
