// The terminal's keys: the bytes a terminal sends, turned into character codes
// for the show and the player's keys (player/keys.h). A pure state machine, so
// that every sequence can be tested as a table and fuzzed.
//
// Keys without a character code arrive as escape sequences: CSI (Esc [ ...),
// SS3 (Esc O ...) and the Linux console's Esc [ [ A to E for F1 to F5, with
// xterm's modifier parameter (Esc [ 1 ; 5 C is Ctrl+Right). A sequence may be
// split across reads. A sequence that names no key the player knows (a mouse
// report the presenter did not ask for, a focus event, Shift+Tab) is dropped,
// never delivered as Esc; SGR mouse reports come as such. An Esc
// with nothing after it is the Esc key: it reaches the show as 27 once the short
// wait that terminal programs use has passed with no byte after it. An Esc and
// any other byte is Alt and that key, both for the show: the keyboard sends no
// control strings, so Esc P, Esc ], Esc X, Esc _ and Esc ^ are Alt+Shift+P,
// Alt+], ..., never the start of a DCS, OSC, SOS, APC or PM string.
//
// The terminal's answers to the presenter's queries (host/terminal/terminal_graphics.h)
// come the same way and are never keys. Primary Device Attributes, the sizes of
// CSI 14 t and CSI 16 t and XTSMGRAPHICS are CSI sequences that no key sends
// (a private marker, or the final t), told by their shape whenever they come;
// the kitty graphics reply is an APC string, Esc _ G ... Esc \, taken as one only
// while replies are expected. While they are (expect_replies(), from the queries
// until the last answer, Primary Device Attributes, has come or the presenter
// gives up on it), an unfinished sequence waits for its rest however long it
// takes, so that an answer split by a slow link, even right after its Esc, never
// falls apart into keys; a lone Esc waits with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/keys.h"

namespace koopwind {

using player::named_key;

// A mouse report in xterm's SGR form (CSI < b ; x ; y M, or m when a button is
// let go), which the terminal sends while the presenter asks for them: a press
// or a drag on the seek bar seeks.
struct terminal_mouse {
    int button = -1;   // -1: no report; 0 the left button, 1 the middle, 2 the right, 64 and 65 the wheel
    bool down = false; // pressed, or moved with it held; false: let go
    bool drag = false; // moved with the button held
    int col = 0, row = 0;  // the cell, counted from 0

    bool operator==(const terminal_mouse&) const = default;
};

struct terminal_key {
    named_key key = named_key::none;  // none: a character code for the show (or a mouse report)
    std::uint8_t code = 0;            // the character code
    int modifiers = 0;                // xterm's: 1 Shift, 2 Alt, 4 Ctrl
    terminal_mouse mouse;             // a mouse report, when its button is not -1

    bool operator==(const terminal_key&) const = default;
};

// What the terminal said of itself.
struct terminal_replies {
    bool kitty_graphics = false;  // the kitty graphics query was answered OK
    bool attributes = false;      // Primary Device Attributes came (the last answer asked for)
    bool sixel = false;           // ...and named attribute 4: sixel graphics
    int area_w = 0, area_h = 0;   // CSI 14 t: the text area in pixels
    int cell_w = 0, cell_h = 0;   // CSI 16 t: a cell in pixels
    int sixel_w = 0, sixel_h = 0; // XTSMGRAPHICS: the largest sixel picture the terminal takes

    bool operator==(const terminal_replies&) const = default;
};

// The image id of the kitty graphics query and the first of the pictures sent
// after it (one a cell row of the picture).
inline constexpr int kitty_image_id = 1787;

// How long an Esc waits for the rest of a sequence before it counts as the key.
inline constexpr std::int64_t lone_escape_ns = 50'000'000;

class terminal_keys {
public:
    // Takes the next bytes read; appends the keys they complete to `out`.
    void feed(const std::uint8_t* bytes, std::size_t n, std::vector<terminal_key>& out);

    // Whether bytes of an unfinished sequence wait for a timeout: the caller
    // waits at most lone_escape_ns for more, and calls timeout() when none came.
    // Never while replies are expected: the rest is then waited for as long as
    // it takes.
    bool waiting() const { return state != ground && !replies_due; }

    // No byte came in time: a lone Esc is the Esc key, Esc _ is Alt+_; the rest
    // of an unfinished sequence is dropped. Nothing while replies are expected.
    void timeout(std::vector<terminal_key>& out);

    // The presenter asked the terminal (on), or gives up waiting for its
    // answers (off). The last answer, Primary Device Attributes, turns it off.
    void expect_replies(bool on) { replies_due = on; }
    bool expecting_replies() const { return replies_due; }

    const terminal_replies& replies() const { return seen; }

private:
    enum phase { ground, escape, csi, ss3, linux_fn, apc_start, control_string, string_escape };
    void finish_csi(std::uint8_t final, std::vector<terminal_key>& out);
    void finish_string();
    void byte(std::uint8_t b, std::vector<terminal_key>& out);

    phase state = ground;
    static constexpr int max_params = 4;
    int params[max_params] = {};
    int param_count = 0;
    bool odd = false;  // a private marker or intermediate byte: no key of ours
    std::uint8_t marker = 0;     // the private marker of the sequence (DA1's '?')
    bool attribute4 = false;     // a parameter after the first was 4
    std::string text;            // the first bytes of the kitty reply's APC string
    bool replies_due = false;
    terminal_replies seen;
};

} // namespace koopwind
