// Recordings of the LCD at the device's pace: the one interface the session keeps
// its recordings behind (the GIF writer and the video writer implement it), and
// the table that picks one by the file's extension. The player gives each
// recording the display at its own boundaries of the recordings' clock
// (device/player.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/cost.h"
#include "device/lcd_image.h"
#include "device/player.h"
#include "device/video.h"
#include "host/record/output_file.h"
#include "host/record/output_kinds.h"

namespace koopwind {

// How long a recording shows its last display, in device cycles: 3 seconds.
inline constexpr std::uint64_t final_hold_cycles = 3 * dev::cost::cycles_per_second;

class recorder : public dev::frame_sink {
public:
    // add(page, at_cycles), from frame_sink: the display as it stood at
    // `at_cycles`; it stands so until the next call. Calls come in order of time.

    // Ends the recording with the display `page` as it stands at `end_cycles`, held
    // for final_hold_cycles; closes the file and puts it in place by `rule`. Throws
    // host_error when the file cannot be finished, and then leaves nothing under
    // its name.
    virtual void finish(const std::uint8_t* page, std::uint64_t end_cycles,
                        on_existing rule = on_existing::replace) = 0;

    // Whether a write failed: the error was thrown then, and nothing is kept.
    virtual bool failed() const = 0;

    // Where the recording goes.
    virtual const std::string& path() const = 0;
};

// What a new recording is made with.
struct recording_settings {
    int scale = 0;  // pixels of the file a pixel of LCD; 0: the kind's default
    dev::lcd_palette colours;
    std::uint64_t start_cycles = 0;  // the device time at which the recording begins
};

// The recorder for a file of `kind` (a recording kind of host/record/output_kinds.h),
// with the samples a second it wants. Throws host_error when the file cannot be
// written or this build cannot write that kind.
struct made_recorder {
    std::unique_ptr<recorder> rec;
    unsigned rate;
};
made_recorder make_recorder(output_kind kind, const std::string& path, const recording_settings& settings);

// The recording kind that `path` names by its extension. Throws host_error
// saying which extensions there are, or that this build cannot write that kind.
output_kind recording_kind(const std::string& path);

// Whether this program can write recordings of `kind`. A video needs the video
// module and FFmpeg's libraries: asking about a video opens them (once), and
// nothing else does.
bool can_write(output_kind kind);

// Throws host_error when this build cannot write recordings of `kind`, naming
// `what` (the file, or the key that would record).
void check_can_record(output_kind kind, const std::string& what);

// The pixels of the file a pixel of LCD when none is asked for.
int default_record_scale(output_kind kind);

} // namespace koopwind
