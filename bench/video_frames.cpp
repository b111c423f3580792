// koopwind_video_frames: the pictures that a video of the whole show codes, for
// FFmpeg to code alike. Plays the show (calendar clock 1000, key q, as
// bench/video.sh runs the program) and writes each display that stands at a
// 1/60 s frame boundary and differs from the one before, with its frame time and
// its duration up to the next (the last one held 3 s past the show's end), in the
// LCD's colours at the given scale: uncoded (raw 4:2:0 pictures in NUT, time base
// 1/60 s, about 1.2 GB at scale 10, so that reading them costs ffmpeg next to
// nothing), the same Y'CbCr samples that the video module gives its encoder.
//
// Usage: koopwind_video_frames OUT.nut [SCALE]     (SCALE: 10, as a video's default)
// Prints the number of pictures and the video's length in frames.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "device/lcd_image.h"
#include "device/player.h"
#include "device/video.h"
#include "host/record/recorder.h"
#include "host/video/video_picture.h"
#include "show/show.h"
#include "tests/support.h"

namespace {

constexpr unsigned rate = 60;

// Keeps the display at each of 60 boundaries a second, as the machine gives it to
// a video (the machine paces and samples only with a host: a quiet one).
class sampler final : public lcd::quiet_host, public dev::frame_sink {
public:
    void add(const std::uint8_t* page, std::uint64_t at) override { samples.push_back({at, dev::screen_bits(page)}); }
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> samples;
};

[[noreturn]] void die(const char* what, int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    std::fprintf(stderr, "koopwind_video_frames: %s: %s\n", what, buf);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: koopwind_video_frames OUT.nut [SCALE]\n");
        return 2;
    }
    const int scale = argc == 3 ? std::atoi(argv[2]) : 10;
    if (scale < 1 || scale > 16) {
        std::fprintf(stderr, "koopwind_video_frames: SCALE is 1 to 16\n");
        return 2;
    }

    sampler s;
    dev::player device;
    dev::power_settings power;
    power.calendar = 1000;
    power.speed = dev::pace();  // as fast as possible
    device.power_on(&s, power);
    device.record(&s, rate);
    device.device().keys.push('q');
    device.run(show::program);
    // The display as the show ended stands from there on, held 3 s.
    s.samples.push_back({device.device().cycles(), dev::screen_bits(device.device().memory.shown())});
    const std::uint64_t end = device.device().cycles() + koopwind::final_hold_cycles;
    device.power_off();

    // The display at each boundary; a picture where it differs from the last one.
    std::vector<std::pair<std::uint64_t, const std::vector<std::uint8_t>*>> pictures;
    std::size_t next = 0;
    std::uint64_t frames = 0;
    for (; dev::boundary(frames, rate) < end; frames++) {
        while (next + 1 < s.samples.size() && s.samples[next + 1].first <= dev::boundary(frames, rate))
            next++;
        const std::vector<std::uint8_t>* shown = &s.samples[next].second;
        if (pictures.empty() || *pictures.back().second != *shown)
            pictures.push_back({frames, shown});
    }

    const int w = dev::lcd_width * scale, h = dev::lcd_height * scale;
    AVFormatContext* fmt = nullptr;
    int err = avformat_alloc_output_context2(&fmt, nullptr, "nut", argv[1]);
    if (err < 0)
        die("cannot start the file", err);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, int(rate)};
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_BT709;
    enc->color_primaries = AVCOL_PRI_BT709;
    enc->color_trc = AVCOL_TRC_BT709;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((err = avcodec_open2(enc, codec, nullptr)) < 0)
        die("cannot open the raw coder", err);
    AVStream* st = avformat_new_stream(fmt, nullptr);
    st->time_base = enc->time_base;
    avcodec_parameters_from_context(st->codecpar, enc);
    if ((err = avio_open(&fmt->pb, argv[1], AVIO_FLAG_WRITE)) < 0)
        die(argv[1], err);
    if ((err = avformat_write_header(fmt, nullptr)) < 0)
        die("cannot write the header", err);

    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = w;
    frame->height = h;
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    const dev::lcd_palette colours = dev::palette_of(dev::colour_scheme::lcd);
    koopwind::video_painter paint(scale, colours.ground, colours.ink);
    auto drain = [&] {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            // Each picture lasts until the next one, the last until the end.
            std::size_t i = 0;
            while (i < pictures.size() && std::int64_t(pictures[i].first) != pkt->pts)
                i++;
            const std::uint64_t until = i + 1 < pictures.size() ? pictures[i + 1].first : frames;
            pkt->duration = std::int64_t(until - pictures[i].first);
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if ((err = av_interleaved_write_frame(fmt, pkt)) < 0)
                die("cannot write", err);
        }
    };
    for (const auto& [at, bits] : pictures) {
        av_frame_make_writable(frame);
        paint.paint(frame->data, frame->linesize, bits->data());
        frame->pts = std::int64_t(at);
        if ((err = avcodec_send_frame(enc, frame)) < 0)
            die("cannot code", err);
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    if ((err = av_write_trailer(fmt)) < 0)
        die("cannot finish", err);
    avio_closep(&fmt->pb);
    std::printf("%zu pictures, %llu frames\n", pictures.size(), (unsigned long long)frames);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
    return 0;
}
