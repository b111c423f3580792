// Recordings: a GIF of the show decodes into the display as it stood at each
// moment, lasts as long as the show in device time, and survives an interruption;
// screenshots hold the display; unwritable paths are refused before the show.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "device/lcd_image.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/gif_read.h"
#include "tests/host_support.h"

using lcd::page;
using lcd::snapshot;

namespace {

namespace fs = std::filesystem;
using lcd::decode;
using lcd::decoded_frame;

// Each frame covers a half-open span, from its start up to but not including start + seconds, so a
// time on the border of two frames belongs to the later one. A time before the first frame or
// after the last gives nullptr. The pointer leads into `frames` and lasts only as long as that
// vector is unchanged.
const decoded_frame* frame_at(const std::vector<decoded_frame>& frames, double t)
{
    for (const decoded_frame& f : frames)
        if (t >= f.start && t < f.start + f.seconds)
            return &f;
    return nullptr;
}

class recording : public lcd::device_with_folder {
protected:
    // A fresh session each call, writing into the fixture's folder; tests alter their own copy.
    lcd::session recorded(const std::string& name)
    {
        return {.key = 'r', .record = (dir / name).string()};
    }
};

TEST_F(recording, the_show_decodes_into_the_display_at_each_moment)
{
    lcd::start_session(recorded("show.gif"));
    struct moment {
        double at;
        unsigned seconds;
        std::vector<std::uint8_t> bits;
    };
    std::vector<moment> pauses;
    // Set after start_session, because observe_services attaches its watcher only to a machine
    // that is already running. The call arrives as the sleep begins, so `at` is the start of the
    // pause and the bits are what stays on display during it.
    lcd::observe_services([&](const lcd::service_call& c) {
        if (c.what == lcd::service::sleep)
            pauses.push_back({lcd::device_seconds(), c.seconds, dev::screen_bits(lcd::video_ram())});
    });
    lcd::play_show();
    const double show_seconds = lcd::device_seconds();
    EXPECT_EQ(lcd::end_session(), 0);

    int loops = 0;
    const std::vector<decoded_frame> frames = decode(recorded("show.gif").record, loops);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(loops, 0) << "loops forever";
    const double total = frames.back().start + frames.back().seconds;
    EXPECT_NEAR(total, show_seconds + 3.0, 0.02)
        << "lasts as long as the show, within one frame, and holds its last display 3 s";
    // The middle keeps clear of rounding at either end of a pause: one of 3 s that begins at 12.0
    // s is looked up at 13.5 s. Dividing by 2.0 keeps the half second that unsigned division would
    // drop.
    for (const moment& m : pauses) {
        // In the middle of each pause the display stands still.
        const decoded_frame* f = frame_at(frames, m.at + m.seconds / 2.0);
        ASSERT_NE(f, nullptr) << "no frame at " << m.at;
        EXPECT_TRUE(lcd::same_screen(lcd::from_bits(f->bits), lcd::from_bits(m.bits),
                                     "the recording " + std::to_string(m.at + m.seconds / 2.0) + " s in"));
    }
    EXPECT_TRUE(lcd::same_screen(lcd::from_bits(frames.back().bits), page(test, test + 1024),
                                 "the recording's last frame, the closing picture"));
    for (const decoded_frame& f : frames)
        EXPECT_GE(f.seconds, 0.02) << "no frame shorter than a sample";
}

// A recording interrupted by a signal is finished, kept and decodes.
TEST_F(recording, an_interrupted_recording_is_kept_and_decodes)
{
    lcd::power_off();
    const lcd::session cfg = [&] {
        lcd::session c = recorded("cut.gif");
        c.speed = 40;
        c.key.reset();
        return c;
    }();
    // The child must never return into the test runner, or the remaining tests would run twice;
    // _Exit ends it without running the exit handlers copied from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::freopen("/dev/null", "w", stderr);
        lcd::start_session(cfg);
        std::_Exit(lcd::play_session());
    }
    // A second at 40x is 40 s of device time: the title and more, however slowly
    // a loaded machine or a sanitizer build starts the show.
    ::usleep(1'000'000);
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has to die of SIGINT itself: an ordinary exit, whatever its code, fails here. So
    // does a failed waitpid, which leaves status at 0.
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
    lcd::power_off();
    // A folder instead of a file, a parent folder that does not exist, and an existing folder that
    // takes no new files.
    const std::string bad[] = {dir.string(), "/nonexistent-dir/show.gif", "/proc/show.gif"};
    for (const std::string& path : bad) {
        lcd::session cfg = recorded("x.gif");
        cfg.record = path;
        EXPECT_THROW(lcd::start_session(cfg), koopwind::host_error) << path;
        // With the recording path emptied, only the screenshot path can cause the second refusal.
        cfg.record.clear();
        cfg.screenshot = path;
        EXPECT_THROW(lcd::start_session(cfg), koopwind::host_error) << path;
    }
    lcd::power_on();
}

TEST_F(recording, a_screenshot_holds_the_display_at_the_end)
{
    lcd::power_off();
    lcd::session cfg = recorded("x.gif");
    cfg.record.clear();
    cfg.screenshot = (dir / "end.png").string();
    cfg.record_scale = 2;
    cfg.colours = dev::colour_scheme::lcd;
    lcd::start_session(cfg);
    disp_bmp(hexa, 0);
    EXPECT_EQ(lcd::end_session(), 0);

    // A two-colour picture: a palette of the ground and the ink, and one index a
    // pixel.
    png_image img{};
    // libpng's simplified reader needs the version set and the rest of the structure zeroed before
    // it begins.
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, cfg.screenshot.c_str()));
    EXPECT_TRUE(img.format & PNG_FORMAT_FLAG_COLORMAP) << "a palette image";
    ASSERT_EQ(img.colormap_entries, 2u);
    // Must precede the two size macros, which read the format: one byte a pixel gives 256 * 128 =
    // 32768 indices, and two RGB entries give 6 bytes of colours.
    img.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<std::uint8_t> index(PNG_IMAGE_SIZE(img)), colours(PNG_IMAGE_COLORMAP_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, index.data(), 0, colours.data()));
    ASSERT_EQ(img.width, 256u);
    ASSERT_EQ(img.height, 128u);
    const dev::lcd_palette lcd = dev::palette_of(dev::colour_scheme::lcd);
    const std::vector<std::uint8_t> ground{lcd.ground.r, lcd.ground.g, lcd.ground.b}, ink{lcd.ink.r, lcd.ink.g, lcd.ink.b};
    const std::vector<std::uint8_t> bits = dev::screen_bits(hexa);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            // Colours are compared rather than indices, so the order of the palette does not
            // matter. At scale 2 each display pixel covers a 2 x 2 block: x = 5, y = 3 reads index
            // 773 and is checked against bit 1 * 128 + 2 = 130.
            const std::uint8_t* c = &colours[3 * std::size_t(index[std::size_t(y * 256 + x)])];
            ASSERT_EQ(std::vector<std::uint8_t>(c, c + 3), bits[std::size_t((y / 2) * 128 + x / 2)] ? ink : ground)
                << x << ", " << y;
        }
}

} // namespace
