// The program's side of the video module (host/video/video_codec.h): finds and
// opens koopwind-video.so the first time a video is asked for, beside the
// program (the build folder) or in ../lib/games/koopwind/ from the program's
// folder (an installation in games/ or bin/).
#pragma once

#include <memory>
#include <string>

#include "host/video/video_codec.h"

namespace koopwind {

// Why this program cannot make videos, or empty when it can: its video module
// is not there, or it is broken (it cannot be loaded, with the system's reason,
// or it is not koopwind's). Opens the module the first time it is asked.
const std::string& video_missing();

// Opens the coding of a file by the module, which writes its header. Null when
// the module is missing or the coding cannot start, with `why` said in words.
std::unique_ptr<video_codec> open_video_codec(const video_codec_settings& settings, std::string& why);

} // namespace koopwind
