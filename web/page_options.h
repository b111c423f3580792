// The page's options, read from its address (?speed=2&clock=1000&colors=mono):
// the command line's names and checks, for the options that mean something in a
// browser. A bad one is refused with a message that the page shows instead of
// playing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/lcd_image.h"

namespace web {

struct page_options {
    double speed = 1.0;                 // device seconds per real second
    bool speed_max = false;             // as fast as the browser can
    std::optional<std::int64_t> clock;  // the calendar clock at start, in seconds
    std::optional<std::uint8_t> key;    // a key pressed at the start
    dev::colour_scheme colours = dev::colour_scheme::lcd;
    int scale = 0;                      // screen pixels a pixel of LCD; 0 fits the page
    int record_scale = 1;               // pixels of a screenshot a pixel of LCD
    double start_seconds = 0;           // begin at this device time...
    int start_scene = -1;               // ...or at this scene (dev::scene_index) when >= 0
    double until_seconds = 0;           // > 0: end the show at this device time
    std::string start, until;           // as given, for messages
};

struct parsed_page_options {
    page_options opts;
    bool ok = true;
    std::string problem;  // when not ok: what is wrong, in one sentence
};

// Parses the query part of the page's address, with or without its leading '?'.
// Names and values are percent-decoded ('+' is a space), as a browser encodes a
// form. Every name must be one of the page's and appear once.
parsed_page_options parse_page_options(const std::string& query);

// What the page takes, for the message under a refusal.
extern const char* const page_usage;

} // namespace web
