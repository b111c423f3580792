// The video module (koopwind-video.so): codes the displays that the program's
// video writer gives it, through FFmpeg's libraries, into an MP4 (H.264 by x264)
// or a WebM (VP9 by libvpx) file. See host/video/video_codec.h.
//
// One encoder codes each display once, at its frame on the 1/60 s time base, on
// the threads of the CPUs that the process may run on; the frames while it
// stands are repeats written without the encoder (host/video/video_repeats.h). The
// coding runs on a thread of its own, so that the device does not wait for a
// frame to be coded while there is room in the queue of displays.
#include "host/video/video_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "device/layout.h"
#include "device/video.h"
#include "host/video/video_picture.h"
#include "host/video/video_repeats.h"

namespace koopwind {

using dev::lcd_height;
using dev::lcd_width;

namespace {

constexpr int W = lcd_width, H = lcd_height;

std::string av_message(int error)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, buf, sizeof buf);
    return buf;
}

// FFmpeg's own messages would land in the middle of the terminal's picture, so
// none is printed; the last error among them is kept, since the libraries'
// return values do not always say what failed (libvpx's failed allocations come
// back as "Invalid argument").
// Nothing here allocates: it is called where memory may have run out.
std::mutex log_lock;
char last_logged_error[512];

void keep_errors(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[sizeof last_logged_error];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> hold(log_lock);
    std::memcpy(last_logged_error, line, sizeof line);
}

std::string logged_error()
{
    std::lock_guard<std::mutex> hold(log_lock);
    std::string e = last_logged_error;
    while (!e.empty() && (e.back() == '\n' || e.back() == ' '))
        e.pop_back();
    return e;
}

// The encoder's threads: one for each CPU that this process may run on (its
// affinity, as `taskset` sets it, not the machine's count), up to four. VP9 codes
// a picture 1280 wide in four tile columns, a thread each; x264's threads past
// four gain little time for some 8 MB of memory each, and every thread costs
// CPU time of its own (x264 on one thread takes a third less than on four).
constexpr unsigned most_threads = 4;

unsigned encoder_threads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                                          : std::thread::hardware_concurrency();
    return std::clamp(cpus, 1u, most_threads);
}

// The file's bytes go through the output file's descriptor: written and read at
// positions of their own (pwrite, pread), so that the MP4 muxer's second pass,
// which moves the index to the front (faststart), can read the file while it
// writes it. The first error is kept for the message.
struct fd_io {
    int fd;
    std::int64_t pos = 0;
    int error = 0;  // errno of the first failed write or read
};

int write_bytes(void* opaque, std::uint8_t* buf, int size)
{
    fd_io& io = *static_cast<fd_io*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(io.fd, buf + done, std::size_t(size - done), io.pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (!io.error)
                io.error = n < 0 ? errno : ENOSPC;
            return AVERROR(io.error);
        }
        done += int(n);
        io.pos += n;
    }
    return size;
}

int read_bytes(void* opaque, std::uint8_t* buf, int size)
{
    fd_io& io = *static_cast<fd_io*>(opaque);
    for (;;) {
        const ssize_t n = ::pread(io.fd, buf, std::size_t(size), io.pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (!io.error)
                io.error = errno;
            return AVERROR(errno);
        }
        if (n == 0)
            return AVERROR_EOF;
        io.pos += n;
        return int(n);
    }
}

std::int64_t seek_bytes(void* opaque, std::int64_t offset, int whence)
{
    fd_io& io = *static_cast<fd_io*>(opaque);
    struct stat st {};
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE || (whence & ~AVSEEK_FORCE) == SEEK_END) {
        if (::fstat(io.fd, &st) != 0)
            return AVERROR(errno);
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE)
            return st.st_size;
        return io.pos = st.st_size + offset;
    }
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        return io.pos = offset;
    case SEEK_CUR:
        return io.pos += offset;
    }
    return AVERROR(EINVAL);
}

