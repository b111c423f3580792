// Between the program and its video module. The module (koopwind-video.so, built
// from host/video/video_codec.cpp against FFmpeg's libraries) codes the displays that
// the program's video writer gives it into an MP4 (H.264) or WebM (VP9) file. The
// program opens it only when a video is asked for, so that every other run starts
// without FFmpeg's hundred-odd libraries.
//
// The video has 60 frames a second of device time. Each display is coded once, at
// the first frame at which it stands; the frames after it repeat it without being
// coded, a few bytes each, so that a display that stands costs next to nothing.
//
// Both sides are built together and agree on video_codec_abi. Nothing is thrown
// across: the module says what went wrong with an error number and a text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/lcd_image.h"

namespace koopwind {

inline constexpr int video_codec_abi = 1;
inline constexpr char video_module_file[] = "koopwind-video.so";
inline constexpr char video_module_entry[] = "koopwind_video_open";

// Frames a second of device time: frame n is n/60 s after the recording's first.
inline constexpr unsigned video_frame_rate = 60;

struct video_codec_settings {
    bool webm = false;      // VP9 in WebM; otherwise H.264 in MP4
    int fd = -1;            // the open file, written (and for MP4 read back) at positions of its own
    const char* name = "";  // the file's name, which the MP4 muxer asks for again to read it back
    int scale = 1;          // pixels of the video a pixel of LCD
    dev::rgb ground{}, ink{};    // the two LCD colours
};

class video_codec {
public:
    virtual ~video_codec() = default;

    // Display `bits` (lcd_width x lcd_height bytes, row by row, nonzero for ink)
    // stands from frame `frame` on, until the next display or the end. Frames
    // increase from call to call, and each display differs from the one before.
    // False once coding or writing failed.
    virtual bool show(const std::uint8_t* bits, std::uint64_t frame) = 0;

    // Codes what is left, the last display standing until `end_frame`, and
    // writes the end of the file. False when that failed.
    virtual bool finish(std::uint64_t end_frame) = 0;

    // After a failure: the system's error number of the write that failed
    // (ENOSPC for a full disk), ENOMEM when memory ran out, or 0 when the coding
    // failed otherwise; and what went wrong, in words.
    virtual int error_number() const = 0;
    virtual const char* error_text() const = 0;
};

// The module's one entry point, video_module_entry: opens the coding of a file
// and writes its header. On failure it returns null, with `error_number` as
// above and `text` (of `size` bytes) saying why.
using video_codec_open = video_codec*(int abi, const video_codec_settings& settings, int* error_number,
                                      char* text, std::size_t size);

} // namespace koopwind
