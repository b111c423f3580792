// The Linux host's session for the tests that need one: the one place that starts
// it headless (with recordings and screenshots when asked) and ends it as the
// program does.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/linux/session.h"
#include "tests/support.h"

namespace lcd {

struct session {
    std::optional<std::uint8_t> key{};
    std::int64_t clock = 1'000'000;
    double speed = 0;                // device seconds a real second; 0: as fast as the host can
    std::string record{};            // a GIF recording of the show
    std::string screenshot{};        // a PNG of the display at the end
    int record_scale = 1;
    dev::colour_scheme colours = dev::colour_scheme::mono;
};

// Starts the session headless as `s` says; throws koopwind::host_error as the
// program's start does. segm_video is stored as the show's main does first.
inline void start_session(const session& s)
{
    koopwind::config cfg;
    cfg.display = player::display_kind::none;
    cfg.speed = s.speed > 0 ? dev::pace(s.speed) : dev::pace();
    cfg.keys_from_stdin = false;
    cfg.clock = s.clock;
    cfg.key = s.key;
    cfg.record = s.record;
    cfg.screenshot = s.screenshot;
    cfg.record_scale = s.record_scale;
    cfg.colours = s.colours;
    koopwind::start(cfg);
    segm_video = 0x1A20;
}

// Ends the session after a normal end: recordings finished, the screenshot
// written. Returns the status that the program would exit with.
inline int end_session()
{
    lcd::observe_services(nullptr);
    return koopwind::finish(0, false);
}

// Plays the show on the started session as the program does, ending the session
// on every way out; returns the exit status.
inline int play_session() { return koopwind::play(); }

// The device fixture with a folder of its own for the files a test writes,
// removed after the test. The test starts what it plays itself (a session, or a
// child process), so the device is not powered on here.
class device_with_folder : public device {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("koopwind-" + test_file_stem() + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        device::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

} // namespace lcd
