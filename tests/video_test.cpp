// Video recordings, decoded with the same libraries: 60 frames a second at a
// constant rate, as long as the show plus the 3 s hold, every frame the display
// as it stood at its time (thresholded back to one bit and scaled down), in two
// clean colours; an interrupted recording decodes; a full disk gives the failure
// status and leaves no file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "device/lcd_image.h"
#include "host/errors.h"
#include "host/recorder.h"
#include "host/session.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/host_support.h"

namespace {

namespace fs = std::filesystem;

struct video_facts {
    std::string codec;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    AVRational rate{0, 1};      // the stream's frame rate
    double duration = 0;        // the container's, in seconds
    std::int64_t frames = 0;    // decoded
    std::int64_t uneven = 0;    // frames whose time is not their number / 60
    bool index_first = false;   // MP4: the index (moov) before the data (mdat)
};

// Decodes every frame of `path`, calling `each(number, frame)` in order.
video_facts decode(const std::string& path, const std::function<void(std::int64_t, const AVFrame*)>& each)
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
    facts.rate = st->avg_frame_rate;
    facts.duration = fmt->duration / double(AV_TIME_BASE);

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&]() {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const std::int64_t pts = frame->best_effort_timestamp;
            const double at = pts * av_q2d(st->time_base);
            if (std::llround(at * 60) != facts.frames)
                facts.uneven++;
            each(facts.frames++, frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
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

std::vector<std::uint8_t> one_bit(const AVFrame* f, int scale, levels l, cleanliness& clean, bool every_sample)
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
int luma(dev::rgb c) { return int(std::lround(16 + 219 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0)); }

// A host that keeps the display at each of 60 boundaries a second (it records
// itself), the reference that a video's frames are compared with.
class reference_host final : public lcd::quiet_host, public dev::frame_sink {
public:
    void add(const std::uint8_t* page, std::uint64_t at) override { samples.push_back({at, dev::screen_bits(page)}); }
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> samples;
};

class video : public lcd::device_with_folder {
protected:
    dev::config recorded(const std::string& name)
    {
        dev::config cfg;
        cfg.display = dev::display_kind::none;
        cfg.speed_max = true;
        cfg.keys_from_stdin = false;
        cfg.clock = 1'000'000;
        cfg.key = 'r';
        cfg.record = (dir / name).string();
        return cfg;
    }
    bool only_the_recording_left(const std::string& path)
    {
        bool only = true;
        for (const auto& entry : fs::directory_iterator(dir))
            only = only && entry.path() == fs::path(path);
        return only;
    }
};

struct kind_case {
    const char* name;
    const char* codec;
    int scale;  // 0: the default
    dev::colour_scheme colours;
};

// The whole show, as MP4 at the default scale in the LCD's colours and as WebM in
// black and white at a smaller scale (the two kinds, both colour schemes, an odd
// scale whose chroma samples straddle two pixels).
TEST_F(video, the_show_decodes_frame_by_frame_into_the_display_at_its_time)
{
    const kind_case cases[] = {{"show.mp4", "h264", 0, dev::colour_scheme::lcd},
                               {"show.webm", "vp9", 3, dev::colour_scheme::mono}};
    // The reference: the same show (same clock, same key) sampled 60 times a
    // second by a host that only keeps the samples.
    reference_host ref;
    // The same clock and key as the recordings, as fast as possible.
    lcd::power_off();
    lcd::power_on({.key = 'r'}, &ref);
    lcd::machine().record(&ref, 60);
    show::main();
    const std::uint64_t show_end = lcd::machine().cycles();
    const std::vector<std::uint8_t> closing = dev::screen_bits(lcd::machine().memory.shown());
    lcd::power_off();

    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        dev::config cfg = recorded(c.name);
        cfg.colours = c.colours;
        cfg.record_scale = c.scale;
        dev::start(cfg);
        segm_video = 0x1A20;
        show::main();
        EXPECT_EQ(lcd::machine().cycles(), show_end) << "recording does not change the show's time";
        ASSERT_EQ(dev::finish(0, false), 0);
        ASSERT_TRUE(only_the_recording_left(cfg.record)) << "no temporary file left behind";

        const int scale = c.scale ? c.scale : 10;
        const dev::lcd_palette pal = dev::palette_of(c.colours);
        const levels l{luma(pal.ground), luma(pal.ink)};
        std::int64_t wrong = 0, first_wrong = -1;
        cleanliness clean;
        std::size_t next = 0;
        const std::vector<std::uint8_t>* expected = nullptr;
        const video_facts facts = decode(cfg.record, [&](std::int64_t n, const AVFrame* f) {
            const std::uint64_t t = dev::boundary(std::uint64_t(n), 60);
            while (next < ref.samples.size() && ref.samples[next].first <= t)
                expected = &ref.samples[next++].second;
            // Every sample of every fifth frame, the block centres of the others.
            const std::vector<std::uint8_t> got = one_bit(f, scale, l, clean, n % 5 == 0);
            const std::vector<std::uint8_t>& want = t >= show_end ? closing : *expected;
            if (got != want && wrong++ == 0)
                first_wrong = n;
        });
        EXPECT_EQ(facts.codec, c.codec);
        EXPECT_EQ(facts.format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(facts.width, 128 * scale);
        EXPECT_EQ(facts.height, 64 * scale);
        EXPECT_EQ(facts.rate.num, 60);
        EXPECT_EQ(facts.rate.den, 1);
        EXPECT_EQ(facts.uneven, 0) << "constant frame rate: frame n at n/60 s";
        const double seconds = double(show_end + 3 * dev::cost::cycles_per_second) / dev::cost::cycles_per_second;
        EXPECT_EQ(facts.frames, std::int64_t(std::ceil(seconds * 60))) << "the show and the 3 s hold";
        EXPECT_NEAR(facts.duration, seconds, 1.0 / 60) << "lasts as long as the show plus the hold";
        if (c.codec == std::string("h264")) {
            EXPECT_TRUE(facts.index_first) << "faststart: the index before the frames";
        }
        EXPECT_EQ(wrong, 0) << "frames whose one-bit picture differs from the display at their time; the first: "
                            << first_wrong << " (" << first_wrong / 60.0 << " s)";
        if (scale % 2 == 0) {
            EXPECT_EQ(clean.stray, 0) << "luma samples on the wrong side of the threshold";
        }
        EXPECT_LT(double(clean.off) / double(clean.samples), 0.005)
            << "two clean colours: luma samples more than 8 levels from their colour's";
        std::printf("%s: %lld frames, %lld bytes; luma samples: %.4f %% more than 8 levels off, the worst %d; "
                    "%lld stray\n",
                    c.name, (long long)facts.frames, (long long)fs::file_size(cfg.record),
                    100.0 * double(clean.off) / double(clean.samples), clean.worst, (long long)clean.stray);
        fs::remove(cfg.record);
        lcd::power_on();
    }
}

// The reference itself shows what the show draws at the moments that matter:
// a title glyph, a fan, the honeycomb, the wave, the photograph, the closing
// picture; so the frame-by-frame comparison above covers each of them.
TEST_F(video, the_reference_holds_each_scene)
{
    reference_host ref;
    // The same clock and key as the recordings, as fast as possible.
    lcd::power_off();
    lcd::power_on({.key = 'r'}, &ref);
    lcd::machine().record(&ref, 60);
    std::vector<std::pair<double, std::vector<std::uint8_t>>> pauses;
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::sleep)
            pauses.push_back({lcd::device_seconds(), dev::screen_bits(lcd::video_ram())});
    });
    show::main();
    lcd::observe_services(nullptr);
    auto at = [&](double seconds) -> const std::vector<std::uint8_t>& {
        const std::vector<std::uint8_t>* shown = &ref.samples.front().second;
        for (const auto& s : ref.samples)
            if (double(s.first) / dev::cost::cycles_per_second <= seconds)
                shown = &s.second;
        return *shown;
    };
    ASSERT_FALSE(pauses.empty());
    for (const auto& p : pauses)
        EXPECT_EQ(at(p.first + 0.5), p.second) << "half a second into the pause at " << p.first << " s";
    int pictures = 0;
    for (const std::uint8_t* picture : {hexa, allyste, tits, test})
        for (const auto& p : pauses)
            if (p.second == dev::screen_bits(picture)) {
                pictures++;
                break;
            }
    EXPECT_GE(pictures, 3) << "the honeycomb, the photograph and the closing picture stand in pauses";
}

