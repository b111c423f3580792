#include "libretro/show_thread.h"

#include <signal.h>

#include <algorithm>
#include <cmath>

#include "show/show.h"

namespace libretro {
namespace {

// The pace of a speed of the ladder, which is a power of two.
int pace_of(const dev::pace& speed)
{
    return std::clamp(std::ilogb(speed.value_or(1.0)), slowest_pace, fastest_pace);
}

// Hears of no call: the silent play that measures the show.
class no_calls final : public dev::call_watcher {
public:
    std::uint32_t routines() const override { return 0; }
    void begin(const dev::call&, int, std::uint64_t) override {}
    void end(const dev::call&, int, std::uint64_t) override {}
};

} // namespace

std::uint64_t show_length(std::int64_t calendar)
{
    no_calls none;
    return dev::play_silently(show::program, calendar, none);
}

show_thread::show_thread(std::int64_t calendar, int pace) : calendar_(calendar), start_pace_(pace)
{
    // The show's thread takes no signal: they stay the frontend's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        thread_ = std::thread([this] { play(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

show_thread::~show_thread()
{
    if (!finished_) {
        stop_ = true;
        resume();
    }
    thread_.join();
}

// The show's thread: waits for the first frame, then plays the show until it
// returns from its final key wait or is stopped.
void show_thread::play()
{
    {
        std::unique_lock lock(turn_mutex_);
        turn_changed_.wait(lock, [this] { return show_turn_; });
    }
    if (!stop_) {
        try {
            dev::player_settings settings;
            settings.power.calendar = calendar_;
            settings.power.speed = std::ldexp(1.0, start_pace_);
            device_.start(this, settings, show::program);
            result_ = device_.run(show::program);
            ended_ = true;
            device_.present_now();
        } catch (const dev::show_ended&) {
            // Stopped by the frontend.
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
        device_.power_off();
    }
    std::lock_guard lock(turn_mutex_);
    finished_ = true;
    show_turn_ = false;
    turn_changed_.notify_one();
}

// The frontend's thread gives the show its turn and waits until it hands back.
void show_thread::resume()
{
    std::unique_lock lock(turn_mutex_);
    if (finished_)
        return;
    show_turn_ = true;
    turn_changed_.notify_one();
    turn_changed_.wait(lock, [this] { return !show_turn_; });
}

void show_thread::hand_back()
{
    std::unique_lock lock(turn_mutex_);
    show_turn_ = false;
    turn_changed_.notify_one();
    turn_changed_.wait(lock, [this] { return show_turn_; });
}

void show_thread::present(const std::uint8_t* page)
{
    page_ = page;
    page_changed_ = true;
}

// A wait of the pacing: the events the frontend delivered come first; a deadline
// within the frame returns at once; otherwise the frontend has its turn until
// the next frame brings the deadline or events.
void show_thread::wait(std::int64_t deadline_ns, const dev::player_view& now, dev::event_list& out)
{
    view_ = now;
    deadline_ = deadline_ns;
    for (;;) {
        if (map_wanted_) {
            map_wanted_ = false;
            device_.map_scenes_now();
            view_ = device_.view();
        }
        if (stop_) {
            out.end(dev::end_reason::quit);
            return;
        }
        if (inbox_full_) {
            if (set_keys_) {
                device_.device().keys.clear();
                for (const std::uint8_t k : keys_to_set_)
                    device_.device().keys.push(k);
                set_keys_ = false;
            }
            for (const dev::event& e : inbox_)
                out.add(e);
            inbox_.clear();
            inbox_full_ = false;
            return;
        }
        if (deadline_ns >= 0 && deadline_ns <= now_)
            return;
        hand_back();
    }
}

void show_thread::begin()
{
    if (begun_)
        return;
    begun_ = true;
    resume();
}

void show_thread::deliver(const dev::event_list& events)
{
    if (events.empty() || finished_)
        return;
    begin();
    inbox_ = events;
    inbox_full_ = true;
    resume();
}

// One frame on: the show is resumed only when the wait it stands in ends within
// the frame (a sleep of seconds, or the final key wait, needs no turn at all).
void show_thread::advance()
{
    if (!begun_)
        return begin();
    now_ += frame_ns;
    resume_if_due();
}

void show_thread::resume_if_due()
{
    if (!finished_ && deadline_ >= 0 && deadline_ <= now_)
        resume();
}

int show_thread::pace() const { return begun_ ? pace_of(view_.speed) : start_pace_; }

// The shown time at host time now, on the line that the pacing last set, in
// whole sixteenths: host time stands on a grid of 125 ns, the time of a cycle at
// 1x, and every pace is a power of two.
std::uint64_t show_thread::shown16() const
{
    if (!begun_)
        return 0;
    const int p = pace_of(view_.speed);
    const std::uint64_t steps = std::uint64_t(std::max<std::int64_t>(0, now_ - view_.origin_ns) / ns_per_cycle);
    const std::uint64_t line = (view_.origin_cycles << sub_bits) + (steps << (p + sub_bits));
    return std::min(line, view_.device_cycles << sub_bits);
}

show_state show_thread::state() const
{
    show_state s;
    s.begun = begun_;
    s.calendar = calendar_;
    s.pace = pace();
    // An ended show stands at its end, however its last key came (in the key
    // wait, or kept before it, when the key wait did not wait at all).
    s.shown16 = ended_ ? device_.closing_cycles() << sub_bits : shown16();
    for (int i = 0; i < device_.device().keys.waiting(); i++)
        s.keys.push_back(device_.device().keys.waiting_key(i));
    s.ended = ended_;
    s.end_key = std::uint8_t(result_);
    return s;
}

void show_thread::restore(const show_state& s)
{
    dev::event_list events;
    const int from = pace();
    for (int p = from; p < s.pace; p++)
        events.ask(dev::request::faster);
    for (int p = from; p > s.pace; p--)
        events.ask(dev::request::slower);
    keys_to_set_.clear();
    if (s.ended)
        keys_to_set_.push_back(s.end_key);
    keys_to_set_.insert(keys_to_set_.end(), s.keys.begin(), s.keys.end());
    set_keys_ = true;

    // Host time goes on, never back: the seek lands on the shown time a frame
    // on from where the show stands, less the part of a cycle that a slow pace
    // leaves, so that the line reaches the shown time restored there to the
    // sixteenth. Any shown time can be restored so, however early in the show:
    // one soon after a seek or a speed change is not power-on.
    const std::int64_t at = now_ + frame_ns;
    const std::uint64_t part = s.shown16 & ((1u << sub_bits) - 1);
    now_ = at - std::int64_t(s.pace < 0 ? part >> (s.pace + sub_bits) : 0) * ns_per_cycle;
    events.seek_to(s.shown16 >> sub_bits);
    deliver(events);
    now_ = at;
    resume_if_due();
}

void show_thread::map_scenes()
{
    if (!begun_ || finished_ || view_.scene_count)
        return;
    map_wanted_ = true;
    resume();
}

bool show_thread::take_page_change()
{
    const bool changed = page_changed_;
    page_changed_ = false;
    return changed;
}

std::vector<dev::report> show_thread::take_reports()
{
    std::vector<dev::report> r;
    r.swap(reports_);
    return r;
}

} // namespace libretro
