// The show's trace as a file: one JSON object a line (JSON Lines), one line a
// call, in the order the calls began. Written by --trace, read by people and by
// scripts (docs/study.md gives the fields).
#pragma once

#include <cstdint>
#include <string>

#include "device/trace.h"

namespace koopwind {

// Writes the calls of `t` up to call `last` (all of them: -1 for none, the whole
// trace when last is at its end) to `path`, under the rules of host/record/output_file.h.
// Returns the name written; throws host_error when it cannot be written.
std::string write_trace(const std::string& path, const dev::trace& t, long last);

// One call as its line of the file, without the line break.
std::string trace_line(const dev::trace& t, std::size_t i);

} // namespace koopwind
