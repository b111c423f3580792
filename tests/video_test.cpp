// Video recordings, decoded with the same libraries: 60 frames a second, every
// frame the display as it stood at its time (thresholded back to one bit and
// scaled down), in two clean colours, each display coded once and then repeated
// by frames of a few bytes, the whole as long as the show plus the 3 s hold; an interrupted recording decodes; a full
// disk and memory that runs out give the failure status, say so and leave no
// file; the program finds its video module installed beside it, and without it
// says which: not there, or broken.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "device/lcd_image.h"
#include "host/common/errors.h"
#include "host/record/recorder.h"
#include "host/linux/session.h"
#include "host/video/video_codec.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/host_support.h"
#include "tests/video_read.h"

namespace {

namespace fs = std::filesystem;
using lcd::cleanliness;
using lcd::decode;
using lcd::levels;
using lcd::luma;
using lcd::one_bit;
using lcd::video_facts;

// A host that keeps the display at each of 60 boundaries a second (it records
// itself), the reference that a video's frames are compared with.
class reference_host final : public lcd::quiet_host, public dev::frame_sink {
public:
    void add(const std::uint8_t* page, std::uint64_t at) override { samples.push_back({at, dev::screen_bits(page)}); }
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> samples;
};

class video : public lcd::device_with_folder {
protected:
    koopwind::config recorded(const std::string& name)
    {
        koopwind::config cfg;
        cfg.display = player::display_kind::none;
        cfg.speed = dev::pace();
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
    // second by a host that only keeps the samples, as the recordings' sample
    // grid gives them to a video.
    reference_host ref;
    // The same clock and key as the recordings, as fast as possible.
    lcd::power_off();
    lcd::power_on({.key = 'r'}, &ref);
    lcd::test_machine().record(&ref, 60);
    show::main();
    const std::uint64_t show_end = lcd::machine().cycles();
    const std::vector<std::uint8_t> closing = dev::screen_bits(lcd::machine().memory.shown());
    lcd::power_off();

    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        koopwind::config cfg = recorded(c.name);
        cfg.colours = c.colours;
        cfg.record_scale = c.scale;
        koopwind::start(cfg);
        segm_video = 0x1A20;
        show::main();
        EXPECT_EQ(lcd::machine().cycles(), show_end) << "recording does not change the show's time";
        ASSERT_EQ(koopwind::finish(0, false), 0);
        ASSERT_TRUE(only_the_recording_left(cfg.record)) << "no temporary file left behind";

        const int scale = c.scale ? c.scale : 10;
        const dev::lcd_palette pal = dev::palette_of(c.colours);
        const levels l{luma(pal.ground), luma(pal.ink)};
        cleanliness clean;
        std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> got;
        const video_facts facts = decode(cfg.record, [&](std::int64_t n, const AVFrame* f) {
            // Every sample of every fifth frame, the block centres of the others.
            got.push_back({n, one_bit(f, scale, l, clean, got.size() % 5 == 0)});
        });
        EXPECT_EQ(facts.codec, c.codec);
        EXPECT_EQ(facts.format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(facts.width, 128 * scale);
        EXPECT_EQ(facts.height, 64 * scale);
        EXPECT_EQ(facts.off_grid, 0) << "frame times on the 1/60 s grid";
        if (c.codec == std::string("h264")) {
            EXPECT_EQ(facts.inexact, 0) << "MP4: frame times exactly n/60 s";
            EXPECT_TRUE(facts.index_first) << "faststart: the index before the frames";
        }
        const double seconds = double(show_end + 3 * dev::cost::cycles_per_second) / dev::cost::cycles_per_second;
        EXPECT_NEAR(facts.duration, seconds, 1.0 / 60) << "lasts as long as the show plus the hold";

        EXPECT_EQ(facts.rate.num, 60);
        EXPECT_EQ(facts.rate.den, 1);

        // What the frames should be: the display at each boundary of the show and
        // the hold; a display that stands only repeated, by frames of a few bytes.
        std::vector<const std::vector<std::uint8_t>*> want;
        std::int64_t displays = 0;
        std::size_t next = 0;
        for (std::uint64_t n = 0; dev::boundary(n, 60) < show_end + 3 * dev::cost::cycles_per_second; n++) {
            const std::uint64_t t = dev::boundary(n, 60);
            while (next + 1 < ref.samples.size() && ref.samples[next + 1].first <= t)
                next++;
            want.push_back(t >= show_end ? &closing : &ref.samples[next].second);
            displays += want.size() == 1 || *want.back() != *want[want.size() - 2];
        }
        EXPECT_EQ(got.size(), want.size()) << "a frame every 1/60 s of the show and the hold";
        EXPECT_EQ(facts.small, std::int64_t(want.size()) - displays) << "each display coded once, then repeated";
        std::int64_t wrong = 0, first_wrong = -1;
        for (std::size_t i = 0; i < std::min(got.size(), want.size()); i++)
            if ((got[i].first != std::int64_t(i) || got[i].second != *want[i]) && wrong++ == 0)
                first_wrong = std::int64_t(i);
        EXPECT_EQ(wrong, 0) << "frames at another time than n/60 s, or whose one-bit picture differs from the "
                               "display at their time; the first: "
                            << first_wrong << " (" << first_wrong / 60.0 << " s)";
        if (scale % 2 == 0) {
            EXPECT_EQ(clean.stray, 0) << "luma samples on the wrong side of the threshold";
        }
        // A display is coded once and then only repeated, so what its coding left
        // stands as long as the display: at this odd scale in black and white,
        // VP9 leaves 1.0 % of the samples more than 8 levels off (0.05 % at the
        // default scale, H.264 0.001 %).
        EXPECT_LT(double(clean.off) / double(clean.samples), c.codec == std::string("vp9") ? 0.015 : 0.005)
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
    lcd::test_machine().record(&ref, 60);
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
        koopwind::config cfg = recorded(name);
        cfg.speed = 20;
        cfg.key.reset();
        cfg.record_scale = 2;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::freopen("/dev/null", "w", stderr);
            koopwind::start(cfg);
            std::_Exit(koopwind::play());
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
        EXPECT_EQ(facts.off_grid, 0);
        EXPECT_NEAR(facts.duration, facts.frames / 60.0, 1.0 / 60);
        fs::remove(cfg.record);
        lcd::power_on();
    }
}

// Runs `what` in a child process with its standard error in a pipe; returns the
// exit status (or 128 + the signal) and what it said.
std::pair<int, std::string> in_child(const std::function<int()>& what)
{
    int out[2];
    if (::pipe(out) != 0)
        return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        std::_Exit(what());
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), said};
}

