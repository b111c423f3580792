#include "host/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/errors.h"
#include "host/output_file.h"

namespace dev {
namespace {

constexpr int W = lcd_width, H = lcd_height;

std::string av_message(int error)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, buf, sizeof buf);
    return buf;
}

// One of the two LCD colours as limited-range BT.709 Y'CbCr, the colour space the
// stream is marked with, so that players turn it back into the same RGB.
struct yuv {
    std::uint8_t y, u, v;
};

yuv to_yuv(rgb c)
{
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = kr * r + kg * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb)), pr = (r - y) / (2 * (1 - kr));
    auto level = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return {level(16 + 219 * y), level(128 + 224 * pb), level(128 + 224 * pr)};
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


// The encoder and its settings for each kind, set for pictures of two flat colours
// with sharp edges: a constant quality high enough that every pixel decodes within
// a few levels of its colour, with the fastest settings that keep the file small.
// No frame refers to a later one (no B-frames), so that frames come out in the
// order they go in and runs of them encoded apart join into one stream.
struct codec_choice {
    const char* format;
    const char* encoder;
};

codec_choice choice_for(output_kind kind)
{
    return kind == output_kind::webm ? codec_choice{"webm", "libvpx-vp9"} : codec_choice{"mp4", "libx264"};
}

// Frames a stretch of the video holds: 4 s. Each stretch begins with a key frame
// and is encoded on its own, so that the stretches are encoded side by side.
constexpr int stretch_frames = 240;

// A stretch ends sooner once its changes add up to this many LCD pixels (eight
// whole displays). A frame that changes much costs the encoder many times one that
// changes little: the four seconds of line fans took VP9 four times as long as a
// quiet stretch (H.264 twice), and the whole recording waited for them. Cut at
// this budget, the busiest stretches cost about as much as the quiet ones, for a
// few more key frames (1 % more MP4, 4 % more WebM).
constexpr std::uint64_t stretch_changed_pixels = 8 * lcd_width * lcd_height;

struct encoder_setup {
    output_kind kind;
    int width, height;
    bool global_header;
};

