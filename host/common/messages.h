// What koopwind says on stderr.
#pragma once

#include <string>

namespace koopwind {

// `text` as it can be shown on a terminal: control characters (other than the
// line breaks of a message), DEL, the C1 controls and bytes that are not UTF-8
// appear as \xNN, so that a file name or an option cannot send escape codes to
// the terminal it is reported on. Valid UTF-8 stays as it is.
std::string printable(const std::string& text);

// "koopwind: " and the printable `what`, on a line of stderr.
void say(const std::string& what);

} // namespace koopwind
