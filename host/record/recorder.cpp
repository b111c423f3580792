#include "host/record/recorder.h"

#include "device/cost.h"
#include "device/layout.h"
#include "host/common/errors.h"
#include "host/record/gif_writer.h"
#ifdef KOOPWIND_VIDEO
#include "host/record/video_writer.h"
#include "host/video/video_module.h"
#endif

namespace koopwind {

using dev::lcd_width;
namespace cost = dev::cost;

namespace {
// The samples a second of each recording kind: a GIF counts its delays in
// hundredths of a second and takes 50; a video has 60 frames a second.
constexpr unsigned gif_rate = unsigned(cost::cycles_per_second / record_sample_cycles);
constexpr unsigned video_rate = 60;
#ifdef KOOPWIND_VIDEO
static_assert(video_rate == video_frame_rate);
#endif
} // namespace

namespace {
bool is_video(output_kind kind) { return kind == output_kind::mp4 || kind == output_kind::webm; }

// Why this program cannot write videos, or empty: a build without video, or a
// build with video whose module is not there or broken. Only a video asked for
// opens the video module, and FFmpeg's libraries with it.
std::string why_no_video()
{
#ifdef KOOPWIND_VIDEO
    return video_missing();
#else
    return "this build of koopwind has no video (it was built without FFmpeg's libraries)";
#endif
}
} // namespace

bool can_write(output_kind kind) { return !is_video(kind) || why_no_video().empty(); }

void check_can_record(output_kind kind, const std::string& what)
{
    if (!can_write(kind))
        throw host_error("cannot record " + what + " as " + format_of(kind).what + ": " + why_no_video() +
                         "; record a .gif instead");
}

output_kind recording_kind(const std::string& path)
{
    std::string name = path, problem;
    const output_format* f = output_format_for(name, output_use::recording, problem);
    if (!f)
        throw host_error(problem);
    check_can_record(f->kind, path);
    return f->kind;
}

int default_record_scale(output_kind kind)
{
    // A video at the largest scale whose width is at most 1280 (1280 x 640); a GIF
    // or a picture at 1, an exact record of display memory.
    return is_video(kind) ? 1280 / lcd_width : 1;
}

made_recorder make_recorder(output_kind kind, const std::string& path, const recording_settings& settings)
{
    const int scale = settings.scale > 0 ? settings.scale : default_record_scale(kind);
    switch (kind) {
    case output_kind::gif:
        return {std::make_unique<gif_writer>(path, scale, settings.colours, settings.start_cycles),
                gif_rate};
    case output_kind::mp4:
    case output_kind::webm:
        check_can_record(kind, path);
#ifdef KOOPWIND_VIDEO
        return {std::make_unique<video_writer>(kind, path, scale, settings.colours, settings.start_cycles),
                video_rate};
#else
        break;
#endif
    case output_kind::png:
        break;
    }
    throw host_error("cannot record " + path + ": --record writes " + extensions_for(output_use::recording));
}

} // namespace koopwind
