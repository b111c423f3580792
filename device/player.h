// The player: what the person watching can do with the show beyond the device's
// own keys: pause, step a frame, seek by seconds or by scene, restart, change the
// speed. The same for every host: a host only turns its keys into requests
// (device/host.h) and shows the notices and the help that the player gives.
//
// The show is deterministic for a given calendar clock, and the whole show runs
// in milliseconds without a host. So the player maps the scenes' device times with
// one silent run at the start, and a seek to any device time is the show played
// again from power-on with the same clock, silently and as fast as possible, up
// to that time; from there it goes on at the chosen pace. Keys buffered for the
// show survive a seek. A running recording goes on with what is shown: it holds
// the display up to the seek and shows the display sought to after it, on a clock
// of device time as it was played (recording_cycles() of device/pacing.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "device/host.h"
#include "device/pacing.h"

namespace dev {

// A scene: a step of the timeline that starts something new, and the device time
// at which the first thing of it is shown.
struct scene {
    const char* name;
    std::uint64_t at_cycles;
};

// The scenes in timeline order, as mapped by player_start for its calendar clock
// (the line fans' length, and so every time after them, depends on it).
int scene_count();
const scene& scene_at(int i);
// The index of the scene of that name, or -1. Names: title, credits, flash, fans,
// honeycomb, wave, maze, ones, photo, closing.
int scene_index(const std::string& name);
// The names, for messages: "title, credits, ...".
std::string scene_names();
// The scene that is on at device time `cycles`.
int scene_of(std::uint64_t cycles);
// The device time of the closing picture's key wait: the whole show's length.
std::uint64_t show_cycles();

// Where the player starts and ends, from the command line or the page's address.
struct player_settings {
    power_settings power;      // speed, calendar clock (start and until set here)
    double start_seconds = 0;  // begin at this device time...
    int start_scene = -1;      // ...or at this scene's start when >= 0
    double until_seconds = 0;  // > 0: end the show at this device time...
    int until_scene = -1;      // ...or at this scene's start when >= 0
};

// Something asked of the player that cannot be (an end before the start).
struct player_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Maps the scenes with one silent run of `show_main`, then powers the device on
// with host `h` (device/pacing.h), set to play silently to the start first.
// Throws player_error when --until would not come after the start.
void player_start(host* h, const player_settings& settings, int (*show_main)());

// Plays `show_main` on the started device, again from power-on whenever a seek
// goes back, and returns what it returned. show_ended and no_key_error pass out.
int player_run(int (*show_main)());

// Where a request moves the device time from `from` (used by the pacing).
std::uint64_t player_target(request r, std::uint64_t from);

// One step along the speed ladder: half or double, from 1/16x up to 64x, then as
// fast as possible. Returns false when there is no further step that way.
bool player_speed_step(bool faster, double& speed, bool& max, double& speed_before_max);

// A device time as the person writes it, on the command line or in the page's
// address: seconds (65, 65.5) or minutes and seconds (1:05, 1:05.5). Returns
// false for anything else.
bool parse_device_time(const std::string& s, double& seconds);
// What is wrong with `value` given to `option` ("--start", or the page's
// "start"), naming the scenes too when the option takes one.
std::string device_time_problem(const char* option, const std::string& value, bool scenes);

// Device time as the player shows it: "1:05.3", or with `fraction_digits` 2
// "1:05.32" (a frame is 1/60 s, so that each step of one shows).
std::string format_time(std::uint64_t cycles, int fraction_digits = 1);
// A speed: "1x", "2x", "0.5x", "as fast as possible".
std::string format_speed(double speed, bool max);

// The line that the help and status show: "honeycomb  0:42.5 / 1:36.1  1x  paused".
std::string player_status();

// The keys that have no character code, as every host names them.
enum class named_key { none, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, left, right, up, down, home, end, page_up, page_down, insert };

// What a key without a character code does: a request for the pacing (device/
// host.h), or something that the host does itself (help, screenshot, recording,
// fullscreen, quit). Keys that produce characters never come here: they reach
// the show.
enum class player_action { none, request, help, screenshot, record, fullscreen, quit };
struct player_binding {
    player_action action = player_action::none;
    request r = request::pause;  // for player_action::request
};

// The bindings, one table for the window, the terminal and the page.
player_binding binding_of(named_key k);

// The player's keys, the same in every host, for its help and --help.
struct player_key {
    const char* keys;
    const char* what;
};
extern const player_key player_keys[];
extern const int player_key_count;
// The few keys that a newcomer needs first, for a line where the show starts:
// "F1 keys  F5 pause  Left/Right seek  F10 quit".
extern const char* const player_hint;

} // namespace dev
