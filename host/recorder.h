// Recordings of the LCD at the device's pace: the one interface the session keeps
// its recordings behind (the GIF writer and the video writer implement it), the
// table that picks one by the file's extension, and the sample grid that gives
// each recording the display at its own boundaries of device time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/cost.h"
#include "device/lcd_image.h"
#include "device/video.h"
#include "host/output_file.h"
#include "host/output_kinds.h"

namespace dev {

// How long a recording shows its last display, in device cycles: 3 seconds.
inline constexpr std::uint64_t final_hold_cycles = 3 * cost::cycles_per_second;

class recorder {
public:
    virtual ~recorder() = default;

    // The display as it stood at device time `at_cycles`; it stands so until the
    // next call. Calls come in order of device time.
    virtual void add(const std::uint8_t* page, std::uint64_t at_cycles) = 0;

    // Ends the recording with the display `page` as it stands at `end_cycles`, held
    // for final_hold_cycles; closes the file and puts it in place by `rule`. Throws
    // device_error when the file cannot be finished, and then leaves nothing under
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
    lcd_palette colours;
    std::uint64_t start_cycles = 0;  // the device time at which the recording begins
};

// Sample boundaries: boundary n of a recording taking `rate` samples a second
// is the first device cycle at or after n / rate seconds, so that a rate that
// does not divide the device's cycles a second (60 does not) keeps no drift.
std::uint64_t boundary(std::uint64_t n, unsigned rate);
// The first boundary of `rate` after device time `after_cycles`.
std::uint64_t boundary_after(std::uint64_t after_cycles, unsigned rate);

// The recorder for a file of `kind` (a recording kind of host/output_kinds.h),
// with the samples a second it wants. Throws device_error when the file cannot be
// written or this build cannot write that kind.
struct made_recorder {
    std::unique_ptr<recorder> rec;
    unsigned rate;
};
made_recorder make_recorder(output_kind kind, const std::string& path, const recording_settings& settings);

// The recording kind that `path` names by its extension. Throws device_error
// saying which extensions there are, or that this build cannot write that kind.
output_kind recording_kind(const std::string& path);

// Whether this build can write recordings of `kind` (a video needs FFmpeg's
// libraries).
bool can_write(output_kind kind);

// Throws device_error when this build cannot write recordings of `kind`, naming
// `what` (the file, or the key that would record).
void check_can_record(output_kind kind, const std::string& what);

// The pixels of the file a pixel of LCD when none is asked for.
int default_record_scale(output_kind kind);

// Gives one recorder the display at its own sample boundaries while the device
// samples at the boundaries of every recording that runs. The first sample passes
// as it comes (the recording begins with the display as it stands); after it, the
// recorder gets the display at each of its boundaries at which it was sampled, or
// at which the display had changed since the boundary before.
class sample_grid {
public:
    sample_grid(std::unique_ptr<recorder> r, unsigned rate) : rec(std::move(r)), rate_(rate) {}

    void sample(const std::uint8_t* page, std::uint64_t at_cycles);
    void finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule = on_existing::replace);
    bool failed() const { return rec->failed(); }

    // The recorder's first boundary after `after_cycles`.
    std::uint64_t next_after(std::uint64_t after_cycles) const { return boundary_after(after_cycles, rate_); }
    unsigned rate() const { return rate_; }
    const std::string& path() const { return rec->path(); }

private:
    void flush_before(std::uint64_t at_cycles);

    std::unique_ptr<recorder> rec;
    unsigned rate_;
    bool started = false;
    bool have_pending = false;     // a sample between two boundaries, not yet given
    std::uint8_t pending[page_bytes] = {};
    std::uint64_t next = 0;        // the recorder's next boundary
};

} // namespace dev
