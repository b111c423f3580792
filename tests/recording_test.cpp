// Recordings: a GIF of the show decodes into the display as it stood at each
// moment, lasts as long as the show in device time, and survives an interruption;
// screenshots hold the display; unwritable paths are refused before the show.
#include <gif_lib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "device/lcd_image.h"
#include "host/options.h"
#include "host/session.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

namespace fs = std::filesystem;

struct decoded_frame {
    double start, seconds;            // from the recording's start
    std::vector<std::uint8_t> bits;   // 128 x 64 screen pixels, 1 = black
};

// Decodes a GIF recorded at scale 1 into the full frames a viewer sees.
std::vector<decoded_frame> decode(const std::string& path, int& loop_count)
{
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    if (!g || DGifSlurp(g) != GIF_OK) {
        ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(g ? g->Error : err);
        if (g)
            DGifCloseFile(g, &err);
        return {};
    }
    loop_count = -1;
    std::vector<decoded_frame> frames;
    std::vector<std::uint8_t> canvas(128 * 64, 0);
    double t = 0;
    for (int i = 0; i < g->ImageCount; i++) {
        const SavedImage& im = g->SavedImages[i];
        for (int e = 0; e < im.ExtensionBlockCount; e++)
            if (im.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && e + 1 < im.ExtensionBlockCount)
                loop_count = im.ExtensionBlocks[e + 1].Bytes[1] | im.ExtensionBlocks[e + 1].Bytes[2] << 8;
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(g, i, &gcb);
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
        for (int y = 0; y < im.ImageDesc.Height; y++)
            for (int x = 0; x < im.ImageDesc.Width; x++) {
                const int index = im.RasterBits[y * im.ImageDesc.Width + x];
                if (index == gcb.TransparentColor)
                    continue;
                const GifColorType c = map->Colors[index];
                canvas[std::size_t((im.ImageDesc.Top + y) * 128 + im.ImageDesc.Left + x)] = c.Red < 128;
            }
        frames.push_back({t, gcb.DelayTime / 100.0, canvas});
        t += gcb.DelayTime / 100.0;
    }
    DGifCloseFile(g, &err);
    return frames;
}

const decoded_frame* frame_at(const std::vector<decoded_frame>& frames, double t)
{
    for (const decoded_frame& f : frames)
        if (t >= f.start && t < f.start + f.seconds)
            return &f;
    return nullptr;
}

class recording : public lcd::device {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("koopwind-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        lcd::device::TearDown();
        fs::remove_all(dir);
    }
    dev::config recorded(const std::string& name)
    {
        dev::config cfg;
        cfg.display = dev::display_kind::none;
        cfg.speed_max = true;
        cfg.keys_from_stdin = false;
        cfg.clock = 1'000'000;
        cfg.key = 'r';
        cfg.colours = dev::colour_scheme::mono;
        cfg.record = (dir / name).string();
        return cfg;
    }
    fs::path dir;
};

TEST_F(recording, the_show_decodes_into_the_display_at_each_moment)
{
    dev::start(recorded("show.gif"));
    segm_video = 0x1A20;
    struct moment {
        double at;
        unsigned seconds;
        std::vector<std::uint8_t> bits;
    };
    std::vector<moment> pauses;
    dev::observe_services([&](const dev::service_call& c) {
        if (c.what == dev::service::sleep)
            pauses.push_back({dev::device_seconds(), c.seconds, dev::screen_bits(dev::video_ram)});
    });
    show::main();
    const double show_seconds = dev::device_seconds();
    dev::observe_services(nullptr);
    EXPECT_EQ(dev::finish(0, false), 0);

    int loops = 0;
    const std::vector<decoded_frame> frames = decode(recorded("show.gif").record, loops);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(loops, 0) << "loops forever";
    const double total = frames.back().start + frames.back().seconds;
    EXPECT_NEAR(total, show_seconds + 3.0, 0.02)
        << "lasts as long as the show, within one frame, and holds its last display 3 s";
    for (const moment& m : pauses) {
        // In the middle of each pause the display stands still.
        const decoded_frame* f = frame_at(frames, m.at + m.seconds / 2.0);
        ASSERT_NE(f, nullptr) << "no frame at " << m.at;
        EXPECT_EQ(f->bits, m.bits) << "frame at " << m.at + m.seconds / 2.0 << " s";
    }
    EXPECT_EQ(frames.back().bits, dev::screen_bits(test)) << "ends on the closing picture";
    for (const decoded_frame& f : frames)
        EXPECT_GE(f.seconds, 0.02) << "no frame shorter than a sample";
}

// A recording interrupted by a signal is finished, kept and decodes.
TEST_F(recording, an_interrupted_recording_is_kept_and_decodes)
{
    dev::power_off();
    const dev::config cfg = [&] {
        dev::config c = recorded("cut.gif");
        c.speed_max = false;
        c.speed = 40;
        c.key.reset();
        return c;
    }();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::freopen("/dev/null", "w", stderr);
        dev::start(cfg);
        std::_Exit(dev::play([] { return int(show::main()); }));
    }
    ::usleep(300'000);
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    ASSERT_TRUE(fs::exists(cfg.record)) << "the recording so far is kept";
    int loops = 0;
    const std::vector<decoded_frame> frames = decode(cfg.record, loops);
    EXPECT_GT(frames.size(), 3u);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path(), fs::path(cfg.record)) << "no temporary file left behind";
}

TEST_F(recording, paths_that_cannot_be_written_are_refused_before_the_show)
{
    dev::power_off();
    const std::string bad[] = {dir.string(), "/nonexistent-dir/show.gif", "/proc/show.gif"};
    for (const std::string& path : bad) {
        dev::config cfg = recorded("x.gif");
        cfg.record = path;
        EXPECT_THROW(dev::start(cfg), dev::device_error) << path;
        cfg.record.clear();
        cfg.screenshot = path;
        EXPECT_THROW(dev::start(cfg), dev::device_error) << path;
    }
    power_on();
}

TEST_F(recording, a_screenshot_holds_the_display_at_the_end)
{
    dev::power_off();
    dev::config cfg = recorded("x.gif");
    cfg.record.clear();
    cfg.screenshot = (dir / "end.png").string();
    cfg.record_scale = 2;
    dev::start(cfg);
    disp_bmp(hexa, 0);
    EXPECT_EQ(dev::finish(0, false), 0);

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, cfg.screenshot.c_str()));
    img.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr));
    ASSERT_EQ(img.width, 256u);
    ASSERT_EQ(img.height, 128u);
    const std::vector<std::uint8_t> bits = dev::screen_bits(hexa);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(grey[std::size_t(y * 256 + x)] < 128, bits[std::size_t((y / 2) * 128 + x / 2)] == 1)
                << x << ", " << y;
}

} // namespace