// Runs `argv` in `folder`, standard input and output on /dev/null, in a child
// process as in_child does.
std::pair<int, std::string> run_in(const fs::path& folder, const std::vector<std::string>& argv)
{
    return in_child([&] {
        if (::chdir(folder.c_str()) != 0)
            return 127;
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        return 127;
    });
}

// The program's way through a session: the start's errors said, the show played.
int play_as_the_program(const koopwind::config& cfg)
{
    try {
        koopwind::start(cfg);
    } catch (const koopwind::host_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return koopwind::exit_usage;
    }
    return koopwind::play();
}

// A disk that fills up while recording: the failure status, the message that
// every kind of recording gives, and no file under the name asked for. The disk
// is made full by a file size limit, which needs no privileges
// (tests/cli_test.sh also fills a small tmpfs as root).
TEST_F(video, a_full_disk_gives_the_failure_status_and_no_file)
{
    for (const char* name : {"full.mp4", "full.webm"}) {
        SCOPED_TRACE(name);
        lcd::power_off();
        const koopwind::config cfg = recorded(name);
        const auto [status, said] = in_child([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &small);
            return play_as_the_program(cfg);
        });
        EXPECT_EQ(status, koopwind::exit_error);
        EXPECT_NE(said.find("the recording " + cfg.record + ": File too large (no file was written)"),
                  std::string::npos)
            << said;
        EXPECT_FALSE(fs::exists(cfg.record)) << "nothing under the final name";
        EXPECT_TRUE(fs::is_empty(dir)) << "no temporary file left behind";
        lcd::power_on();
    }
}

