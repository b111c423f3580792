/*
 * Writes each message to stderr as one prefixed line, passing it through printable() first.
 */
#include "host/common/messages.h"

#include <cstdio>

namespace koopwind {

void say(const std::string& what) { std::fprintf(stderr, "koopwind: %s\n", printable(what).c_str()); }

} // namespace koopwind
