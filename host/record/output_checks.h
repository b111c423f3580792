// The output files a run is asked for, checked here alone for every option that
// names one (--record, --screenshot, --trace, and what F9 records), so that a
// typo in a name costs nothing: the names as the options are parsed, whether
// each file can be written before anything is shown.
#pragma once

#include <string>

#include "host/record/output_kinds.h"

namespace koopwind {

// The files the command line names, and the kind F9 records.
struct asked_outputs {
    std::string record;      // --record FILE, empty for none
    std::string screenshot;  // --screenshot FILE.png
    std::string trace;       // --trace FILE.jsonl
    output_kind f9 = output_kind::gif;
};

// Called by the parser of the options: a recording's or a screenshot's name
// without an extension gets its use's first (show becomes show.gif); one whose
// extension is another use's or no kind's is refused. Returns why, or empty.
std::string complete_output_names(std::string& record, std::string& screenshot);

// Called before the show starts: no two options name the same file, each file
// can be written (nothing that stays is created) and this build can write the
// recording's kind and F9's. Throws host_error saying what is wrong with which.
void check_outputs(const asked_outputs& asked);

// That `path` can be written by the rules of output files (output_file.h): a
// temporary file is made beside it and removed again. Throws host_error.
void check_writable(const std::string& path);

} // namespace koopwind
