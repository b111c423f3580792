// The show's trace as a file, written by --trace in one of two formats, chosen
// by the name:
// - FILE.json: the Trace Event Format, which Perfetto's UI, chrome://tracing and
//   speedscope open: one complete event a call, nested by time, with the
//   timeline's steps as a track of their own;
// - FILE.jsonl: one JSON object a line, one line a call, for scripts.
// Either is gzip-compressed when the name ends in .gz (FILE.json.gz). docs/trace.md
// gives the fields.
#pragma once

#include <cstdint>
#include <string>

#include "device/trace.h"

namespace koopwind {

// The formats, by the name's ending.
enum class trace_format { events, lines };
struct trace_kind {
    trace_format format;
    bool gzip;
};
// The kind a name asks for; false for a name that ends otherwise.
bool trace_kind_of(const std::string& path, trace_kind& kind);
// Throws host_error, saying what the names are, for a name that asks for no kind.
void check_trace_name(const std::string& path);

// Writes the calls of `t` up to call `last` (all of them: -1 for none, the whole
// trace when last is at its end) to `path`, under the rules of host/record/output_file.h.
// `clock` is the calendar clock the show was traced for, said in the file.
// Returns the name written; throws output_error when it cannot be written.
std::string write_trace(const std::string& path, const dev::trace& t, long last, std::int64_t clock);

} // namespace koopwind
