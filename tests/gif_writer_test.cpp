// The GIF writer on its own: what a viewer of the file sees, frame by frame and
// hundredth by hundredth, whatever way the frames are coded.
#include <unistd.h>

#include <filesystem>

#include "host/record/gif_writer.h"
#include "pictures/pictures.h"
#include "tests/gif_read.h"
#include "tests/player_host.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using lcd::page;

constexpr std::uint64_t ms = 8'000;  // device cycles a millisecond

struct shown {
    const char* what;
    page screen;
    int hundredths;
};

class gif_writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = fs::temp_directory_path() / ("koopwind-gif-" + std::to_string(::getpid()) + "-" +
                                            lcd::test_file_stem() + ".gif");
    }
    void TearDown() override { fs::remove(path); }

    // The recording's frames as a viewer sees them, against what should be seen.
    void expect_frames(const std::vector<shown>& want, int scale = 1)
    {
        int loops = 0;
        const std::vector<lcd::decoded_frame> got = lcd::decode(path.string(), loops, scale);
        EXPECT_EQ(loops, 0) << "loops forever";
        ASSERT_EQ(got.size(), want.size()) << "frames in the recording";
        int total = 0, want_total = 0;
        for (std::size_t i = 0; i < want.size(); i++) {
            EXPECT_TRUE(lcd::same_screen(lcd::from_bits(got[i].bits), want[i].screen,
                                         "frame " + std::to_string(i + 1) + ", " + want[i].what));
            EXPECT_EQ(got[i].delay, want[i].hundredths) << "hundredths of frame " << i + 1 << ", " << want[i].what;
            total += got[i].delay, want_total += want[i].hundredths;
        }
        EXPECT_EQ(total, want_total) << "hundredths in all";
    }

    fs::path path;
    const page honeycomb{hexa, hexa + 1024}, closing{test, test + 1024}, maze{allyste, allyste + 1024};
};

// Samples come 50 a second; the same display sampled again and again is one frame
// that lasts as long as all of them.
TEST_F(gif_writer, identical_displays_in_a_row_make_one_longer_frame)
{
    {
        koopwind::gif_writer w(path.string(), 1, dev::palette_of(dev::colour_scheme::mono), 0);
        w.add(honeycomb.data(), 0);
        w.add(honeycomb.data(), 20 * ms);
        w.add(honeycomb.data(), 40 * ms);
        w.add(closing.data(), 60 * ms);
        w.add(closing.data(), 80 * ms);
        w.add(honeycomb.data(), 100 * ms);
        w.finish(honeycomb.data(), 120 * ms);  // and held 3 s
    }
    expect_frames({{"the honeycomb, three samples", honeycomb, 6},
                   {"the closing picture, two samples", closing, 4},
                   {"the honeycomb again, one sample and the 3 s hold", honeycomb, 302}});
}

// Displays that change between hundredths: each delay is the frame's end rounded
// to the nearest hundredth less the hundredths before it, so that the delays add up
// to the whole time rounded, never drifting by truncation.
TEST_F(gif_writer, delays_are_rounded_so_that_their_sum_stays_exact)
{
    {
        koopwind::gif_writer w(path.string(), 1, dev::palette_of(dev::colour_scheme::lcd), 0);
        w.add(honeycomb.data(), 0);
        w.add(closing.data(), 337 * ms);   // 33.7 hundredths
        w.add(maze.data(), 674 * ms);      // 67.4
        w.add(honeycomb.data(), 1011 * ms);  // 101.1
        w.finish(closing.data(), 1348 * ms);  // 134.8, and 300 more
    }
    expect_frames({{"the honeycomb until 0.337 s", honeycomb, 34},
                   {"the closing picture until 0.674 s", closing, 33},
                   {"the maze until 1.011 s", maze, 34},
                   {"the honeycomb until 1.348 s", honeycomb, 34},
                   {"the closing picture, held 3 s", closing, 300}});
}

