// The player: the show played on the device (device/device.h) for a person
// watching through a host. It paces device time to the host's clock, presents
// the display, and does what the person asks beyond the device's own keys:
// pause, a frame step, a seek (the show played again from power-on, silently, up
// to the time sought), a change of speed; it maps the scenes, and keeps the
// recordings' clock and feeds the recordings. The device and the player are two
// objects: the device holds what the show touches, and tells the player when
// device time reaches the sync point the player set and when the show waits for
// a key (device_driver); the player owns the device, powers it on and runs the
// show on it.
//
// A host creates a player, starts it (player::start) and runs the show on it
// (player::run). One way in and one way out: the host hands the player what
// happened as events from its wait (device/events.h), and hears back what the
// player did as reports (device/reports.h). The host chooses every word.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/cost.h"
#include "device/device.h"
#include "device/host.h"
#include "device/program.h"
#include "device/reports.h"

namespace dev {

struct power_settings {
    std::int64_t calendar = 0;       // what time() reads at device time 0, in seconds
    pace speed = 1.0;                // device seconds a second of host time; empty: as fast as possible
    std::uint64_t start_cycles = 0;  // play silently to this device time first
    std::uint64_t until_cycles = 0;  // nonzero: the show ends at this device time
};

// Where the player starts and ends, from the command line or the page's address.
struct player_settings {
    power_settings power;      // pace and calendar clock (start and until are set here)
    double start_seconds = 0;  // begin at this device time...
    int start_scene = -1;      // ...or at this scene's start when >= 0
    double until_seconds = 0;  // > 0: end the show at this device time...
    int until_scene = -1;      // ...or at this scene's start when >= 0
    double loop_seconds = 0;   // > 0: the closing picture stands this long (or until a key), then the show plays again
};

// Something asked of the player that cannot be: an end that does not come after
// the start. Known only once the scenes are mapped for the calendar clock.
struct player_error {
    std::uint64_t start_cycles;
    std::uint64_t until_cycles;
};

// A recording as the player feeds it: the display at each of the recording's
// own boundaries of the recordings' clock (device time as it was played, which
// runs on across a seek, so that a recording goes on with what is shown).
class frame_sink {
public:
    virtual ~frame_sink() = default;
    // The display as it stood at `at_cycles`; it stands so until the next call.
    // Calls come in order of time.
    virtual void add(const std::uint8_t* page, std::uint64_t at_cycles) = 0;
};

// Sample boundaries: boundary n of a recording taking `rate` samples a second is
// the first device cycle at or after n / rate seconds, so that a rate that does
// not divide the device's cycles a second (60 does not) keeps no drift.
std::uint64_t boundary(std::uint64_t n, unsigned rate);
// The first boundary of `rate` after `after_cycles`.
std::uint64_t boundary_after(std::uint64_t after_cycles, unsigned rate);

// One step along the player's speed ladder: half or double, from 1/16x up to 64x,
// then as fast as possible, and back from there to the speed before it
// (`before_max`). Returns false when there is no further step that way.
enum class pace_change { slower, faster };
bool change_pace(pace_change how, pace& speed, double& before_max);

struct pacing_figures {
    std::uint64_t frames = 0;     // pages presented
    std::int64_t max_lag_ns = 0;  // how late the host was at worst for a deadline
    std::int64_t wall_start_ns = 0;
    std::uint64_t loops = 0;      // times the show played again from the start (a loop)
};

class player : private device_driver {
public:
    player() = default;
    player(const player&) = delete;
    player& operator=(const player&) = delete;

    // Powers the device on (device::power_on) with the calendar clock of
    // `settings`, no recording running, and the pacing as asked. With a host, the
    // display is presented and paced through it; with none (nullptr), the show
    // runs as fast as it can, shows nothing, and the final key wait can only end
    // on a key already in the buffer.
    void power_on(host* h, const power_settings& settings);
    // Detaches the host: nothing is presented or waited for after this.
    void power_off();

    // Powers on with host `h`, set to play silently to the start first. The
    // scenes of `show` are mapped for the calendar clock with one silent run on a
    // device of its own: now when the start or the end needs them (`beside`
    // then hears of the run's calls, as with map_scenes_now), else when the
    // player first does (a seek, a notice that names a scene), so that nothing
    // waits for it before the first frame. Throws player_error when the end would
    // not come after the start.
    void start(host* h, const player_settings& settings, const show_program& show, call_watcher* beside = nullptr);
    // Maps the scenes now if they are not yet mapped (a host that shows them, in
    // its status line, asks once it has shown its first frame). `beside`, when
    // given, hears of the silent run's calls of the device's services and its
    // picture copies as it goes: a host that must not hold its platform for the
    // whole run (the page, the browser's event loop) gives it a turn between them.
    void map_scenes_now(call_watcher* beside = nullptr) const;
    bool scenes_mapped() const { return mapped; }
    // Plays the show on the started device, again from power-on whenever a seek
    // goes back, and returns what its main returned. show_ended and no_key_error
    // pass out.
    int run(const show_program& show);

