// The stand-in's lifecycle and its signals.
//
// Signal handlers only note the signal and write a byte to a pipe that presenters
// wait on; the pacing, which runs often, then gives everything back in ordinary
// code and ends the process with the shell's status for the signal.
#include "device/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/clock.h"
#include "device/console.h"
#include "device/keyboard.h"
#include "device/pacing.h"
#include "device/png_file.h"
#include "device/present_window.h"
#include "device/presenter.h"
#include "device/services.h"
#include "device/video.h"
#include "device/wait_counter.h"

namespace dev {

volatile int pending_signal;
volatile int window_resized;
volatile int window_close_requested;
static volatile int stop_requested;  // Ctrl-Z
static int signal_pipe[2] = {-1, -1};
static std::unique_ptr<presenter> out;
static bool want_stats;
static bool finished;
static std::string screenshot;
static int screenshot_scale = 1;
static lcd_palette screenshot_colours;

int signal_fd() { return signal_pipe[0]; }

extern "C" void on_signal(int sig)
{
    const int saved = errno;
    if (sig == SIGWINCH)
        window_resized = 1;
    else if (sig == SIGTSTP)
        stop_requested = 1;
    else if (!pending_signal)
        pending_signal = sig;
    if (signal_pipe[1] >= 0) {
        const char b = char(sig);
        [[maybe_unused]] auto r = ::write(signal_pipe[1], &b, 1);
    }
    errno = saved;
}

static void install_handler(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

static void catch_signals()
{
    if (signal_pipe[0] < 0) {
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw device_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP})
        install_handler(sig);
    // A terminal that went away must not kill the process before it has given
    // back what it can; a failed write is reported as an error instead.
    std::signal(SIGPIPE, SIG_IGN);
}

static std::unique_ptr<presenter> window_for(const config& cfg)
{
    window_options w;
    w.scale = cfg.scale;
    w.colours = cfg.colours;
    w.response_ms = cfg.response_ms;
    w.record_scale = cfg.record_scale;
    return make_window_presenter(w);
}

static std::unique_ptr<presenter> choose_presenter(const config& cfg)
{
    switch (cfg.display) {
    case display_kind::terminal:
        return make_terminal_presenter();
    case display_kind::window:
        return window_for(cfg);
    case display_kind::none:
        return make_none_presenter(cfg.keys_from_stdin);
    case display_kind::automatic:
        break;
    }
    // A window when one can be opened (SDL2 built in, a display server reachable);
    // trying it is the test, so SDL starts once.
    try {
        return window_for(cfg);
    } catch (const device_error&) {
    }
    if (::isatty(STDOUT_FILENO))
        return make_terminal_presenter();
    throw device_error("no display server for a window and standard output is not a terminal; "
                       "choose --display window, --display terminal or --display none");
}

void start(const config& cfg)
{
    out.reset();
    video_reset();
    console_reset();
    keys_reset();
    srand(1);
    device_cycles = 0;
    wait_counts = 0;
    pending_signal = 0;
    finished = false;
    want_stats = cfg.stats;
    window_close_requested = 0;
    screenshot = cfg.screenshot;
    screenshot_scale = cfg.record_scale;
    screenshot_colours = palette_of(cfg.colours);
    set_calendar(cfg.clock ? *cfg.clock : std::int64_t(::time(nullptr)));
    // Paths are checked before anything is shown, so that a typo costs nothing.
    if (!screenshot.empty())
        check_writable(screenshot);
    if (!cfg.record.empty())
        check_writable(cfg.record);
    catch_signals();
    std::unique_ptr<presenter> chosen = choose_presenter(cfg);
    if (!cfg.record.empty())
        chosen = make_recording_presenter(std::move(chosen), cfg.record, cfg.record_scale, palette_of(cfg.colours));
    out = std::move(chosen);
    if (cfg.key)
        key_push(*cfg.key);
    pacing_start(out.get(), cfg.speed, cfg.speed_max);
}

void finish()
{
    if (finished || !out)
        return;
    finished = true;
    present_now();
    out->close(false);
    if (want_stats)
        print_stats();
    pacing_stop();
    if (!screenshot.empty()) {
        write_png(screenshot, shown_memory(), screenshot_scale, screenshot_colours);
        std::fprintf(stderr, "koopwind: screenshot saved in %s\n", screenshot.c_str());
    }
}

static const char* signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Takes the signal's default action on the process itself: what the shell expects
// to see (the process ended by the signal, or stopped by it).
static void raise_default(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
}

// Ctrl-Z: the terminal is given back, the process stops as the shell expects, and
// when it continues the terminal is taken again and the pacing takes up from now.
static void stop_for_the_shell()
{
    stop_requested = 0;
    if (out)
        out->suspend();
    raise_default(SIGTSTP);
    // Continued.
    install_handler(SIGTSTP);
    if (out)
        out->resume();
    pacing_rebase();
}

void handle_signals()
{
    if (stop_requested && !pending_signal)
        stop_for_the_shell();
    if (window_close_requested && !pending_signal) {
        if (out)
            out->close(true);
        std::fprintf(stderr, "koopwind: the window was closed\n");
        std::fflush(nullptr);
        _exit(exit_window_closed);
    }
    const int sig = pending_signal;
    if (!sig)
        return;
    if (out)
        out->close(true);
    std::fprintf(stderr, "koopwind: stopped by %s\n", signal_name(sig));
    raise_default(sig);
    _exit(128 + sig);
}

void print_stats()
{
    const pacing_figures& f = pacing_stats();
    const double wall = double(host_now_ns() - f.wall_start_ns) / 1e9;
    std::fprintf(stderr,
                 "device time   %.3f s\n"
                 "wall time     %.3f s\n"
                 "frames        %llu\n"
                 "bytes written %llu\n"
                 "largest lag   %.3f ms\n",
                 device_seconds(), wall, (unsigned long long)f.frames,
                 (unsigned long long)(out ? out->bytes_written() : 0), double(f.max_lag_ns) / 1e6);
}

} // namespace dev
