// The command line of koopwind: how the device is stood in for. Parsed into the
// session's config; a bad option is refused before anything is shown.
#pragma once

#include <string>

#include "host/linux/session.h"

namespace koopwind {

struct parsed_options {
    config cfg;
    bool help = false;     // --help or --version was asked: print `text` on stdout, exit 0
    std::string text;      // the help text, or the error with the usage line
    bool ok = true;        // false: print `text` on stderr and exit with exit_usage
};

parsed_options parse_options(int argc, const char* const* argv);

} // namespace koopwind
