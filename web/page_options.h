// The page's options, read from its address (?speed=2&clock=1000&colors=mono):
// the query turned into the command line's arguments (--speed=2 --clock=1000
// --colors=mono) and parsed by the program's own parser (player/options.h),
// which takes from the page only the options that mean something in a
// browser. A bad one is refused with a message that the page shows instead of
// playing.
#pragma once

#include <string>
#include <vector>

#include "player/options.h"

namespace web {

// The options as the page uses them; a screenshot's scale is 0 when none is
// given: the page then takes the scale shown on screen.
using page_options = player::options;

struct parsed_page_options {
    page_options opts;
    bool ok = true;
    std::string problem;  // when not ok: what is wrong, in one sentence
};

// The query part of the page's address, with or without its leading '?', as
// the command line's arguments: each name=value, percent-decoded ('+' is a
// space, as a browser encodes a form), is --name=value; a name without '=' has
// the empty value, and empty parts are skipped.
std::vector<std::string> query_arguments(const std::string& query);

// Parses the query as the program parses its arguments.
parsed_page_options parse_page_options(const std::string& query);

// What the page takes, for the message under a refusal.
std::string page_usage();

} // namespace web