    // The device the show plays on: its keys for a key pressed before the show,
    // its device time, its display memory.
    dev::device& device() { return unit; }
    const dev::device& device() const { return unit; }

    // Presents the display now if it changed since the last frame, whatever the
    // time. Called by the host when the show has ended, so that the last frame is
    // shown.
    void present_now();
    // The page last presented (display memory as shown when nothing was yet).
    const std::uint8_t* presented() const;

    // Recordings. `record` begins one at the shown time with the display as
    // shown; the player then gives it the display at each boundary of `rate` a
    // second. `stop_recording` ends it and returns its end on the recordings'
    // clock: the shown time, never before what it was last given.
    void record(frame_sink* sink, unsigned rate);
    std::uint64_t stop_recording(frame_sink* sink);
    // The recordings' clock now: where a recording begun now begins (the shown
    // time as it was played).
    std::uint64_t recording_now() const;

    // The player as it stands (for the host's words: its state, pace, scenes,
    // key wait), the shown time now, and the figures of the pacing.
    player_view view() const;
    std::uint64_t shown_cycles() const;
    const pacing_figures& figures() const { return pacing.figures; }

    // The scenes as mapped by start for its calendar clock (the line fans'
    // length, and so every time after them, depends on it).
    int scene_count() const;
    const scene& scene_at(int i) const;
    int scene_index(const char* name) const;
    int scene_of(std::uint64_t cycles) const;
    // The closing picture's key wait: the whole show's length.
    std::uint64_t closing_cycles() const
    {
        map_scenes_now();
        return closing;
    }
    // Where a request of the player moves the shown time from `from`.
    std::uint64_t player_target(request r, std::uint64_t from) const;

private:
    struct replay {
        std::uint64_t target;
    };
    struct track {
        frame_sink* sink;
        unsigned rate;
        std::uint64_t next;     // the next boundary to give it
        std::uint64_t last_at;  // the time of what it was last given
        bool started;           // given its first display
    };

    // What the device tells its driver.
    void sync() override;
    void wait_for_key() override;

    void pacing_start();
    void map_scenes(const player_settings& settings, const show_program& show, call_watcher* beside = nullptr) const;

    std::uint64_t shown_at(std::int64_t now) const;
    void rebase_at(std::uint64_t at);
    void hear(const report& r);
    std::uint64_t rec_clock(std::uint64_t at) const;
    bool records_from_landing() const;
    void take_sample();
    std::uint64_t next_sync_point() const;
    void land(std::uint64_t at);
    void present_if_changed();
    void toggle_pause();
    void step_frame();
    void play_again();
    void change_speed(pace_change how);
    void seek(std::uint64_t target, request how, report::kind told);
    void take(const event_list& events);
    bool paused() const;
    void wait_once(std::int64_t deadline);
    std::int64_t deadline_for(std::uint64_t at) const;
    void keep_pace(std::uint64_t at);
    [[noreturn]] void end_at_until();
    bool held_by_pause() const;

    dev::device unit;  // the device the show plays on
    host* out = nullptr;
    power_settings powered;  // as the device was last powered on

    struct pacing_part {
        pace_state state = pace_state::playing;
        pace_state after_seek = pace_state::playing;  // what a seek lands in: playing or paused
        pace speed = 1.0;
        double speed_before_max = 1.0;
        std::uint64_t held = 0;         // the shown time while paused or stepping
        std::uint64_t step_target = 0;  // stepping: up to here
        std::uint64_t seek_target = 0;  // seeking: up to here
        bool fresh = false;             // nothing shown since power-on
        bool replays_allowed = false;
        bool in_key_wait = false;
        std::int64_t origin_ns = 0;     // host time at which the shown time was origin_cycles
        std::uint64_t origin_cycles = 0;
        std::int64_t last_frame_ns = 0;
        std::uint64_t shown_before_wait = 0;  // the shown time as the last host wait began
        pacing_figures figures;
    } pacing;

    // What was last presented, and the recordings with their clock: rec_base at
    // device time run_start, running with device time from there. A seek sets both
    // anew.
    struct sink_part {
        std::uint8_t last[page_bytes] = {};
        bool have_last = false;
        bool redraw_wanted = false;
        std::uint64_t rec_base = 0, run_start = 0;
        std::uint64_t rec_after_seek = 0;  // where the clock goes on after the seek under way
        std::vector<track> tracks;
    } sink;

    // The scenes, mapped once (player::start, map_scenes_now): mutable, as
    // asking for them maps them.
    mutable std::vector<scene> scenes;
    mutable std::uint64_t closing = 0;
    mutable bool mapped = false;
    player_settings mapped_for;         // what they are (to be) mapped for
    const show_program* program = nullptr;
    event_list events;  // what the last wait saw
};

} // namespace dev