// Opens an encoder; returns it, or nullptr with `error` set.
AVCodecContext* open_encoder(const encoder_setup& setup, int& error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(choice_for(setup.kind).encoder);
    if (!codec) {
        error = AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) {
        error = AVERROR(ENOMEM);
        return nullptr;
    }
    enc->width = setup.width;
    enc->height = setup.height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 60};
    enc->framerate = AVRational{60, 1};
    enc->sample_aspect_ratio = AVRational{1, 1};
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_BT709;
    enc->color_primaries = AVCOL_PRI_BT709;
    enc->color_trc = AVCOL_TRC_BT709;
    enc->gop_size = stretch_frames;
    enc->max_b_frames = 0;
    enc->thread_count = 1;  // the stretches are the parallel work
    if (setup.global_header)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (setup.kind == output_kind::webm) {
        // Constant quality (crf with no bit rate) at realtime speed 6, tuned for
        // screen content (flat colours, sharp edges): that tuning halves the file
        // and takes a fifth less time than without it; 99.8 % of the samples
        // decode within 8 levels of their colour.
        av_opt_set(enc->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(enc->priv_data, "cpu-used", 6, 0);
        av_opt_set(enc->priv_data, "tune-content", "screen", 0);
        av_opt_set_int(enc->priv_data, "crf", 32, 0);
        av_opt_set_int(enc->priv_data, "lag-in-frames", 0, 0);
        enc->bit_rate = 0;
    } else {
        // 99.7 % of the samples decode within 2 levels of their colour.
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

struct yuv_colours {
    yuv ground, ink;
};

// Paints the display into the frame: each LCD pixel a block of scale x scale luma
// samples; each chroma sample (2 x 2 luma samples) the mean of the colours it
// covers, which at even scales is always one colour.
void paint(AVFrame* frame, const std::vector<std::uint8_t>& bits, int scale, const yuv_colours& c)
{
    const int w = W * scale, h = H * scale;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    std::uint8_t* const luma = frame->data[0];
    const std::ptrdiff_t pitch = frame->linesize[0];
    for (int ly = 0; ly < H; ly++) {
        for (int x = 0; x < w; x++)
            row[std::size_t(x)] = bits[std::size_t(ly * W + x / scale)];
        for (int r = 0; r < scale; r++) {
            std::uint8_t* out = luma + std::ptrdiff_t(ly * scale + r) * pitch;
            for (int x = 0; x < w; x++)
                out[x] = row[std::size_t(x)] ? c.ink.y : c.ground.y;
        }
    }
    const std::uint8_t ink_y = c.ink.y;
    for (int cy = 0; cy < h / 2; cy++) {
        const std::uint8_t* top = luma + std::ptrdiff_t(2 * cy) * pitch;
        const std::uint8_t* bottom = top + pitch;
        std::uint8_t* u = frame->data[1] + std::ptrdiff_t(cy) * frame->linesize[1];
        std::uint8_t* v = frame->data[2] + std::ptrdiff_t(cy) * frame->linesize[2];
        for (int cx = 0; cx < w / 2; cx++) {
            const int n = (top[2 * cx] == ink_y) + (top[2 * cx + 1] == ink_y) + (bottom[2 * cx] == ink_y) +
                          (bottom[2 * cx + 1] == ink_y);
            u[cx] = std::uint8_t((n * c.ink.u + (4 - n) * c.ground.u + 2) / 4);
            v[cx] = std::uint8_t((n * c.ink.v + (4 - n) * c.ground.v + 2) / 4);
        }
    }
}

// A run of frames that show the same display.
struct run {
    std::vector<std::uint8_t> bits;
    std::uint64_t frames;
};

// A stretch of frames, encoded by one of the workers into packets that wait to be
// written in order.
struct stretch {
    std::uint64_t first = 0;  // the number of its first frame
    std::uint64_t frames = 0;
    std::vector<run> runs;
    std::uint64_t changed_pixels = 0;  // LCD pixels changed from one run to the next
    std::vector<AVPacket*> packets;
    int error = 0;
    bool done = false;

    ~stretch()
    {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
    }
};

// The reference slot in which the decoder keeps the frame that a VP9 packet codes,
// read from the packet's uncompressed header: a key frame is kept in every slot,
// an inter frame in those its refresh flags name. -1 when the packet is not one
// shown frame of profile 0, or is kept in no slot.
int vp9_slot_of(const AVPacket* p)
{
    if (p->size < 2 || (p->data[p->size - 1] & 0xe0) == 0xc0)  // a superframe's index
        return -1;
    int at = 0;
    auto bits = [&](int n) {
        int v = 0;
        for (int i = 0; i < n; i++, at++)
            v = v << 1 | (p->data[at / 8] >> (7 - at % 8) & 1);
        return v;
    };
    if (bits(2) != 2 || bits(2) != 0 || bits(1) != 0)  // frame marker, profile 0, a frame of its own
        return -1;
    const int inter = bits(1), shown = bits(1), error_resilient = bits(1);
    if (!shown)
        return -1;
    if (!inter)
        return 0;
    if (!error_resilient)
        bits(2);  // reset_frame_context
    const int refresh = bits(8);
    for (int slot = 0; slot < 8; slot++)
        if (refresh >> slot & 1)
            return slot;
    return -1;
}

// A VP9 packet that shows the frame kept in `slot` again: one byte of header
// (frame marker, profile 0, show_existing_frame, the slot), nothing to decode.
AVPacket* vp9_repeat(int slot, std::int64_t pts)
{
    AVPacket* p = av_packet_alloc();
    if (p && av_new_packet(p, 1) < 0)
        av_packet_free(&p);
    if (p) {
        p->data[0] = std::uint8_t(0x88 | slot);
        p->pts = p->dts = pts;
    }
    return p;
}

// How many frames of a display VP9 codes before it repeats the last of them.
constexpr std::uint64_t vp9_codings = 2;

// Encodes a stretch with an encoder of its own; sets `error` on failure.
void encode_stretch(stretch& st, const encoder_setup& setup, int scale, const yuv_colours& colours)
{
    int err = 0;
    AVCodecContext* enc = open_encoder(setup, err);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&]() {
        for (;;) {
            const int got = avcodec_receive_packet(enc, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return 0;
            if (got < 0)
                return got;
            AVPacket* kept = av_packet_alloc();
            if (!kept)
                return AVERROR(ENOMEM);
            av_packet_move_ref(kept, packet);
            st.packets.push_back(kept);
        }
    };
    if (enc && (!frame || !packet))
        err = AVERROR(ENOMEM);
    if (enc && !err) {
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        frame->color_range = enc->color_range;
        frame->colorspace = enc->colorspace;
        frame->color_primaries = enc->color_primaries;
        frame->color_trc = enc->color_trc;
        err = av_frame_get_buffer(frame, 0);
    }
    std::uint64_t number = st.first;
    for (const run& r : st.runs) {
        if (err < 0 || !enc)
            break;
        if ((err = av_frame_make_writable(frame)) < 0)
            break;
        paint(frame, r.bits, scale, colours);
        for (std::uint64_t left = r.frames; left > 0 && err >= 0; left--) {
            frame->pts = std::int64_t(number++);
            const std::size_t before = st.packets.size();
            err = avcodec_send_frame(enc, frame);
            if (err >= 0)
                err = drain();
            // VP9 repeats a display by showing the decoder's frame again, a byte a
            // frame, where the encoder would weigh each frame anew for as long as
            // coding a changed one. A display is coded twice first: the second
            // coding corrects most of what the first left (at scale 3, a third
            // fewer samples off their colour). The encoder holds no frame back
            // (no lag), so the packet that came out codes the frame just sent.
            if (err < 0 || setup.kind != output_kind::webm || left == 1 || r.frames - left + 1 < vp9_codings ||
                st.packets.size() != before + 1 || st.packets.back()->pts != frame->pts)
                continue;
            const int slot = vp9_slot_of(st.packets.back());
            if (slot < 0)
                continue;
            for (; left > 1; left--) {
                AVPacket* again = vp9_repeat(slot, std::int64_t(number++));
                if (!again) {
                    err = AVERROR(ENOMEM);
                    break;
                }
                st.packets.push_back(again);
            }
        }
    }
    if (enc && err >= 0) {
        err = avcodec_send_frame(enc, nullptr);
        if (err >= 0)
            err = drain();
    }
    st.error = err < 0 ? err : 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
}

} // namespace

struct video_writer::state {
    output_kind kind;
    output_file file;
    int scale;
    yuv_colours colours;
    std::uint64_t first_frame;  // the number of frame 0's boundary: the first at or after the start
    encoder_setup setup;

    fd_io io;
    AVFormatContext* fmt = nullptr;
    AVStream* stream = nullptr;
    AVRational encoder_time_base{1, 60};
    bool finished = false;

    // The display the frames show now, and the frames not yet handed to a worker.
    bool have_display = false;
    bool display_changed = false;
    std::uint64_t pixels_changed = 0;  // since the last frame added
    std::vector<std::uint8_t> bits;
    std::unique_ptr<stretch> filling;
    std::uint64_t frames_sent = 0;

    // The workers, and the stretches handed out, in the order they are written.
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable work_ready, work_done;
    std::deque<stretch*> queue;                   // waiting for a worker
    std::deque<std::unique_ptr<stretch>> in_order;  // handed out, not yet written
    bool stopping = false;
    std::size_t most_in_flight = 2;

    state(output_kind k, const std::string& path, int s, const lcd_palette& c, std::uint64_t start)
        : kind(k), file(path), scale(s), colours{to_yuv(c.ground), to_yuv(c.ink)},
          first_frame(start == 0 ? 0 : (start - 1) * video_frame_rate / cost::cycles_per_second + 1),
          setup{k, W * s, H * s, false}, io{file.fd()}
    {
    }

    ~state()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            queue.clear();
        }
        work_ready.notify_all();
        for (std::thread& t : workers)
            t.join();
        if (fmt) {
            close_io(fmt->pb);
            fmt->pb = nullptr;
            avformat_free_context(fmt);
        }
    }

    bool failed = false;

    [[noreturn]] void fail(const std::string& what, int error)
    {
        failed = true;
        // A failed write says why in the system's words ("No space left on device").
        const std::string why = io.error ? std::strerror(io.error) : av_message(error);
        throw device_error(what + " the recording " + file.path() + ": " + why);
    }

    void open()
    {
        // FFmpeg's own messages would land in the middle of the terminal's picture;
        // what goes wrong is said by the errors thrown here.
        av_log_set_level(AV_LOG_QUIET);
        const codec_choice choice = choice_for(kind);
        if (!avcodec_find_encoder_by_name(choice.encoder))
            throw device_error("cannot record " + file.path() + ": this build's FFmpeg has no " + choice.encoder +
                               " encoder");
        int err = avformat_alloc_output_context2(&fmt, nullptr, choice.format, nullptr);
        if (err < 0 || !fmt)
            fail("cannot start", err);
        // The name the muxer opens again to read the file back (the MP4 index's
        // second pass); io_open below answers it with the same descriptor.
        fmt->url = av_strdup(file.path().c_str());
        fmt->opaque = this;
        fmt->io_open = reopen_for_reading;
        fmt->io_close2 = close_reopened;
        fmt->pb = open_io(&io, true);
        if (!fmt->pb)
            fail("cannot start", AVERROR(ENOMEM));

        // One encoder opened here gives the stream its parameters (for MP4, the
        // sequence headers kept in the file's header); the workers' encoders are
        // made alike and so make the same headers.
        setup.global_header = (fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        AVCodecContext* enc = open_encoder(setup, err);
        if (!enc)
            fail("cannot start", err);
        encoder_time_base = enc->time_base;
        stream = avformat_new_stream(fmt, nullptr);
        if (!stream) {
            avcodec_free_context(&enc);
            fail("cannot start", AVERROR(ENOMEM));
        }
        stream->time_base = enc->time_base;
        stream->avg_frame_rate = enc->framerate;
        stream->r_frame_rate = enc->framerate;
        stream->sample_aspect_ratio = enc->sample_aspect_ratio;
        err = avcodec_parameters_from_context(stream->codecpar, enc);
        avcodec_free_context(&enc);
        if (err < 0)
            fail("cannot start", err);

        AVDictionary* opts = nullptr;
        if (kind == output_kind::mp4)
            av_dict_set(&opts, "movflags", "+faststart", 0);
        err = avformat_write_header(fmt, &opts);
        av_dict_free(&opts);
        if (err < 0)
            fail("cannot write", err);

        const unsigned n = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
        most_in_flight = 2 * n;
        for (unsigned i = 0; i < n; i++)
            workers.emplace_back([this] { work(); });
    }

    void work()
    {
        for (;;) {
            stretch* st = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock);
                work_ready.wait(hold, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                st = queue.front();
                queue.pop_front();
            }
            encode_stretch(*st, setup, scale, colours);
            {
                std::lock_guard<std::mutex> hold(lock);
                st->done = true;
            }
            work_done.notify_all();
        }
    }

    static int reopen_for_reading(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                                  AVDictionary**)
    {
        auto* self = static_cast<state*>(s->opaque);
        if (!(flags & AVIO_FLAG_READ) || (flags & AVIO_FLAG_WRITE) || std::strcmp(url, s->url) != 0)
            return AVERROR(EPERM);
        auto* io = new fd_io{self->io.fd};
        *pb = open_io(io, false);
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

    // Hands the filling stretch to the workers, then writes the stretches that are
    // done, in order; waits for the oldest when too many are out.
    void hand_out()
    {
        if (filling) {
            std::unique_ptr<stretch> st = std::move(filling);
            {
                std::lock_guard<std::mutex> hold(lock);
                queue.push_back(st.get());
            }
            in_order.push_back(std::move(st));
            work_ready.notify_one();
        }
        write_done(in_order.size() > most_in_flight ? in_order.size() - most_in_flight : 0);
    }

    // Writes the finished stretches at the front, waiting for at least `must` of
    // them.
    void write_done(std::size_t must)
    {
        while (!in_order.empty()) {
            stretch& st = *in_order.front();
            {
                std::unique_lock<std::mutex> hold(lock);
                if (must > 0)
                    work_done.wait(hold, [&] { return st.done; });
                else if (!st.done)
                    return;
            }
            if (must > 0)
                must--;
            if (st.error)
                fail("cannot encode", st.error);
            for (AVPacket* p : st.packets) {
                p->duration = 1;
                av_packet_rescale_ts(p, encoder_time_base, stream->time_base);
                p->stream_index = stream->index;
                const int err = av_interleaved_write_frame(fmt, p);
                if (err < 0 || io.error)
                    fail("cannot write", err);
            }
            in_order.pop_front();
        }
    }

    // Adds one frame showing the display as it stands.
    void add_frame()
    {
        if (!filling) {
            filling = std::make_unique<stretch>();
            filling->first = frames_sent;
            display_changed = true;
        }
        if (display_changed) {
            filling->runs.push_back({bits, 0});
            filling->changed_pixels += pixels_changed;
        }
        display_changed = false;
        pixels_changed = 0;
        filling->runs.back().frames++;
        filling->frames++;
        frames_sent++;
        if (filling->frames == stretch_frames || filling->changed_pixels >= stretch_changed_pixels)
            hand_out();
    }

    // Adds every frame whose time is before `until_cycles`.
    void frames_before(std::uint64_t until_cycles)
    {
        while (boundary(first_frame + frames_sent, video_frame_rate) < until_cycles)
            add_frame();
    }

    void show(const std::uint8_t* page)
    {
        std::vector<std::uint8_t> now = screen_bits(page);
        if (have_display && now == bits)
            return;
        if (have_display)
            for (std::size_t i = 0; i < now.size(); i++)
                pixels_changed += now[i] != bits[i];
        bits = std::move(now);
        have_display = true;
        display_changed = true;
    }
};

