/*
 * Turns the names given on the command line into usable outputs in two passes:
 * complete_output_names edits the strings in place and returns a refusal as text, then
 * check_outputs compares and probes the files, where a refusal is a thrown host_error.
 */
#include "host/record/output_checks.h"

#include "host/common/errors.h"
#include "host/record/output_file.h"
#include "host/record/recorder.h"
#include "host/record/trace_file.h"

namespace koopwind {

std::string complete_output_names(std::string& record, std::string& screenshot)
{
    std::string problem;
    if (!record.empty())
        output_format_for(record, output_use::recording, problem);
    // Skipped once the recording's name is refused, so the first problem is the one returned.
    if (problem.empty() && !screenshot.empty())
        output_format_for(screenshot, output_use::screenshot, problem);
    return problem;
}

void check_writable(const std::string& path)
{
    // Opening does the whole check; without commit() a file already under `path` stays untouched.
    output_file probe(path);  // removed again when it goes out of scope
}

void check_outputs(const asked_outputs& asked)
{
    const std::string &record = asked.record, &screenshot = asked.screenshot, &trace = asked.trace;
    // Both must be non-empty, since same_file finds two empty names equal.
    if (!screenshot.empty() && !record.empty() && same_file(screenshot, record))
        throw host_error("--record and --screenshot name the same file, " + record + "; each needs its own");
    if (!screenshot.empty())
        check_writable(screenshot);
    if (!record.empty()) {
        check_writable(record);
        recording_kind(record);
    }
    if (!trace.empty()) {
        if ((!record.empty() && same_file(trace, record)) || (!screenshot.empty() && same_file(trace, screenshot)))
            throw host_error("--trace names the same file as --record or --screenshot, " + trace +
                             "; each needs its own");
        check_writable(trace);
        check_trace_name(trace);
    }
    // Runs even when no file was named; `+ 1` skips the extension's dot.
    check_can_record(asked.f9, std::string("with F9 (--f9-format ") + (format_of(asked.f9).extension + 1) + ")");
}

} // namespace koopwind
