// Part of the video module: frames that show the display before them again,
// written without the encoder, so that a video keeps 60 frames a second (as
// players expect, and as Chromium needs to show each frame at its time) while a
// display that stands costs next to nothing: a few bytes a frame, no coding.
//
// - H.264: a P slice that skips every macroblock (a copy of its reference), with
//   a picture parameter set of its own (CAVLC, set 1) added to the stream's
//   headers. It is a reference picture, like every frame x264 writes with one
//   reference frame and no B-frames, so x264's next frame predicts from a copy
//   of the picture it predicted from; the frame numbers of x264's slices that
//   follow are renumbered to count the copies.
// - VP9: a one-byte frame that shows the frame the decoder kept again
//   (show_existing_frame).
//
// Where the stream is not as that needs (another x264 setup, a VP9 superframe),
// there is no repeat, and the frame before simply lasts longer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <vector>

namespace koopwind {

class h264_repeats {
public:
    // Reads the stream's sequence parameter set from the encoder's headers
    // (Annex B, as x264 gives them); false when repeats cannot be made for it.
    bool start(const std::uint8_t* headers, int size, int width, int height);

    // The headers with the repeats' picture parameter set added.
    std::vector<std::uint8_t> headers_with_repeats(const std::uint8_t* headers, int size) const;

    // Gives a packet of the encoder's (Annex B) the frame numbers that count the
    // repeats written before it; false when memory ran out.
    bool renumber(AVPacket* p);

    // The next repeat (Annex B).
    std::vector<std::uint8_t> repeat();

    bool usable() const { return usable_; }

private:
    bool usable_ = false;
    int frame_num_bits = 0;
    unsigned next_frame_num = 0;
    unsigned macroblocks = 0;
};

// The slot in which the decoder keeps the frame that a VP9 packet codes, read
// from the packet's uncompressed header; -1 when the packet is not one shown
// frame of profile 0 that is kept.
int vp9_slot_of(const AVPacket* p);

// A VP9 frame that shows the frame kept in `slot` again.
std::uint8_t vp9_repeat(int slot);

} // namespace koopwind