video_writer::video_writer(output_kind kind, const std::string& path, int scale, const lcd_palette& colours,
                           std::uint64_t start_cycles)
    : s(std::make_unique<state>(kind, path, scale, colours, start_cycles))
{
    s->open();
}

video_writer::~video_writer() = default;

const std::string& video_writer::path() const { return s->file.path(); }

std::uint64_t video_writer::frames() const { return s->frames_sent; }

void video_writer::add(const std::uint8_t* page, std::uint64_t at_cycles)
{
    if (s->finished)
        return;
    if (!s->have_display)
        s->show(page);
    s->frames_before(at_cycles);
    s->show(page);
}

bool video_writer::failed() const { return s->failed; }

void video_writer::finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule)
{
    if (s->finished)
        return;
    s->finished = true;
    if (!s->have_display)
        s->show(page);
    s->frames_before(end_cycles);
    s->show(page);
    // The last display held 3 s: the frames up to the end plus the hold, so that
    // the video lasts as long as the recording, within one frame.
    s->frames_before(end_cycles + final_hold_cycles);
    s->hand_out();
    s->write_done(s->in_order.size());
    int err = av_write_trailer(s->fmt);
    if (err < 0 || s->io.error)
        s->fail("cannot finish", err);
    avio_flush(s->fmt->pb);
    if (s->fmt->pb->error || s->io.error)
        s->fail("cannot finish", s->fmt->pb->error);
    s->file.commit(rule);
}

} // namespace dev
