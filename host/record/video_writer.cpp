#include "host/record/video_writer.h"

#include <cerrno>
#include <cstring>

#include "device/cost.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/player.h"
#include "host/common/errors.h"
#include "host/video/video_module.h"

namespace koopwind {

using dev::boundary;
using dev::lcd_palette;
using dev::page_bytes;
using dev::screen_bits;
namespace cost = dev::cost;

video_writer::video_writer(output_kind kind, const std::string& path, int scale, const lcd_palette& colours,
                           std::uint64_t start_cycles)
    : file(path),
      first_frame(start_cycles == 0 ? 0 : (start_cycles - 1) * video_frame_rate / cost::cycles_per_second + 1)
{
    if (!video_missing().empty())
        throw host_error("cannot record " + path + ": " + video_missing());
    video_codec_settings s;
    s.webm = kind == output_kind::webm;
    s.fd = file.fd();
    s.name = file.path().c_str();
    s.scale = scale;
    s.ground = colours.ground;
    s.ink = colours.ink;
    std::string why;
    codec = open_video_codec(s, why);
    if (!codec)
        fail("cannot start", why);
}

video_writer::~video_writer() = default;

// Nothing of a failed recording is kept: a file that stood under the name is left
// as it was. A failed write says why in the system's words ("No space left on
// device"), as the GIF writer does.
void video_writer::fail(const std::string& what, const std::string& why)
{
    failed_ = true;
    codec.reset();
    const bool was_there = file.replaces();
    file.discard();
    throw host_error(what + " the recording " + file.path() + ": " + why +
                       (was_there ? " (the file there was left as it was)" : " (no file was written)"));
}

void video_writer::coding_failed(const char* what)
{
    const int error = codec->error_number();
    fail(error == 0 || error == ENOMEM ? "cannot encode" : what, codec->error_text());
}

// Codes the display as it stands at the first frame boundary after it changed,
// for every boundary before `until_cycles`.
void video_writer::frames_before(std::uint64_t until_cycles)
{
    while (boundary(first_frame + next_frame, video_frame_rate) < until_cycles) {
        if (changed) {
            changed = false;
            if (!have_coded || std::memcmp(page_, coded, page_bytes) != 0) {
                bool shown = false;
                try {
                    shown = codec->show(screen_bits(page_).data(), next_frame);
                } catch (const std::bad_alloc&) {
                    fail("cannot encode", "memory ran out");
                }
                if (!shown)
                    coding_failed("cannot write");
                std::memcpy(coded, page_, page_bytes);
                have_coded = true;
            }
        }
        next_frame++;
    }
}

void video_writer::show(const std::uint8_t* page)
{
    if (have_display && std::memcmp(page, page_, page_bytes) == 0)
        return;
    std::memcpy(page_, page, page_bytes);
    have_display = true;
    changed = true;
}

void video_writer::add(const std::uint8_t* page, std::uint64_t at_cycles)
{
    if (finished || failed_)
        return;
    if (!have_display)
        show(page);
    frames_before(at_cycles);
    show(page);
}

void video_writer::finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule)
{
    if (finished || failed_)
        return;
    finished = true;
    if (!have_display)
        show(page);
    frames_before(end_cycles);
    show(page);
    // The last display held 3 s: the frames up to the end plus the hold, so that
    // the video lasts as long as the recording, within one frame.
    frames_before(end_cycles + final_hold_cycles);
    if (!codec->finish(next_frame))
        coding_failed("cannot finish");
    codec.reset();
    file.commit(rule);
}

} // namespace koopwind
