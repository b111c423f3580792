// Reading a video recording back as a viewer sees it: every frame decoded with
// FFmpeg's libraries, in order, with the number of its 1/60 s frame, and a frame
// as 128 x 64 one-bit pixels again.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device/lcd_image.h"

namespace lcd {

struct video_facts {
    std::string codec;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    AVRational time_base{0, 1};  // the stream's
    AVRational rate{0, 1};       // the stream's frame rate
    double duration = 0;         // the container's, in seconds
    std::int64_t frames = 0;     // decoded
    std::int64_t small = 0;      // packets of at most 16 bytes
    std::int64_t off_grid = 0;   // frames whose time is not on the 1/60 s grid (to the container's millisecond)
    std::int64_t inexact = 0;    // frames whose time in the stream's time base is not exactly n/60 s
    bool index_first = false;    // MP4: the index (moov) before the data (mdat)
};

// Decodes every frame of `path`, calling `each(frame_number, frame)` in order,
// with the number of the 1/60 s frame at which it is shown.
inline video_facts decode(const std::string& path, const std::function<void(std::int64_t, const AVFrame*)>& each)
{
    video_facts facts;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return facts;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no video stream in " << path;
        avformat_close_input(&fmt);
        return facts;
    }
    AVStream* st = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    dec->thread_count = 4;
    avcodec_open2(dec, codec, nullptr);
    facts.codec = codec->name;
    facts.width = st->codecpar->width;
    facts.height = st->codecpar->height;
    facts.format = AVPixelFormat(st->codecpar->format);
    facts.time_base = st->time_base;
    facts.rate = st->avg_frame_rate;
    facts.duration = fmt->duration / double(AV_TIME_BASE);

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&]() {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const std::int64_t pts = frame->best_effort_timestamp;
            const double at = double(pts) * av_q2d(st->time_base) * 60;
            const std::int64_t n = std::llround(at);
            facts.off_grid += std::abs(at - double(n)) > 0.06;
            facts.inexact += (pts * 60 * st->time_base.num) % st->time_base.den != 0;
            facts.frames++;
            each(n, frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        facts.small += pkt->stream_index == index && pkt->size <= 16;
        if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);

    // The order of the top-level boxes of an MP4 file.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t box[8];
        long at = 0;
        while (std::fseek(f, at, SEEK_SET) == 0 && std::fread(box, 1, 8, f) == 8) {
            const std::string type(reinterpret_cast<char*>(box + 4), 4);
            if (type == "moov" || type == "mdat") {
                facts.index_first = type == "moov";
                break;
            }
            const long size = long(box[0]) << 24 | box[1] << 16 | box[2] << 8 | box[3];
            if (size < 8)
                break;
            at += size;
        }
        std::fclose(f);
    }
    return facts;
}

// The luma levels of the two LCD colours as the recording writes them.
struct levels {
    int ground, ink;
};

// A decoded frame as 128 x 64 one-bit pixels: each block of scale x scale luma
// samples thresholded halfway between the two colours, at its centre. With
// `every_sample`, counts the samples that disagree with their block's pixel and
// finds the largest distance of a sample from the level of its colour.
struct cleanliness {
    std::int64_t samples = 0;
    std::int64_t stray = 0;  // on the other side of the threshold from their block's pixel
    std::int64_t off = 0;    // more than 8 levels from their colour
    int worst = 0;           // the largest distance from their colour
};

inline std::vector<std::uint8_t> one_bit(const AVFrame* f, int scale, levels l, cleanliness& clean, bool every_sample)
{
    std::vector<std::uint8_t> bits(128 * 64);
    const int mid = (l.ground + l.ink) / 2;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) {
            const int centre = f->data[0][(y * scale + scale / 2) * f->linesize[0] + x * scale + scale / 2];
            const bool dark = (centre < mid) == (l.ink < mid);
            bits[std::size_t(y * 128 + x)] = dark;
            if (!every_sample)
                continue;
            for (int sy = 0; sy < scale; sy++)
                for (int sx = 0; sx < scale; sx++) {
                    const int v = f->data[0][(y * scale + sy) * f->linesize[0] + x * scale + sx];
                    const bool d = (v < mid) == (l.ink < mid);
                    const int distance = std::abs(v - (d ? l.ink : l.ground));
                    clean.samples++;
                    clean.stray += d != dark;
                    clean.off += distance > 8;
                    clean.worst = std::max(clean.worst, distance);
                }
        }
    return bits;
}

// BT.709 limited-range luma, as the recording converts the colours.
inline int luma(dev::rgb c) { return int(std::lround(16 + 219 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0)); }

} // namespace lcd
