// What koopwind says on stderr.
#pragma once

#include <string>

#include "player/words.h"

namespace koopwind {

using player::printable;

// "koopwind: " and the printable `what`, on a line of stderr.
void say(const std::string& what);

} // namespace koopwind