// Memory that runs out while recording a video (a limit on the address space,
// as `ulimit -v` sets, at a scale whose encoder needs much: 2048 x 1024) is said
// as such, with the failure status (or that of a bad start, when it runs out as
// the recording starts), and leaves no file; the program never dies of it. How
// much the encoder needs depends on the threads it runs on, so two limits are
// tried, and at least one of them must run out.
TEST_F(video, memory_that_runs_out_is_said_and_leaves_no_file)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes no limit on the address space";
#endif
    for (const char* kind : {"mp4", "webm"}) {
        int ran_out = 0;
        for (const char* limit : {"250000", "300000"}) {
            SCOPED_TRACE(std::string(kind) + " in " + limit + " KiB");
            const std::string name = std::string("big.") + kind;
            const std::string script = std::string("ulimit -v ") + limit + " && exec \"$0\" --display none "
                                       "--speed max --key q --record-scale 16 --record " + name;
            const auto [status, said] = run_in(dir, {"/bin/sh", "-c", script, KOOPWIND_PROGRAM});
            if (status == 113) {
                EXPECT_TRUE(fs::exists(dir / name));
            } else {
                ran_out++;
                EXPECT_TRUE(status == koopwind::exit_error || status == koopwind::exit_usage) << status << ": " << said;
                EXPECT_NE(said.find("the recording " + name + ": memory ran out (no file was written)"),
                          std::string::npos)
                    << said;
            }
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        EXPECT_GT(ran_out, 0) << "memory did not run out at either limit";
    }
}

// The installed program finds its video module in ../lib/games/koopwind/ from its own
// folder, from bin/ as from games/, wherever it is run from; without the module,
// or with a broken one in its place (an empty file, a file that is no library),
// it says which and why (a build with video whose module is not there or is
// broken, not a build without video), with the status of a bad start, before
// anything is shown.
TEST_F(video, the_program_finds_its_module_from_its_own_folder_or_says_what_is_wrong_with_it)
{
    const fs::path program = KOOPWIND_PROGRAM;
    const fs::path module = program.parent_path() / koopwind::video_module_file;
    ASSERT_TRUE(fs::exists(module)) << "the build puts the module beside the program";
    struct layout_case {
        const char* folder;
        const char* module;    // where the module is put, from the prefix; null: nowhere
        const char* contents;  // a file that is no library in its place, or null: the module
        int status;
        const char* says;
    };
    const layout_case cases[] = {
        {"bin", "lib/games/koopwind", nullptr, 0, "recorded the show to"},
        {"games", "lib/games/koopwind", nullptr, 0, "recorded the show to"},
        {"bin", nullptr, nullptr, 2, "lib/games/koopwind/koopwind-video.so is not there; record a .gif instead"},
        {"games", "lib/games/koopwind", "not a library\n", 2, "koopwind-video.so is broken: it cannot be loaded ("},
        {"games", "lib/games/koopwind", "", 2, "koopwind-video.so is broken: it cannot be loaded (file too short)"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.module ? c.contents ? ", a broken module" : ", the module" : ""));
        const fs::path prefix = dir / "prefix";
        fs::remove_all(prefix);
        fs::create_directories(prefix / c.folder);
        fs::copy_file(program, prefix / c.folder / "koopwind");
        if (c.module) {
            fs::create_directories(prefix / c.module);
            if (c.contents)
                std::ofstream(prefix / c.module / koopwind::video_module_file) << c.contents;
            else
                fs::copy_file(module, prefix / c.module / koopwind::video_module_file);
        }
        const fs::path elsewhere = dir / "elsewhere";
        fs::create_directories(elsewhere);
        const std::string installed = (prefix / c.folder / "koopwind").string();
        const auto [status, said] = run_in(elsewhere, {installed, "--display", "none", "--speed", "max", "--key", "q",
                                                       "--until", "2", "--record", "show.webm", "--record-scale", "1"});
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.status == 2) {
            EXPECT_NE(said.find("cannot record show.webm as a WebM video (VP9): its video module "), std::string::npos)
                << said;
            EXPECT_EQ(said.find("this build of koopwind has no video"), std::string::npos)
                << "a build with video is said to have none: " << said;
            EXPECT_FALSE(fs::exists(elsewhere / "show.webm"));
        } else {
            EXPECT_GT(fs::file_size(elsewhere / "show.webm"), 0u);
        }
        fs::remove_all(elsewhere);
    }
}

} // namespace
