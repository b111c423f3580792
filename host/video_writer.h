// A video recording of the LCD (MP4 with H.264, or WebM with VP9) through
// FFmpeg's libraries, at 60 frames a second of device time and a constant frame
// rate: frame n shows the display as it stood at the recording's n-th frame
// boundary, n/60 s after its first (see boundary() in host/recorder.h). Pixels stay square and sharp: each LCD pixel is a block of
// scale x scale pixels of one of the two LCD colours.
//
// The file is written under a temporary name through host/output_file and put in
// place by finish(); a write error (a full disk) throws device_error and leaves
// nothing under the final name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/cost.h"
#include "host/recorder.h"

namespace dev {

// Frames a second of device time; frame n of a recording that starts at device
// time 0 is boundary(n, video_frame_rate), the first cycle at or after n/60 s.
inline constexpr unsigned video_frame_rate = 60;

// The largest scale whose video is at most 1280 pixels wide: 10, 1280 x 640.
inline constexpr int default_video_scale = 1280 / lcd_width;

class video_writer final : public recorder {
public:
    // Opens the recording of `kind` (mp4 or webm); throws device_error when the
    // file cannot be written or the encoder cannot be had.
    video_writer(output_kind kind, const std::string& path, int scale, const lcd_palette& colours,
                 std::uint64_t start_cycles);
    ~video_writer() override;

    void add(const std::uint8_t* page, std::uint64_t at_cycles) override;
    void finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule = on_existing::replace) override;
    bool failed() const override;
    const std::string& path() const override;

    std::uint64_t frames() const;

    struct state;

private:
    std::unique_ptr<state> s;
};

} // namespace dev
