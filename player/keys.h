// The player's keys, one table for every host: what a key without a character
// code does, and how the help lists the keys. A host only turns its own key
// codes into `named_key`s (the window's SDL keys, the terminal's escape
// sequences, the browser's key names); every key that produces a character goes
// to the show instead, as on the device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/events.h"

namespace player {

// The keys that have no character code, as every host names them.
enum class named_key { none, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, left, right, up, down, home, end, page_up, page_down, insert };
inline constexpr int named_key_count = int(named_key::insert) + 1;

// The event a key stands for, with Shift held or not: a request for the
// player, one of the host's own actions (help, screenshot, recording,
// fullscreen) or the end of the show (quit); none for a key that does nothing.
// Shift changes only F6 (a frame back); the others do with it what they do
// without.
std::optional<dev::event> event_for(named_key k, bool shift = false);

// What a host has beyond what every host has, for its help.
struct host_features {
    bool fullscreen = false;  // the window and the page
    bool recording = false;   // F9 records (the Linux host)
    bool exit_status = false; // quitting ends a process with a status (the Linux host)
    bool study = false;       // F2 opens the study of the show
    bool seek_bar = false;    // a seek bar that the mouse presses (the window and the terminal)
};

// The player's keys as the help lists them: the keys, then what they do.
struct key_line {
    std::string keys;
    std::string what;
};
std::vector<key_line> key_lines(const host_features& features);

// The few keys that a newcomer needs first, for a line where the show starts:
// "F1 keys  F5 pause  Left/Right seek  F10 quit".
extern const char* const hint;
// What the closing picture's key wait says where the person looks.
extern const char* const key_ends;

// What F2 says where there is no study of the show (the terminal).
extern const char* const study_elsewhere;

// The study's own keys (the window's; the page has buttons for them too), as
// the help lists them.
std::vector<key_line> study_key_lines();

// A named key's name as the help writes it: "F7", "PgUp", "Left".
const char* key_name_of(named_key k);

// The name of the key that asks for `e` ("F5" for a pause), for the notices.
std::string key_for(const dev::event& e);

} // namespace player