// An interrupted recording (a signal) is finished, kept and decodes up to where it
// stopped.
TEST_F(video, an_interrupted_recording_is_kept_and_decodes)
{
    for (const char* name : {"cut.mp4", "cut.webm"}) {
        SCOPED_TRACE(name);
        lcd::power_off();
        dev::config cfg = recorded(name);
        cfg.speed_max = false;
        cfg.speed = 20;
        cfg.key.reset();
        cfg.record_scale = 2;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::freopen("/dev/null", "w", stderr);
            dev::start(cfg);
            std::_Exit(dev::play());
        }
        // A second of wall time: about 20 device seconds, and still some when the
        // start is slow (a sanitizer build on a busy machine).
        ::usleep(1'000'000);
        ::kill(child, SIGINT);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        ASSERT_TRUE(fs::exists(cfg.record)) << "the recording so far is kept";
        EXPECT_TRUE(only_the_recording_left(cfg.record)) << "no temporary file left behind";
        const video_facts facts = decode(cfg.record, [](std::int64_t, const AVFrame*) {});
        // Some of the show played (at least a device second), plus the 3 s hold.
        EXPECT_GT(facts.frames, 4 * 60);
        EXPECT_EQ(facts.uneven, 0);
        EXPECT_NEAR(facts.duration, facts.frames / 60.0, 1.0 / 60);
        fs::remove(cfg.record);
        lcd::power_on();
    }
}

// A disk that fills up while recording: a message, the failure status, and no
// file under the name asked for. The disk is made full by a file size limit, which
// needs no privileges; tests/cli_test.sh does the same on a small tmpfs as root.
TEST_F(video, a_full_disk_gives_the_failure_status_and_no_file)
{
    for (const char* name : {"full.mp4", "full.webm"}) {
        SCOPED_TRACE(name);
        lcd::power_off();
        const dev::config cfg = recorded(name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::freopen("/dev/null", "w", stderr);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &small);
            dev::start(cfg);
            std::_Exit(dev::play());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), dev::exit_error);
        EXPECT_FALSE(fs::exists(cfg.record)) << "nothing under the final name";
        EXPECT_TRUE(fs::is_empty(dir)) << "no temporary file left behind";
        lcd::power_on();
    }
}

} // namespace
