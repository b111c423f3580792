// A video recording of the LCD (MP4 with H.264, or WebM with VP9) at the device's
// pace: 60 frames a second of device time, frame n showing the display as it
// stood at the recording's n-th frame boundary, n/60 s after its first (see
// boundary() in device/player.h). Each display is coded once, at the first
// frame at which it stands; the frames after it only repeat it. Pixels stay
// square and sharp: each LCD pixel is a block of scale x scale pixels of one of
// the two LCD colours.
//
// The coding is done by the video module (host/video/video_codec.h), which the
// program opens the first time a video is asked for (host/video/video_module.h).
//
// The file is written under a temporary name (host/record/output_file.h) and put
// in place by finish(); a write error (a full disk) throws host_error and leaves
// nothing under the final name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/layout.h"
#include "device/lcd_image.h"
#include "host/record/recorder.h"
#include "host/video/video_codec.h"

namespace koopwind {

class video_writer final : public recorder {
public:
    // Opens the recording of `kind` (mp4 or webm); throws host_error when the
    // file cannot be written or the encoder cannot be had.
    video_writer(output_kind kind, const std::string& path, int scale, const dev::lcd_palette& colours,
                 std::uint64_t start_cycles);
    ~video_writer() override;

    void add(const std::uint8_t* page, std::uint64_t at_cycles) override;
    void finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule = on_existing::replace) override;
    bool failed() const override { return failed_; }
    const std::string& path() const override { return file.path(); }

private:
    void frames_before(std::uint64_t until_cycles);
    void show(const std::uint8_t* page);
    [[noreturn]] void fail(const std::string& what, const std::string& why);
    [[noreturn]] void coding_failed(const char* what);

    output_file file;
    std::unique_ptr<video_codec> codec;
    std::uint64_t first_frame;  // the number of frame 0's boundary: the first at or after the start
    std::uint64_t next_frame = 0;  // frames before it are done with
    bool have_display = false, have_coded = false;
    bool changed = false;  // the display changed since the last frame boundary
    std::uint8_t page_[dev::page_bytes] = {};  // the display as it stands
    std::uint8_t coded[dev::page_bytes] = {};  // the display last coded
    bool finished = false;
    bool failed_ = false;
};

} // namespace koopwind