constexpr int io_buffer_bytes = 1 << 16;

AVIOContext* open_io(fd_io* io, bool write)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (!buffer)
        return nullptr;
    AVIOContext* pb = avio_alloc_context(buffer, io_buffer_bytes, write, io, write ? nullptr : read_bytes,
                                         write ? write_bytes : nullptr, seek_bytes);
    if (!pb)
        av_free(buffer);
    return pb;
}

void close_io(AVIOContext* pb)
{
    if (!pb)
        return;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

// A key frame every 240 coded frames at most. Frames are coded only where the
// display changed, so that is seldom: seeking decodes from the one before.
constexpr int key_frame_distance = 240;

// Opens the encoder of `webm` or MP4 for pictures of two flat colours with sharp
// edges: a constant quality high enough that every pixel decodes within a few
// levels of its colour, with the fastest settings that keep the file small. No
// frame refers to a later one (no B-frames, nothing held back to look ahead in
// VP9), and a frame's duration is that of its display.
AVCodecContext* open_encoder(bool webm, int width, int height, bool global_header, unsigned threads, int& error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
    if (!codec) {
        error = AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) {
        error = AVERROR(ENOMEM);
        return nullptr;
    }
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, int(video_frame_rate)};
    enc->framerate = AVRational{int(video_frame_rate), 1};
    enc->sample_aspect_ratio = AVRational{1, 1};
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_BT709;
    enc->color_primaries = AVCOL_PRI_BT709;
    enc->color_trc = AVCOL_TRC_BT709;
    enc->gop_size = key_frame_distance;
    enc->max_b_frames = 0;
    enc->thread_count = int(threads);
    if (global_header)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (webm) {
        // Constant quality (crf with no bit rate) at realtime speed 6, tuned for
        // screen content (flat colours, sharp edges): that tuning halves the file
        // and takes a fifth less time than without it.
        av_opt_set(enc->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(enc->priv_data, "cpu-used", 6, 0);
        av_opt_set(enc->priv_data, "tune-content", "screen", 0);
        av_opt_set_int(enc->priv_data, "crf", 32, 0);
        av_opt_set_int(enc->priv_data, "lag-in-frames", 0, 0);
        enc->bit_rate = 0;
    } else {
        av_opt_set(enc->priv_data, "preset", "veryfast", 0);
        av_opt_set(enc->priv_data, "tune", "animation", 0);
        av_opt_set(enc->priv_data, "crf", "18", 0);
        av_opt_set(enc->priv_data, "profile", "high", 0);
        av_opt_set(enc->priv_data, "x264-params", "bframes=0:scenecut=0", 0);
    }
    if ((error = avcodec_open2(enc, codec, nullptr)) < 0) {
        avcodec_free_context(&enc);
        return nullptr;
    }
    return enc;
}

// Displays waiting to be coded: at most this many, then show() waits.
constexpr std::size_t most_waiting = 32;

class coding final : public video_codec {
public:
    explicit coding(const video_codec_settings& s)
        : settings(s), io{s.fd}, paint(s.scale, s.ground, s.ink)
    {
    }

    ~coding() override
    {
        stop_worker();
        av_packet_free(&again);
        av_packet_free(&held);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        if (fmt) {
            close_io(fmt->pb);
            fmt->pb = nullptr;
            avformat_free_context(fmt);
        }
    }

    // Sets everything up and writes the file's header; false on failure.
    bool open()
    {
        try {
            return open_all();
        } catch (const std::bad_alloc&) {
            return fail_with(ENOMEM, out_of_memory);
        } catch (const std::system_error& e) {
            return fail_with(e.code().value() == EAGAIN ? ENOMEM : e.code().value(),
                             std::string("cannot start the coding thread: ") + e.what());
        }
    }

    bool show(const std::uint8_t* bits, std::uint64_t at) override
    {
        try {
            std::vector<std::uint8_t> copy(bits, bits + W * H);
            std::unique_lock<std::mutex> hold(lock);
            room.wait(hold, [&] { return waiting.size() < most_waiting || broken; });
            if (broken)
                return false;
            waiting.push_back({std::move(copy), at});
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> hold(lock);
            return fail_with(ENOMEM, out_of_memory);
        }
        work.notify_one();
        return true;
    }

    bool finish(std::uint64_t end_frame) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true;
            last_frame_end = end_frame;
        }
        work.notify_one();
        if (worker.joinable())
            worker.join();
        std::lock_guard<std::mutex> hold(lock);
        if (broken)
            return false;
        int err = av_write_trailer(fmt);
        if (err < 0 || io.error)
            return fail(err);
        avio_flush(fmt->pb);
        if (fmt->pb->error || io.error)
            return fail(fmt->pb->error);
        return true;
    }

    int error_number() const override { return error_number_; }
    const char* error_text() const override { return error_text_.c_str(); }

    // After a failure to open, why.
    void say(int* error_number, char* text, std::size_t size) const
    {
        *error_number = error_number_;
        std::snprintf(text, size, "%s", error_text_.c_str());
    }

