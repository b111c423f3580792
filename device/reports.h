// One way out: what the player tells its host, as data. The host chooses the
// words (player/words.h gives every host the same ones) and where they show.
#pragma once

#include <cstdint>
#include <optional>

#include "device/events.h"

namespace dev {

// The pace of the show: device seconds a second of host time, or, when empty, as
// fast as the host can, never waiting.
using pace = std::optional<double>;

// What the player did when asked (or saw happen).
struct report {
    enum class kind : std::uint8_t {
        paused,           // held at `at`
        playing,          // goes on at `speed`
        frame,            // stepped one frame, to `at`
        speed,            // the pace is now `speed`
        fastest_already,  // asked for faster at the fastest
        slowest_already,  // asked for slower at the slowest (`speed`)
        seek,             // `how` moved the shown time to `at`, in scene `scene`
        sought,           // the shown time was set to `at` (a seek_to event), in scene `scene`
        key_kept,         // `key` was kept in the key buffer for the final key wait
        again,            // the closing picture stood its time (or a key came): play `plays` begins
    };
    explicit report(kind k) : what(k) {}

    kind what;
    request how = request::pause;  // for seek: which request moved it
    std::uint64_t at = 0;          // device time, in cycles
    const char* scene = "";        // the scene on view at `at` (paused, seek)
    pace speed;
    std::uint8_t key = 0;
    std::uint64_t plays = 0;  // again: the plays of the show so far, this one counted
};

// How the pacing stands.
enum class pace_state : std::uint8_t {
    playing,
    paused,    // device time held; the person sees `held`
    stepping,  // paused, running the show up to one frame further
    seeking,   // playing the show silently up to the time sought
};

// A scene: a step of the timeline that starts something new, and the device time
// at which the first thing of it is shown.
struct scene {
    const char* name;
    std::uint64_t at_cycles;
};

// The player as it stands, handed to the host with every wait, so that the host
// can word its status line and its help without asking the player again. The
// shown time is a function of host time: `shown_at` gives it for any moment of
// the wait.
struct player_view {
    pace_state state = pace_state::playing;
    pace speed = 1.0;
    std::uint64_t device_cycles = 0;   // device time as far as the show has run
    std::uint64_t held_cycles = 0;     // the shown time while paused or stepping
    std::uint64_t seek_target = 0;     // the shown time while seeking
    std::int64_t origin_ns = 0;        // host time at which the shown time was origin_cycles
    std::uint64_t origin_cycles = 0;
    std::uint64_t closing_cycles = 0;  // the closing picture's key wait: the show's length
    const scene* scenes = nullptr;     // in timeline order
    int scene_count = 0;
    bool key_wait = false;             // the show waits in its final key wait
    int key_room = 0;                  // how many more keys the key buffer takes

    bool paused() const { return state == pace_state::paused || state == pace_state::stepping; }
    std::uint64_t shown_at(std::int64_t now_ns) const;
    // The index of the scene on view at device time `cycles`.
    int scene_of(std::uint64_t cycles) const;
};

} // namespace dev