// Each way a frame can be coded: the first whole; pixels that only turn black,
// only turn white, or some of each (few, and many: the whole picture); a display
// that stands again as it was after one too short to be shown (a frame with
// nothing changed, carrying the delay); noise and its negative. Every frame
// shows exactly the display, at scales 1, 3 and 8 (where the noise fills the
// coder's table of strings, which starts again within the frame).
TEST_F(gif_writer, every_kind_of_change_shows_exactly)
{
    page lines = honeycomb, cleared, mixed, noise(1024), negative(1024);
    for (int i = 0; i < 64; i++)
        lines[std::size_t(64 * (i % 16) + i)] |= std::uint8_t(1 << (i % 8));  // ink only
    cleared = lines;
    for (int i = 100; i < 1024; i += 97)
        cleared[std::size_t(i)] = 0;  // ground only
    mixed = cleared;
    mixed[5] ^= 0x0F, mixed[900] ^= 0xF0;  // some of each
    std::uint32_t seed = 1;
    for (std::uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = std::uint8_t(seed >> 16);
    }
    for (int i = 0; i < 1024; i++)
        negative[std::size_t(i)] = std::uint8_t(~noise[std::size_t(i)]);
    for (int scale : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        {
            koopwind::gif_writer w(path.string(), scale, dev::palette_of(dev::colour_scheme::lcd), 0);
            w.add(honeycomb.data(), 0);
            w.add(lines.data(), 20 * ms);
            w.add(cleared.data(), 40 * ms);
            w.add(mixed.data(), 60 * ms);
            w.add(maze.data(), 80 * ms);
            w.add(closing.data(), 100 * ms);
            w.add(maze.data(), 100 * ms + 1);  // too short to be a frame of its own
            w.add(noise.data(), 120 * ms);
            w.add(negative.data(), 140 * ms);
            w.finish(negative.data(), 160 * ms);
        }
        expect_frames({{"the honeycomb", honeycomb, 2},
                       {"lines drawn over it", lines, 2},
                       {"bytes cleared", cleared, 2},
                       {"a few pixels each way", mixed, 2},
                       {"the maze", maze, 2},
                       {"the maze again", maze, 2},
                       {"noise", noise, 2},
                       {"its negative, held", negative, 302}},
                      scale);
    }
}

// A GIF recording across a seek that lands within the pause it was in (back by
// playing again from power-on, or forward within what the show has done): the
// display stands in one frame, as long as it was watched before the seek and
// after it. (The recordings' clock across a seek, for every kind of recording:
// recording_clock_test.cpp.)
TEST_F(gif_writer, holds_a_display_in_one_frame_across_a_seek_within_a_pause)
{
    dev::player& m = lcd::test_machine();
    struct seek_case {
        const char* what;
        double at_seconds;  // into the maze's 10 s pause
        dev::request r;
    } cases[] = {
        {"back 5 s from 6 s into the maze", 6, dev::request::back},
        {"forward 5 s from 2 s into the maze", 2, dev::request::forward},
    };
    for (const seek_case& c : cases) {
        lcd::scripted_host h;
        h.wake_ns = lcd::second / 100;
        std::uint64_t maze_at = 0, ones_at = 0, asked_at = 0, target = 0;
        h.script = [&](lcd::scripted_host&) {
            if (!maze_at) {
                maze_at = m.scene_at(m.scene_index("maze")).at_cycles;
                ones_at = m.scene_at(m.scene_index("ones")).at_cycles;
            }
            const std::uint64_t shown = m.shown_cycles();
            if (!asked_at && shown >= maze_at + std::uint64_t(c.at_seconds * double(lcd::cps))) {
                asked_at = shown;
                target = m.player_target(c.r, shown);
                return lcd::asking(c.r);
            }
            return asked_at && shown > ones_at + lcd::cps ? lcd::ending() : dev::event_list{};
        };
        {
            koopwind::gif_writer gif(path.string(), 1, dev::palette_of(dev::colour_scheme::mono), 0);
            lcd::play(h, {}, &gif);
            const std::uint64_t end = m.stop_recording(&gif);
            gif.finish(m.presented(), end);
            m.power_off();
        }
        ASSERT_TRUE(asked_at) << c.what;
        ASSERT_TRUE(target > maze_at && target < ones_at) << c.what << ": the seek leaves the maze";
        const double watched = double(asked_at - maze_at + ones_at - target) / double(lcd::cps);
        int loops = 0;
        const std::vector<lcd::decoded_frame> frames = lcd::decode(path.string(), loops);
        std::vector<const lcd::decoded_frame*> showing;
        for (const lcd::decoded_frame& f : frames)
            if (lcd::from_bits(f.bits) == maze)
                showing.push_back(&f);
        ASSERT_FALSE(showing.empty()) << c.what << ": the maze is not in the GIF";
        EXPECT_EQ(showing.size(), 1u) << c.what << ": the maze is in " << showing.size() << " frames of the GIF";
        EXPECT_NEAR(showing.front()->seconds, watched, 0.021)
            << c.what << ": the maze stands " << showing.front()->seconds << " s in the GIF; it was watched "
            << watched << " s";
        fs::remove(path);
    }
}

} // namespace
