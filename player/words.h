// The player's words, the same in every host: device times and speeds as the
// person reads them, the names of keys, the notices that confirm what the player
// did (from the machine's reports) and the status line of the help. The machine
// says what happened as data; these say it to the person.
#pragma once

#include <cstdint>
#include <string>

#include "device/program.h"
#include "device/reports.h"

namespace player {

// `text` as it can be shown on a terminal or a page: control characters (other
// than the line breaks of a message), DEL, the C1 controls and bytes that are not
// UTF-8 appear as \xNN, so that a file name or an option cannot send escape codes
// to the terminal it is reported on, nor cut the page's message short (a NUL).
// Valid UTF-8 stays as it is.
std::string printable(const std::string& text);

// The length of the well-formed UTF-8 character at `s[i]` that is no C1
// control, or 0.
std::size_t utf8_length(const std::string& s, std::size_t i);

// Device time as the player shows it: "1:05.3", or with `fraction_digits` 2
// "1:05.32" (a frame is 1/60 s, so that each step of one shows).
std::string format_time(std::uint64_t cycles, int fraction_digits = 1);
// A pace: "1x", "2x", "0.5x", "1/16x", "as fast as possible".
std::string format_speed(const dev::pace& speed);

// A key's character code as the person names it: "Enter", "Esc", "Backspace",
// "Tab", "Delete", "Space", "Ctrl+A", "'q'", or "code 200".
std::string key_name(int code);

// The notice that confirms a report: "paused at 0:42.5  honeycomb (F5 plays on,
// F6 a frame)", "speed 2x", "scene: 1:02.0  wave".
std::string notice(const dev::report& r);

// The line that the help and the status show:
// "scene: honeycomb  0:42.5 / 1:36.1  1x  paused", at host time `now_ns`.
std::string status_line(const dev::player_view& v, std::int64_t now_ns);

// The time always in view (the terminal's status line, the window's bar):
// "0:42.5 / 1:36.3  honeycomb  1x", "  paused" after it while paused; the
// time alone until the scenes are mapped.
std::string time_line(const dev::player_view& v, std::int64_t now_ns);

// A scene as the status line names it: "closing picture" for closing, "line
// fans" for fans; the others as they are.
std::string scene_title(const std::string& name);

// The scenes' names, for messages: "title, credits, ...".
std::string scene_names(const dev::show_program& show);
// The index of the scene of that name in the show's table, or -1.
int scene_index(const dev::show_program& show, const std::string& name);

// A device time as the person writes it, on the command line or in the page's
// address: seconds (65, 65.5) or minutes and seconds (1:05, 1:05.5). Returns
// false for anything else.
bool parse_device_time(const std::string& s, double& seconds);
// What is wrong with `value` given to `option` ("--start", or the page's
// "start"), naming the scenes too when the option takes one.
std::string device_time_problem(const char* option, const std::string& value, const dev::show_program* scenes);

} // namespace player