private:
    struct waiting_display {
        std::vector<std::uint8_t> bits;
        std::uint64_t frame;
    };

    bool open_all()
    {
        av_log_set_callback(keep_errors);
        const char* encoder = settings.webm ? "libvpx-vp9" : "libx264";
        if (!avcodec_find_encoder_by_name(encoder))
            return fail_with(0, std::string("this system's FFmpeg has no ") + encoder + " encoder");
        int err = avformat_alloc_output_context2(&fmt, nullptr, settings.webm ? "webm" : "mp4", nullptr);
        if (err < 0 || !fmt)
            return fail(err < 0 ? err : AVERROR(ENOMEM));
        // The name the muxer opens again to read the file back (the MP4 index's
        // second pass); io_open below answers it with the same descriptor.
        fmt->url = av_strdup(settings.name);
        fmt->opaque = this;
        fmt->io_open = reopen_for_reading;
        fmt->io_close2 = close_reopened;
        fmt->pb = open_io(&io, true);
        if (!fmt->url || !fmt->pb)
            return fail(AVERROR(ENOMEM));

        enc = open_encoder(settings.webm, W * settings.scale, H * settings.scale,
                           (fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0, encoder_threads(), err);
        if (!enc)
            return fail(err);
        stream = avformat_new_stream(fmt, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        held = av_packet_alloc();
        again = av_packet_alloc();
        if (!stream || !frame || !packet || !held || !again)
            return fail(AVERROR(ENOMEM));
        stream->time_base = enc->time_base;
        stream->avg_frame_rate = stream->r_frame_rate = enc->framerate;
        stream->sample_aspect_ratio = enc->sample_aspect_ratio;
        if ((err = avcodec_parameters_from_context(stream->codecpar, enc)) < 0)
            return fail(err);
        if (!settings.webm && h264.start(enc->extradata, enc->extradata_size, enc->width, enc->height)) {
            const std::vector<std::uint8_t> headers = h264.headers_with_repeats(enc->extradata, enc->extradata_size);
            auto* copy = static_cast<std::uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!copy)
                return fail(AVERROR(ENOMEM));
            std::memcpy(copy, headers.data(), headers.size());
            av_free(stream->codecpar->extradata);
            stream->codecpar->extradata = copy;
            stream->codecpar->extradata_size = int(headers.size());
        }
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        frame->color_range = enc->color_range;
        frame->colorspace = enc->colorspace;
        frame->color_primaries = enc->color_primaries;
        frame->color_trc = enc->color_trc;
        if ((err = av_frame_get_buffer(frame, 0)) < 0)
            return fail(err);

        AVDictionary* opts = nullptr;
        if (!settings.webm)
            av_dict_set(&opts, "movflags", "+faststart", 0);
        err = avformat_write_header(fmt, &opts);
        av_dict_free(&opts);
        if (err < 0)
            return fail(err);
        worker = std::thread([this] { code_all(); });
        return true;
    }

    // The coding thread: each display as it comes, then the end.
    void code_all()
    {
        try {
            code_each();
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> hold(lock);
            fail(AVERROR(ENOMEM));
            room.notify_all();
        }
    }

    void code_each()
    {
        for (;;) {
            waiting_display next;
            {
                std::unique_lock<std::mutex> hold(lock);
                work.wait(hold, [&] { return !waiting.empty() || ending || stopping; });
                if (stopping || broken)
                    return;
                if (waiting.empty()) {
                    end_frame = last_frame_end;
                    break;
                }
                next = std::move(waiting.front());
                waiting.pop_front();
            }
            room.notify_one();
            const int err = code(next);
            if (err < 0) {
                std::lock_guard<std::mutex> hold(lock);
                fail(err);
                room.notify_all();
                return;
            }
        }
        int err = avcodec_send_frame(enc, nullptr);
        if (err >= 0)
            err = drain();
        if (err >= 0 && holding) {
            err = write_held(std::max(std::int64_t(end_frame), held->pts + 1));
            holding = false;
        }
        if (err < 0) {
            std::lock_guard<std::mutex> hold(lock);
            fail(err);
        }
    }

    int code(const waiting_display& d)
    {
        int err = av_frame_make_writable(frame);
        if (err < 0)
            return err;
        paint.paint(frame->data, frame->linesize, d.bits.data());
        frame->pts = std::int64_t(d.frame);
        if ((err = avcodec_send_frame(enc, frame)) < 0)
            return err;
        return drain();
    }

    // Takes the packets that are ready. A packet is written once the next one
    // came out: its display stands until then.
    int drain()
    {
        for (;;) {
            const int got = avcodec_receive_packet(enc, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return 0;
            if (got < 0)
                return got;
            if (holding)
                if (const int err = write_held(packet->pts); err < 0)
                    return err;
            av_packet_unref(held);
            av_packet_move_ref(held, packet);
            holding = true;
        }
    }

    // Writes the held packet, and repeats of its display for every frame after
    // it until `until`; where no repeat can be made, the packet lasts until then.
    int write_held(std::int64_t until)
    {
        const std::int64_t from = held->pts;
        bool repeats = until > from + 1;
        int slot = -1;
        if (settings.webm) {
            slot = repeats ? vp9_slot_of(held) : -1;
            repeats = slot >= 0;
        } else {
            if (h264.usable() && !h264.renumber(held))
                return AVERROR(ENOMEM);
            repeats = repeats && h264.usable();
        }
        held->duration = repeats ? 1 : until - from;
        if (const int err = write(held); err < 0)
            return err;
        for (std::int64_t n = from + 1; repeats && n < until; n++) {
            av_packet_unref(again);
            if (settings.webm) {
                if (av_new_packet(again, 1) < 0)
                    return AVERROR(ENOMEM);
                again->data[0] = vp9_repeat(slot);
            } else {
                const std::vector<std::uint8_t> bytes = h264.repeat();
                if (av_new_packet(again, int(bytes.size())) < 0)
                    return AVERROR(ENOMEM);
                std::memcpy(again->data, bytes.data(), bytes.size());
            }
            again->pts = again->dts = n;
            again->duration = 1;
            if (const int err = write(again); err < 0)
                return err;
        }
        return 0;
    }

    int write(AVPacket* p)
    {
        av_packet_rescale_ts(p, enc->time_base, stream->time_base);
        p->stream_index = stream->index;
        const int err = av_interleaved_write_frame(fmt, p);
        return io.error ? AVERROR(io.error) : err;
    }

    void stop_worker()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        work.notify_all();
        if (worker.joinable())
            worker.join();
    }

    // Keeps why coding failed, the first time: a failed write in the system's
    // words ("No space left on device"), memory that ran out as such, whichever
    // way the library said it.
    bool fail(int error)
    {
        if (broken)
            return false;
        try {
            if (io.error)
                return fail_with(io.error, std::strerror(io.error));
            const std::string logged = logged_error();
            if (error != AVERROR(ENOMEM) && logged.find("alloc") == std::string::npos && !memory_short()) {
                std::string why = av_message(error);
                if (!logged.empty())
                    why += " (" + logged + ")";
                return fail_with(0, why);
            }
        } catch (const std::bad_alloc&) {
        }
        return fail_with(ENOMEM, out_of_memory);
    }

    // The words for memory that ran out, short enough to need no allocation.
    static constexpr const char* out_of_memory = "memory ran out";

    bool fail_with(int number, const std::string& text)
    {
        if (!broken) {
            broken = true;
            error_number_ = number;
            try {
                error_text_ = text;
            } catch (const std::bad_alloc&) {
                error_number_ = ENOMEM;
                error_text_ = out_of_memory;
            }
        }
        return false;
    }

    // Whether the memory the process may still take is less than an encoder at
    // this size needs (some 64 pictures): x264 reports a failed allocation only as
    // a failure of its own, after it freed what it had. Under a limit on the
    // address space (ulimit -v), where allocations fail on Linux, an allocation
    // that large fails too; it is given back at once, never touched.
    bool memory_short() const
    {
        const std::size_t picture = std::size_t(W * settings.scale) * std::size_t(H * settings.scale) * 3 / 2;
        void* p = std::malloc(64 * picture);
        std::free(p);
        return p == nullptr;
    }

    static int reopen_for_reading(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                                  AVDictionary**)
    {
        auto* self = static_cast<coding*>(s->opaque);
        if (!(flags & AVIO_FLAG_READ) || (flags & AVIO_FLAG_WRITE) || std::strcmp(url, s->url) != 0)
            return AVERROR(EPERM);
        auto* io = new (std::nothrow) fd_io{self->io.fd};
        *pb = io ? open_io(io, false) : nullptr;
        if (!*pb) {
            delete io;
            return AVERROR(ENOMEM);
        }
        return 0;
    }

    static int close_reopened(AVFormatContext*, AVIOContext* pb)
    {
        if (!pb)
            return 0;
        auto* io = static_cast<fd_io*>(pb->opaque);
        const int error = io->error;
        close_io(pb);
        delete io;
        return error ? AVERROR(error) : 0;
    }

    video_codec_settings settings;
    fd_io io;
    video_painter paint;
    AVFormatContext* fmt = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* held = nullptr;  // the last packet out, written when its duration is known
    AVPacket* again = nullptr;  // a repeat
    bool holding = false;
    h264_repeats h264;
    std::uint64_t end_frame = 0;

    // Shared between show() and finish() on the device's side and the coding thread.
    std::thread worker;
    std::mutex lock;
    std::condition_variable work, room;
    std::deque<waiting_display> waiting;
    bool ending = false, stopping = false;
    std::uint64_t last_frame_end = 0;
    bool broken = false;
    int error_number_ = 0;
    std::string error_text_;
};

} // namespace
} // namespace koopwind

extern "C" __attribute__((visibility("default"))) koopwind::video_codec*
koopwind_video_open(int abi, const koopwind::video_codec_settings& settings, int* error_number, char* text,
                    std::size_t size)
{
    static_assert(std::is_same_v<decltype(koopwind_video_open), koopwind::video_codec_open>);
    *error_number = 0;
    if (abi != koopwind::video_codec_abi) {
        std::snprintf(text, size, "the video module is of another version of koopwind");
        return nullptr;
    }
    koopwind::coding* c = nullptr;
    try {
        c = new koopwind::coding(settings);
    } catch (const std::bad_alloc&) {
        *error_number = ENOMEM;
        std::snprintf(text, size, "memory ran out");
        return nullptr;
    }
    if (!c->open()) {
        c->say(error_number, text, size);
        delete c;
        return nullptr;
    }
    return c;
}
