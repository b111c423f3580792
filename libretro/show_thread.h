// The show under a frontend that calls the core once a frame.
//
// The show is one straight program that blocks in the pacing's waits, as it did
// on the device; a libretro frontend instead calls retro_run once a frame and
// wants it to return. The show therefore runs on a thread of its own that hands
// over at each frame: the frontend's thread and the show's take turns, never
// both at once (a mutex and a condition variable pass the turn, so neither
// spins), and each turn of the show ends in a wait of the pacing whose deadline
// lies beyond the frame. The host clock is this file's own: it moves one frame
// (frame_ns) a call, so that at 1x each retro_run lets exactly one frame of
// device time pass, whatever the frontend's real pace.
//
// A thread rather than a fiber: the machine keeps its hot state in a
// thread-local slot (device/running.h), which stays right on a thread of the
// show's own whichever thread the frontend calls from; the sanitizers and
// valgrind follow threads without being told of stack switches; and no library
// but the C++ one is needed. A turn costs two hand-overs, microseconds a frame.
//
// Savestates. The machine's shown time is a straight line of host time between
// the player's actions. A state is the shown time on that line (in sixteenths of
// a cycle, so that 1/16x is exact), the pace, the calendar clock and the keys
// kept; it is restored by a seek to the shown time, at a host time a frame on
// (less the part of a cycle that a slow pace leaves): the line is then the one
// the state was taken on, the machine stands where it stood, to the cycle, and
// every frame after is the same. Any shown time of the show is restored so: one
// less than a frame of its pace from power-on is not power-on (a speed change
// soon after the start leaves one, which L2 goes back to).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/host.h"
#include "device/player.h"

namespace libretro {

// One frame of device time (1/60 s in whole cycles, as the pacing's frames are)
// as host time at 1x: 133333 cycles of 125 ns.
inline constexpr std::uint64_t frame_cycles = dev::cost::cycles_per_second / 60;
inline constexpr std::int64_t ns_per_cycle = 1'000'000'000 / std::int64_t(dev::cost::cycles_per_second);
static_assert(1'000'000'000 % dev::cost::cycles_per_second == 0, "a cycle is a whole number of nanoseconds");
inline constexpr std::int64_t frame_ns = std::int64_t(frame_cycles) * ns_per_cycle;

// The paces the core plays at: 2 to the power `pace`, 1/16x to 64x, the steps
// of the player's speed ladder short of "as fast as possible" (which in a
// frontend is its fast-forward).
inline constexpr int slowest_pace = -4;
inline constexpr int fastest_pace = 6;
// The shown time is kept in sixteenths of a cycle: at 1/16x it moves one of
// them a 125 ns.
inline constexpr int sub_bits = 4;
static_assert(slowest_pace == -sub_bits, "the sixteenths hold the slowest pace exactly");

// The device time of the closing picture's key wait in the show with this
// calendar clock (the line fans' length depends on it): no shown time lies past
// it. One silent play of the show, a few milliseconds.
std::uint64_t show_length(std::int64_t calendar);

// What a savestate holds of the show.
struct show_state {
    bool begun = false;         // the first frame was played (else the show is as powered on)
    std::int64_t calendar = 0;  // the calendar clock at power-on, in seconds
    std::uint64_t shown16 = 0;  // the shown time, in sixteenths of a cycle
    int pace = 0;
    std::vector<std::uint8_t> keys;  // the keys kept, the next one getch takes first
    bool ended = false;              // the show took its final key...
    std::uint8_t end_key = 0;        // ...this one
};

class show_thread final : private dev::host {
public:
    // A show with this calendar clock and pace, not yet powered on: its thread
    // waits for the first frame.
    show_thread(std::int64_t calendar, int pace);
    // Ends the show where it stands and joins its thread.
    ~show_thread();
    show_thread(const show_thread&) = delete;
    show_thread& operator=(const show_thread&) = delete;

    // The first frame: powers the device on and plays it up to its first wait.
    void begin();
    bool begun() const { return begun_; }
    // Hands the show what the frontend saw (keys, the player's requests) at the
    // host time it stands at; no device time passes.
    void deliver(const dev::event_list& events);
    // One frame of host time.
    void advance();
    // Maps the show's scenes now, if they are not yet (a silent run of the whole
    // show, a few milliseconds), so that view() names them.
    void map_scenes();
    // Puts the show where `s` was, one of a show that had begun (the calendar
    // clock aside, which is this show's own: a state of another clock, or of a
    // show not yet begun, needs a show of its own).
    void restore(const show_state& s);

    // What the show stands at between frames.
    show_state state() const;
    const dev::player_view& view() const { return view_; }
    std::uint64_t shown_cycles() const { return shown16() >> 4; }
    std::int64_t calendar() const { return calendar_; }
    int pace() const;
    // The page last presented (nullptr before the first), and whether it
    // changed since the last call.
    const std::uint8_t* page() const { return page_; }
    bool take_page_change();
    // What the player did since the last call.
    std::vector<dev::report> take_reports();
    // The show returned from its final key wait (`result` is the key), or it
    // failed (`failure` says why; the frontend is told and the show stands).
    bool finished() const { return finished_; }
    bool ended() const { return ended_; }
    int result() const { return result_; }
    const std::string& failure() const { return failure_; }

private:
    // The host that the machine sees, on the show's thread.
    std::int64_t now_ns() override { return now_; }
    void present(const std::uint8_t* page) override;
    void wait(std::int64_t deadline_ns, const dev::player_view& now, dev::event_list& out) override;
    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
    void hear(const dev::report& r) override { reports_.push_back(r); }

    void play();
    void resume();
    void resume_if_due();
    void hand_back();
    std::uint64_t shown16() const;

    // Set by the frontend's thread while the show's waits, read by the show's:
    // the turn passes the memory with it.
    std::int64_t now_ = 0;
    dev::event_list inbox_;
    bool inbox_full_ = false;
    bool set_keys_ = false;
    std::vector<std::uint8_t> keys_to_set_;
    bool stop_ = false;
    bool map_wanted_ = false;

    // Set by the show's thread, read by the frontend's between turns.
    dev::player_view view_;
    std::int64_t deadline_ = -1;  // of the wait the show stands in; -1 for none
    const std::uint8_t* page_ = nullptr;
    bool page_changed_ = false;
    std::vector<dev::report> reports_;
    bool finished_ = false;
    bool ended_ = false;
    int result_ = 0;
    std::string failure_;

    std::int64_t calendar_;
    int start_pace_;
    bool begun_ = false;
    dev::player device_;

    std::mutex turn_mutex_;
    std::condition_variable turn_changed_;
    bool show_turn_ = false;
    std::thread thread_;
};

} // namespace libretro
