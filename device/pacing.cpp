// Device time and pacing: when frames are presented and how long the player
// waits so that device time keeps in step with the host's time.
//
// Sync points fall on frame boundaries of device time, 60 a second. Paced (1x or
// any other speed), each sync presents the display if it changed and then waits
// through the host for the absolute deadline that the device time reached stands
// for; after a stall (the process was stopped, a terminal was slow) the pacing
// takes up from the present instead of bursting through the backlog. At full
// speed nothing waits, and a watched host gets a frame when about 1/60 s of host
// time has passed since its last one. What a wait saw happen comes back as events,
// which only this file acts on: keys, pause, a frame step, speed changes and
// seeks.
//
// Two clocks are kept besides device time. The shown time is what the person
// watching sees: it lags device time while the show sleeps (a sleep adds its
// seconds at once) and stands still while paused; the pacing maps it to host
// time from an origin that moves whenever the pace changes. The recordings' clock
// (device/recordings.cpp) is device time as it was played, which runs on across a
// seek.
#include <algorithm>
#include <cstring>
#include <limits>

#include "device/player.h"

namespace dev {
namespace {

constexpr std::uint64_t never = device::never;
constexpr std::uint64_t frame_cycles = cost::cycles_per_second / 60;
constexpr std::int64_t frame_ns = 1'000'000'000 / 60;
constexpr std::int64_t stall_ns = 100'000'000;
constexpr double ns_per_cycle = 1e9 / double(cost::cycles_per_second);

// The frame boundary before `at` (`at` itself when it is the first).
std::uint64_t frame_before(std::uint64_t at)
{
    const std::uint64_t on = at / frame_cycles * frame_cycles;
    return on < at ? on : on - std::min(on, frame_cycles);
}

} // namespace

std::uint64_t player_view::shown_at(std::int64_t now) const
{
    switch (state) {
    case pace_state::seeking: return seek_target;
    case pace_state::paused:
    case pace_state::stepping: return held_cycles;
    case pace_state::playing: break;
    }
    if (!speed)
        return device_cycles;
    if (now <= origin_ns)
        return std::min(origin_cycles, device_cycles);
    // Host time over a cycle's 125 ns, then the speed: exact wherever host time
    // stands on whole cycles of 1x and the speed is a power of two (every step of
    // the ladder), so that the shown time is the same whichever point of its line
    // the origin is. Seconds times the cycles a second fell a cycle short at some
    // lengths of the line (121 frames of 1x, say).
    const double ahead = double(now - origin_ns) / ns_per_cycle * *speed;
    if (ahead >= double(device_cycles - std::min(device_cycles, origin_cycles)))
        return device_cycles;
    return origin_cycles + std::uint64_t(ahead);
}

std::uint64_t player::shown_at(std::int64_t now) const { return view().shown_at(now); }

std::uint64_t player::shown_cycles() const
{
    if (!out)
        return unit.cycles();
    return shown_at(out->now_ns());
}

// The shown time goes on from `at` at host time now.
void player::rebase_at(std::uint64_t at)
{
    pacing.origin_ns = out->now_ns();
    pacing.origin_cycles = at;
}

void player::hear(const report& r)
{
    if (out)
        out->hear(r);
}

// Device time reached the place that a seek asked for (or the start): the shown
// time goes on from `at`, and the recordings' clock from where it stood.
void player::land(std::uint64_t at)
{
    pacing.state = pacing.after_seek;
    if (pacing.fresh) {
        sink.rec_base = 0;
        for (track& t : sink.tracks)
            t.started = false;  // the first display a recording gets is the one landed on
    } else {
        sink.rec_base = sink.rec_after_seek;
        // Each recording goes on at its first boundary at or after where the
        // recordings' clock goes on.
        for (track& t : sink.tracks)
            t.next = sink.rec_base ? boundary_after(sink.rec_base - 1, t.rate) : 0;
    }
    pacing.fresh = false;
    sink.redraw_wanted = true;  // the host is shown the display landed on, changed or not
    sink.run_start = at;
    rebase_at(at);
    if (pacing.state == pace_state::paused)
        pacing.held = at;
}

void player::pacing_start()
{
    pacing.state = pace_state::playing;
    pacing.after_seek = pace_state::playing;
    pacing.in_key_wait = false;
    pacing.figures = {};
    sink.redraw_wanted = false;
    sink.have_last = false;
    sink.rec_base = sink.run_start = 0;
    sink.tracks.clear();  // a recording begins after power-on (player::record)
    unit.sync_at(never);
    if (!out)
        return;
    rebase_at(0);
    pacing.last_frame_ns = pacing.origin_ns;
    pacing.figures.wall_start_ns = pacing.origin_ns;
    if (powered.start_cycles) {
        pacing.state = pace_state::seeking;
        pacing.seek_target = powered.start_cycles;
        pacing.fresh = true;
        unit.sync_at(pacing.seek_target);
        return;
    }
    pacing.fresh = false;
    take_sample();
    unit.sync_at(next_sync_point());
}

std::uint64_t player::next_sync_point() const
{
    std::uint64_t at = (unit.cycles() / frame_cycles + 1) * frame_cycles;
    for (const track& t : sink.tracks)
        if (t.started && t.next >= sink.rec_base)
            at = std::min(at, t.next - sink.rec_base + sink.run_start);
    if (pacing.state == pace_state::stepping)
        at = std::min(at, pacing.step_target);
    if (powered.until_cycles)
        at = std::min(at, std::max(powered.until_cycles, unit.cycles() + 1));
    return at;
}

void player::present_if_changed()
{
    const std::uint8_t* page = unit.memory.shown();
    if (sink.have_last && !sink.redraw_wanted && std::memcmp(page, sink.last, page_bytes) == 0)
        return;
    std::memcpy(sink.last, page, page_bytes);
    sink.have_last = true;
    sink.redraw_wanted = false;
    out->present(sink.last);
    pacing.figures.frames++;
}

void player::toggle_pause()
{
    const std::int64_t now = out->now_ns();
    if (!paused()) {
        pacing.held = shown_at(now);
        pacing.state = pace_state::paused;
        report r{report::kind::paused};
        r.at = pacing.held;
        r.scene = scene_at(scene_of(r.at)).name;
        hear(r);
    } else {
        pacing.state = pace_state::playing;
        rebase_at(pacing.held);
        report r{report::kind::playing};
        r.speed = pacing.speed;
        hear(r);
    }
}

// One frame of shown time forward. Within a sleep the display does not change and
// only the shown time moves; otherwise the show runs, unpaced, up to the frame.
void player::step_frame()
{
    if (!paused())
        toggle_pause();
    std::uint64_t to = (pacing.held / frame_cycles + 1) * frame_cycles;
    // No frame comes after the final key wait begins (the show's length, known
    // once the player is started): a step there stays, and so does one on the
    // closing picture before the show has reached its key wait.
    if (pacing.in_key_wait)
        to = std::min(to, unit.cycles());
    else if (const std::uint64_t end = closing_cycles())
        to = std::min(to, end);
    if (to > unit.cycles()) {
        pacing.state = pace_state::stepping;
        pacing.step_target = to;
        unit.sync_at(std::min(unit.next_sync(), to));
    } else {
        pacing.held = to;
    }
    report r{report::kind::frame};
    r.at = to;
    hear(r);
}

bool change_pace(pace_change how, pace& speed, double& before_max)
{
    constexpr double slowest = 1.0 / 16, fastest = 64;
    if (how == pace_change::faster) {
        if (!speed)
            return false;
        if (*speed >= fastest) {
            before_max = *speed;
            speed.reset();
        } else {
            speed = *speed * 2;
        }
        return true;
    }
    if (!speed) {
        speed = before_max;
        return true;
    }
    if (*speed / 2 < slowest)
        return false;
    speed = *speed / 2;
    return true;
}

void player::change_speed(pace_change how)
{
    const std::uint64_t at = shown_cycles();
    if (!change_pace(how, pacing.speed, pacing.speed_before_max)) {
        report r{how == pace_change::faster ? report::kind::fastest_already : report::kind::slowest_already};
        r.speed = pacing.speed;
        hear(r);
        return;
    }
    rebase_at(at);
    pacing.last_frame_ns = out->now_ns();
    report r{report::kind::speed};
    r.speed = pacing.speed;
    hear(r);
}

// A seek to shown time `target`: within what the show has already done (a sleep
// under way) only the shown time moves; ahead of it the show plays on silently;
// behind it the show is played again from power-on (player::run). A recording
// holds what was shown up to now and goes on with the display sought to.
void player::seek(std::uint64_t target, request how, report::kind told)
{
    if (powered.until_cycles)
        target = std::min(target, powered.until_cycles);
    const std::uint64_t from = shown_cycles();
    sink.rec_after_seek = rec_clock(std::max(from, sink.run_start));
    for (const track& t : sink.tracks)
        if (t.started)
            sink.rec_after_seek = std::max(sink.rec_after_seek, t.last_at + 1);
    report r{told};
    r.how = how;
    r.plays = pacing.figures.loops + 1;
    r.at = target;
    r.scene = scene_at(scene_of(target)).name;
    hear(r);
    if (pacing.state == pace_state::stepping)
        pacing.state = pace_state::paused;
    pacing.after_seek = paused() ? pace_state::paused : pace_state::playing;
    if (target <= unit.cycles() && target >= from) {
        land(target);
        // No sync follows until the show runs on: a recording is given the
        // display landed on now, which stands until then.
        take_sample();
        return;
    }
    if (target > unit.cycles()) {
        pacing.state = pace_state::seeking;
        pacing.seek_target = target;
        unit.sync_at(std::min(unit.next_sync(), target));
        return;
    }
    if (pacing.replays_allowed)
        throw replay{target};
}

// Acts on what a wait saw: keys go to the key buffer, an end leaves the show, a
// redraw is presented at once, a pause holds device time until it is lifted, and
// the player's requests change the pace or seek. The host's own actions are its
// own.
void player::take(const event_list& seen)
{
    int first_key = -1;
    for (const event& e : seen)
        if (const std::optional<std::uint8_t> code = e.key_code()) {
            unit.keys.push(*code);
            if (first_key < 0)
                first_key = *code;
        }
    if (first_key >= 0 && !pacing.in_key_wait) {
        report r{report::kind::key_kept};
        r.key = std::uint8_t(first_key);
        hear(r);
    }
    for (const event& e : seen)
        if (const std::optional<end_reason> why = e.ending())
            throw show_ended{*why};
    bool seeking = false, to_a_time = false;
    std::uint64_t target = 0;
    request how = request::pause;
    for (const event& e : seen) {
        switch (e.what) {
        case event::kind::seek_to:
            target = std::min(e.at, closing_cycles());
            seeking = to_a_time = true;
            break;
        case event::kind::retime: rebase_at(paused() ? pacing.held : pacing.shown_before_wait); break;
        case event::kind::redraw:
            sink.redraw_wanted = true;
            present_if_changed();
            break;
        case event::kind::request:
            switch (*e.asked()) {
            case request::pause: toggle_pause(); break;
            case request::step: step_frame(); break;
            case request::step_back:
                // A frame back is a seek, by replay when it is behind what the
                // show has run: the frame boundary before the shown time, so
                // that F6 and Shift+F6 keep to the same frames.
                if (!paused())
                    toggle_pause();
                how = request::step_back;
                target = frame_before(seeking ? target
                                              : pacing.state == pace_state::stepping ? pacing.step_target
                                                                                      : pacing.held);
                seeking = true;
                to_a_time = false;
                break;
            case request::slower: change_speed(pace_change::slower); break;
            case request::faster: change_speed(pace_change::faster); break;
            default:
                how = *e.asked();
                target = player_target(how, seeking ? target : shown_cycles());
                seeking = true;
                to_a_time = false;
                break;
            }
            break;
        case event::kind::key:
        case event::kind::action:
        case event::kind::end: break;
        }
    }
    if (seeking)
        seek(target, how,
             to_a_time                      ? report::kind::sought
             : how == request::step_back ? report::kind::frame
                                            : report::kind::seek);
}

// Waits once through the host and acts on what happened. While the device is
// paused (and not stepping), no device time passes: the host is waited on until
// the pause is lifted, and the shown time then goes on from where it stood, so the
// pause counts as no lag.
void player::wait_once(std::int64_t deadline)
{
    if (!held_by_pause() || pacing.state == pace_state::stepping) {
        pacing.shown_before_wait = shown_at(out->now_ns());
        events.clear();
        out->wait(deadline, view(), events);
        take(events);
    }
    while (pacing.state == pace_state::paused) {
        events.clear();
        out->wait(-1, view(), events);
        take(events);
    }
}

std::int64_t player::deadline_for(std::uint64_t at) const
{
    const double seconds = double(at - std::min(at, pacing.origin_cycles)) / double(cost::cycles_per_second);
    const double ns = seconds / *pacing.speed * 1e9;
    constexpr double far = 1e17;  // three years: a wait that long is no deadline
    return pacing.origin_ns + std::int64_t(std::min(ns, far));
}

// Waits until the shown time reaches `at`. When the host is far behind (the
// process was stopped, a terminal was slow), the pacing takes up from the present
// instead of bursting through the backlog. A host that is behind is still asked
// once, without waiting, what happened. A request that changes the pace moves the
// deadline; a seek forward or a step leaves the waiting to the show.
void player::keep_pace(std::uint64_t at)
{
    bool asked = false;
    for (;;) {
        if (!pacing.speed || pacing.state == pace_state::seeking || pacing.state == pace_state::stepping)
            return;
        const std::int64_t deadline = deadline_for(at);
        const std::int64_t now = out->now_ns();
        if (now >= deadline && pacing.state != pace_state::paused) {
            pacing.figures.max_lag_ns = std::max(pacing.figures.max_lag_ns, now - deadline);
            if (now - deadline > stall_ns)
                rebase_at(at);
            if (asked)
                return;
        }
        asked = true;
        wait_once(deadline);
    }
}

// Device time reached the end that the host asked for: the display is shown as it
// stands then, and the show ends there.
void player::end_at_until()
{
    // Shown first, as at every sync: a seek that lands on the end while paused
    // waits there for the pause to be lifted.
    present_if_changed();
    keep_pace(powered.until_cycles);
    unit.end_at(powered.until_cycles);
    present_if_changed();
    throw show_ended{end_reason::until};
}

void player::sync()
{
    if (!out) {
        unit.sync_at(never);
        return;
    }
    if (pacing.state == pace_state::seeking) {
        if (unit.cycles() < pacing.seek_target) {
            unit.sync_at(pacing.seek_target);
            return;
        }
        land(pacing.seek_target);
    }
    if (pacing.state == pace_state::stepping && unit.cycles() >= pacing.step_target) {
        pacing.state = pace_state::paused;
        pacing.held = pacing.step_target;
    }
    take_sample();
    const auto at_until = [this] { return powered.until_cycles && unit.cycles() >= powered.until_cycles; };
    if (pacing.state == pace_state::paused && !at_until()) {
        present_if_changed();
        wait_once(-1);
    }
    if (at_until())
        end_at_until();
    unit.sync_at(next_sync_point());
    if (pacing.state == pace_state::stepping)
        return;
    if (!pacing.speed && !paused()) {
        const std::int64_t now = out->now_ns();
        if (now - pacing.last_frame_ns < frame_ns)
            return;
        pacing.last_frame_ns = now;
        if (out->watched())
            present_if_changed();
        wait_once(0);
        unit.sync_at(std::min(unit.next_sync(), next_sync_point()));
        return;
    }
    present_if_changed();
    keep_pace(unit.cycles());
    unit.sync_at(std::min(unit.next_sync(), next_sync_point()));
}

void player::wait_for_key()
{
    if (!out)
        throw no_key_error();
    if (pacing.state == pace_state::seeking)
        land(unit.cycles());
    pacing.in_key_wait = true;
    present_if_changed();
    // Looping, the closing picture stands its time of host time (a pause holds
    // it), or until a key, and then the show plays again from power-on.
    const bool looping = mapped_for.loop_seconds > 0 && !powered.until_cycles;
    const std::int64_t hold_ns = std::int64_t(mapped_for.loop_seconds * 1e9);
    std::int64_t again_at = looping ? out->now_ns() + hold_ns : -1;
    while (!unit.keys.available()) {
        if (powered.until_cycles) {
            // Device time stands still in the key wait: an end after it is here.
            present_if_changed();
            throw show_ended{end_reason::until};
        }
        if (looping && out->now_ns() >= again_at)
            play_again();
        if (!looping && !out->keys_can_come())
            throw no_key_error();
        const bool was_paused = paused();
        wait_once(again_at);
        if (was_paused && !paused())
            again_at = out->now_ns() + hold_ns;  // the hold begins anew after a pause
        if (pacing.state == pace_state::seeking)
            land(unit.cycles());
        present_if_changed();
    }
    if (looping) {
        unit.keys.pop();  // the key that ends the hold is the player's, not the show's
        play_again();
    }
    pacing.in_key_wait = false;
}

// The closing picture has stood its time: the show plays again, a replay from
// power-on with the same calendar clock, as Home does.
void player::play_again()
{
    pacing.figures.loops++;
    seek(0, request::restart, report::kind::again);
}

} // namespace dev
