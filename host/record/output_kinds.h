// The kinds of file the stand-in writes, chosen by the file name's extension: one
// table for --record, --screenshot and the names F9 and F12 make. A new format
// is one more row here and a writer that makes it (host/record/recorder.cpp).
#pragma once

#include <string>

namespace koopwind {

enum class output_kind { gif, mp4, webm, png };

// What a file is asked for as: a recording of the show or a still of the display.
enum class output_use { recording, screenshot };

struct output_format {
    const char* extension;  // with its dot, lower case
    output_kind kind;
    output_use use;
    const char* what;       // for messages: "a GIF recording"
};

inline constexpr output_format output_formats[] = {
    {".gif", output_kind::gif, output_use::recording, "a GIF recording"},
    {".mp4", output_kind::mp4, output_use::recording, "an MP4 video (H.264)"},
    {".webm", output_kind::webm, output_use::recording, "a WebM video (VP9)"},
    {".png", output_kind::png, output_use::screenshot, "a PNG screenshot"},
};

// The table's row for `kind`.
const output_format& format_of(output_kind kind);

// The extension a name gets for `use` when it has none: the table's first row
// for that use.
const output_format& default_format(output_use use);

// The format that `path` names for `use`. A name without an extension gets the
// default one added to `path`. Returns nullptr, with `problem` saying why, when
// the extension is one the use cannot write (out.png for a recording) or one
// that no row knows.
const output_format* output_format_for(std::string& path, output_use use, std::string& problem);

// The extensions a use can write, for messages: ".gif" or ".gif, .mp4".
std::string extensions_for(output_use use);

} // namespace koopwind
