// The Linux host's session: the one implementation of the device's host
// interface on Linux. It stands between the device and the presenter: it passes
// pages and waits on, adds what only the host knows (signals, Ctrl-Z, a resized
// terminal, a closed window) to what a wait returns, and keeps the recordings
// and screenshots, whichever way they were asked for: --record and F9 make their
// recorders from the same table (host/record/recorder.h), --screenshot and F12 use the
// same PNG writer.
#include "host/linux/session.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "device/cost.h"
#include "device/events.h"
#include "device/host.h"
#include "device/lcd_image.h"
#include "device/player.h"
#include "device/reports.h"
#include "device/trace.h"
#include "host/common/messages.h"
#include "host/common/presenter.h"
#include "host/common/signals.h"
#include "host/linux/present_none.h"
#include "host/record/output_checks.h"
#include "host/record/png_file.h"
#include "host/record/recorder.h"
#include "host/record/trace_file.h"
#include "host/terminal/present_terminal.h"
#include "host/window/present_window.h"
#include "player/options.h"
#include "player/study.h"
#include "player/words.h"
#include "show/show.h"

namespace koopwind {

using dev::end_reason;
using dev::event;
using dev::event_list;
using dev::frame_sink;
using dev::host;
using dev::host_action;
using dev::lcd_palette;
using dev::no_key_error;
using dev::pacing_figures;
using dev::palette_of;
using dev::player_error;
using dev::player_settings;
using dev::player_view;
using dev::report;
using dev::show_ended;
using dev::trace;
using player::display_kind;
namespace cost = dev::cost;

namespace {

std::string stamped_name(const char* extension)
{
    char buf[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(buf, sizeof buf, "koopwind-%Y%m%d-%H%M%S", &local);
    return std::string(buf) + extension;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}


// A file's name as the person can find it from anywhere: the messages that say
// where something was saved name it from the root.
std::string absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// A recording of the session as the machine feeds it. A failed --record ends the
// show (it was asked for): its error passes out of the show. A failed F9
// recording keeps its error for the session to say and drop, and the show goes on.
struct session_recording final : frame_sink {
    std::unique_ptr<recorder> rec;
    bool f9 = false;
    std::string failure;  // an F9 recording that could not be written, and why

    void add(const std::uint8_t* page, std::uint64_t at_cycles) override
    {
        if (!failure.empty())
            return;
        if (!f9) {
            rec->add(page, at_cycles);
            return;
        }
        try {
            rec->add(page, at_cycles);
        } catch (const host_error& e) {
            failure = e.what();
        }
    }
};

class linux_host final : public host {
public:
    linux_host(const config& c, std::unique_ptr<presenter> p, dev::player& m)
        : cfg(c), colours(palette_of(c.colours)), out(std::move(p)), device(m)
    {
    }

    // --record, from power-on (the machine gives it the display landed on when
    // the show begins at --start).
    void begin_recording()
    {
        if (!cfg.record.empty())
            recording = open_recording(cfg.record, recording_kind(cfg.record), false);
    }

    std::int64_t now_ns() override { return host_now_ns(); }

    void present(const std::uint8_t* page) override { out->present(page); }

    // What the presenter saw, with what only the process knows: a signal that
    // ends it comes first, Ctrl-Z and a resized terminal as a retime and a
    // redraw. The screenshots and recordings asked for are the session's own.
    void wait(std::int64_t deadline_ns, const player_view& now, event_list& events) override
    {
        out->marks(recording || f9_recording, now.paused());
        seen.clear();
        out->wait(deadline_ns, now, seen);
        if (signals::take_stop() && !signals::ending())
            stop_for_the_shell(seen);
        if (signals::take_resize()) {
            out->resized();
            seen.redraw();
        }
        if (signals::ending())
            events.end(end_reason::signal);
        for (const event& e : seen) {
            events.add(e);
            if (e.is(host_action::screenshot))
                screenshot();
            if (e.is(host_action::record))
                toggle_recording();
        }
        drop_failed_recording();
    }

    // A loop begins: --record holds the show once, to its first closing
    // picture, and is finished there.
    void hear(const report& r) override
    {
        if (r.what == report::kind::again && recording)
            finish_recording(recording, false, on_existing::replace);
        out->hear(r);
    }

    bool keys_can_come() const override { return out->keys_can_come(); }
    bool watched() const override { return out->watched(); }

    // Presents the last frame, gives the presenter's hold back, says `why` the
    // show ended early (if it did, now that it can be read) and finishes the
    // recordings. Returns false when a recording could not be finished.
    bool close(bool interrupted, const std::string& why)
    {
        if (closed)
            return true;
        closed = true;
        if (!presenter_closed) {
            try {
                device.present_now();
            } catch (const std::exception&) {
                // The presenter failed on the way out (a terminal gone): close it anyway.
            }
            presenter_closed = true;
            out->close();
        }
        say_later();
        if (!why.empty())
            say(why);
        return finish_recordings(interrupted);
    }

    // The display server's connection broke (the window presenter says so from
    // inside Xlib, which ends the process after): nothing more is asked of the
    // presenter, the recordings are kept as for an interrupted show.
    bool display_lost(const std::string& why)
    {
        presenter_closed = closed = true;
        say_later();
        if (!why.empty())
            say(why);
        return finish_recordings(true);
    }

    std::uint64_t bytes_written() const { return out->bytes_written(); }

private:
    bool finish_recordings(bool interrupted)
    {
        if (recordings_done)
            return true;
        recordings_done = true;
        drop_failed_recording();
        bool ok = finish_recording(f9_recording, false, on_existing::never_replace);
        ok = finish_recording(recording, interrupted, interrupted ? on_existing::keep_aside : on_existing::replace) &&
             ok;
        return ok;
    }

    // An F9 recording that could not be written is said and dropped; the show
    // goes on.
    void drop_failed_recording()
    {
        if (!f9_recording || f9_recording->failure.empty())
            return;
        device.stop_recording(f9_recording.get());
        tell(f9_recording->failure);
        f9_recording.reset();
        out->marks(bool(recording), device.view().paused());
    }

    // Ctrl-Z: the terminal is given back, the process stops as the shell expects,
    // and when it continues the terminal is taken again, the picture drawn anew
    // and the pacing takes up from now.
    void stop_for_the_shell(event_list& events)
    {
        out->suspend();
        signals::stop_for_the_shell();
        out->resume();
        events.retime();
        events.redraw();
    }

    // A message for the person: on the presenter (the window's bottom, the
    // terminal's status line) and on stderr, which waits until the terminal is
    // given back when the picture is drawn on it.
    void tell(const std::string& what)
    {
        if (!presenter_closed && out->holds_the_terminal())
            later.push_back(what);
        else
            say(what);
        if (!presenter_closed)
            out->notice(what);
    }

    void say_later()
    {
        for (const std::string& m : later)
            say(m);
        later.clear();
    }

    // F12: never over an earlier screenshot: a second one in the same second gets
    // a counter.
    void screenshot()
    {
        try {
            const std::string path = write_png(free_name(".png"), device.presented(), key_scale(output_kind::png),
                                               colours, on_existing::never_replace);
            tell("screenshot saved in " + absolute(path));
        } catch (const host_error& e) {
            tell(e.what());
        }
    }

    void toggle_recording()
    {
        if (f9_recording) {
            finish_recording(f9_recording, false, on_existing::never_replace);
        } else {
            const std::string path = free_name(format_of(cfg.f9_kind).extension);
            try {
                f9_recording = open_recording(path, cfg.f9_kind, true, key_scale(cfg.f9_kind));
                tell("recording to " + absolute(path) + " (F9 stops)");
            } catch (const host_error& e) {
                tell(e.what());
            }
        }
        out->marks(recording || f9_recording, device.view().paused());
    }

    // The name an F12 screenshot or an F9 recording is saved under: stamped with
    // the date and time, and numbered past every name that is taken (a file, the
    // names of --record and --screenshot, a recording of this session still
    // running), so that the name announced is the name written.
    std::string free_name(const char* extension) const
    {
        const std::string stamped = stamped_name(extension);
        for (int n = 1;; n++) {
            const std::string name = numbered_name(stamped, "", n);
            const bool taken = exists(name) || (!cfg.record.empty() && same_file(name, cfg.record)) ||
                               (!cfg.screenshot.empty() && same_file(name, cfg.screenshot)) ||
                               (f9_recording && same_file(name, f9_recording->rec->path()));
            if (!taken)
                return name;
        }
    }

    int scale_for(output_kind kind) const { return cfg.record_scale ? cfg.record_scale : default_record_scale(kind); }

    // F12 and F9 save what is seen: at the scale the window shows (up to the
    // largest --record-scale), unless --record-scale says otherwise.
    int key_scale(output_kind kind) const
    {
        const int shown = std::min(out->screen_scale(), 16);
        return cfg.record_scale || shown <= 0 ? scale_for(kind) : shown;
    }

    std::unique_ptr<session_recording> open_recording(const std::string& path, output_kind kind, bool f9, int scale = 0)
    {
        recording_settings settings;
        settings.scale = scale ? scale : scale_for(kind);
        settings.colours = colours;
        settings.start_cycles = device.recording_now();
        made_recorder made = make_recorder(kind, path, settings);
        auto r = std::make_unique<session_recording>();
        r->rec = std::move(made.rec);
        r->f9 = f9;
        device.record(r.get(), made.rate);
        return r;
    }

    // A recording that failed on the way was said then, and keeps nothing. One
    // cut short keeps what it has, beside an existing file rather than over it.
    bool finish_recording(std::unique_ptr<session_recording>& rec, bool interrupted, on_existing rule)
    {
        if (!rec)
            return true;
        const std::uint64_t end = device.stop_recording(rec.get());
        bool ok = !rec->rec->failed();
        if (ok) {
            try {
                rec->rec->finish(device.presented(), end, rule);
                // An F9 recording holds what was shown while it ran; --record the show.
                const bool whole = &rec == &recording;
                std::string what = (interrupted ? "the recording so far is kept in "
                                    : whole     ? "recorded the show to "
                                                : "recording saved in ") +
                                   absolute(rec->rec->path());
                if (interrupted && rec->rec->path() != cfg.record && rec.get() == recording.get())
                    what += " (" + cfg.record + " was left as it was)";
                tell(what);
            } catch (const host_error& e) {
                tell(e.what());
                ok = false;
            }
        }
        rec.reset();
        return ok;
    }

    std::vector<std::string> later;  // messages for stderr once the terminal is back
    config cfg;
    lcd_palette colours;
    std::unique_ptr<presenter> out;
    dev::player& device;
    event_list seen;                                  // what the presenter's last wait saw
    std::unique_ptr<session_recording> recording;     // --record, from power-on
    std::unique_ptr<session_recording> f9_recording;  // F9, from when it was pressed
    bool closed = false;
    bool presenter_closed = false;
    bool recordings_done = false;
};

// The Linux host's state, all of it: the machine, the session that hosts it,
// the options it was started with, and how the show ended.
struct {
    std::unique_ptr<dev::player> device;
    std::unique_ptr<linux_host> session;
    config started;
    bool finished = true;
    std::string ended_by;       // why the show ended, for --stats: set by play()
    bool display_lost = false;  // the display server's connection broke (dealt with once)
} state;

[[noreturn]] void on_display_lost(const std::string& why);

std::unique_ptr<presenter> window_for(const config& cfg, std::int64_t calendar)
{
    window_options w;
    w.calendar = calendar;
    w.scale = cfg.scale;
    w.colours = cfg.colours;
    w.response_ms = cfg.response_ms;
    w.lost = on_display_lost;
    return make_window_presenter(w);
}

std::unique_ptr<presenter> terminal_for(const config& cfg)
{
    return make_terminal_presenter(terminal_options{cfg.graphics, cfg.colours});
}

std::unique_ptr<presenter> choose_presenter(const config& cfg, std::int64_t calendar)
{
    switch (cfg.display) {
    case display_kind::terminal:
        return terminal_for(cfg);
    case display_kind::window:
        return window_for(cfg, calendar);
    case display_kind::none:
        return make_none_presenter(cfg.keys_from_stdin);
    case display_kind::automatic:
        break;
    }
    // A window when one can be opened (SDL2 built in, a display server reachable);
    // trying it is the test, so SDL starts once.
    try {
        return window_for(cfg, calendar);
    } catch (const host_error&) {
        if (signals::ending())
            throw;  // the signal ends the process, not the window alone
    }
    if (::isatty(STDOUT_FILENO))
        return terminal_for(cfg);
    throw host_error("no display server for a window and standard output is not a terminal; "
                       "choose --display window, --display terminal or --display none");
}

// Returns false when the figures could not be written.
bool print_stats()
{
    const pacing_figures& f = state.device->figures();
    const double wall = double(host_now_ns() - f.wall_start_ns) / 1e9;
    std::fprintf(stderr,
                 "device time   %.3f s\n"
                 "wall time     %.3f s\n"
                 "frames        %llu\n"
                 "bytes written %llu\n"
                 "largest lag   %.3f ms\n",
                 state.device->device().seconds(), wall, (unsigned long long)f.frames,
                 (unsigned long long)(state.session ? state.session->bytes_written() : 0), double(f.max_lag_ns) / 1e6);
    if (state.started.loop_seconds > 0)
        std::fprintf(stderr, "plays         %llu (%llu loops)\n", (unsigned long long)(f.loops + 1),
                     (unsigned long long)f.loops);
    if (!state.ended_by.empty())
        std::fprintf(stderr, "ended by      %s\n", printable(state.ended_by).c_str());
    return std::fflush(stderr) == 0 && !std::ferror(stderr);
}

// The key that ended the show, as a person would name it, with its code.
std::string key_name(int code)
{
    const std::string name = player::key_name(code);
    return name.rfind("code ", 0) == 0 ? name : name + " (" + std::to_string(code) + ")";
}

} // namespace

namespace {

// Where --until ends the show in a trace: its device time, the closing picture's
// key wait when none is given.
std::uint64_t until_in(const trace& t, const config& cfg)
{
    if (cfg.until_scene >= 0)
        return t.scene_start(t.program().scenes[cfg.until_scene]);
    if (cfg.until_seconds > 0)
        return std::uint64_t(std::llround(cfg.until_seconds * double(cost::cycles_per_second)));
    return t.calls().empty() ? 0 : t.calls().back().begin;
}

// --trace: the show's calls from power-on to where it will end, recorded by a
// machine of their own before the show plays.
void write_show_trace(const config& cfg, std::int64_t calendar)
{
    const trace t = trace_show(show::program, calendar);
    const long last = t.position_at(until_in(t, cfg));
    const std::string path = write_trace(cfg.trace, t, last, calendar);
    say("wrote the trace of " + std::to_string(last + 1) + " calls to " + absolute(path));
}

} // namespace

int explain(const config& cfg)
{
    const std::int64_t calendar = cfg.clock ? *cfg.clock : std::int64_t(std::time(nullptr));
    const trace t = trace_show(show::program, calendar);
    const std::uint64_t closing = t.calls().empty() ? 0 : t.calls().back().begin;
    const std::uint64_t at = until_in(t, cfg);
    if (at > closing) {
        say("--until " + cfg.until + " lies past the show's end at " + player::format_time(closing) +
            " (its closing picture's key wait); --explain looks at a moment of the show");
        return exit_usage;
    }
    // With --trace, the trace up to the moment explained.
    if (!cfg.trace.empty()) {
        try {
            check_writable(cfg.trace);
            check_trace_name(cfg.trace);
        } catch (const host_error& e) {
            say(e.what());
            return exit_usage;
        }
        try {
            const long last = t.position_at(at);
            say("wrote the trace of " + std::to_string(last + 1) + " calls to " +
                absolute(write_trace(cfg.trace, t, last, calendar)));
        } catch (const host_error& e) {
            say(e.what());
            return exit_error;
        }
    }
    const auto [x, y] = *cfg.explain;
    const std::string text = player::explain(t, x, y, at);
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        say(std::string("cannot write the explanation: ") + std::strerror(errno));
        return exit_error;
    }
    return 0;
}

void start(const config& cfg)
{
    finish(0, true);
    state.session.reset();
    state.started = cfg;
    check_outputs({cfg.record, cfg.screenshot, cfg.trace, cfg.f9_kind});
    signals::catch_all();
    const player_settings asked = player::player_settings_of(cfg, std::int64_t(std::time(nullptr)));
    if (!cfg.trace.empty())
        write_show_trace(cfg, asked.power.calendar);
    // The device is blank before the presenter and the recording look at it.
    state.device = std::make_unique<dev::player>();
    state.device->power_on(nullptr, asked.power);
    state.session = std::make_unique<linux_host>(cfg, choose_presenter(cfg, asked.power.calendar), *state.device);
    state.finished = false;
    try {
        state.device->start(state.session.get(), asked, show::program);
        // A person watching sees the scenes named in the status line and the
        // help: mapped now, before the first frame (a few milliseconds).
        if (state.session->watched())
            state.device->map_scenes_now();
        state.session->begin_recording();
    } catch (const player_error& e) {
        finish(0, true);
        const std::string scene =
            cfg.until_scene >= 0 ? std::string(show::program.scenes[cfg.until_scene].name) + " at " : "";
        throw host_error("--until " + scene + player::format_time(e.until_cycles) +
                           " does not come after the start at " + player::format_time(e.start_cycles));
    } catch (const host_error&) {
        finish(0, true);
        throw;
    }
    if (cfg.key)
        state.device->device().keys.push(*cfg.key);
    // Headless with a person at the terminal: nothing is shown, so say how the
    // show ends, lest it look hung.
    if (cfg.display == display_kind::none && cfg.keys_from_stdin && !cfg.key && !cfg.until_seconds &&
        cfg.until_scene < 0 && ::isatty(STDIN_FILENO))
        say("playing headless: nothing is shown; at its end the show waits for a key: type one here and press "
            "Enter (Ctrl-C ends it now)");
}

namespace {

// The screenshot is of the display as it stands at the end, however the show
// ended; one of a show cut short goes beside an existing file, not over it.
bool write_final_screenshot(bool interrupted)
{
    if (state.started.screenshot.empty())
        return true;
    try {
        const std::string path = write_png(state.started.screenshot, state.device->presented(),
                                           state.started.record_scale ? state.started.record_scale : 1,
                                           palette_of(state.started.colours),
                                           interrupted ? on_existing::keep_aside : on_existing::replace);
        if (!interrupted)
            say("screenshot saved in " + absolute(path));
        else
            say("screenshot of the display when the show was stopped saved in " + absolute(path) +
                (path != state.started.screenshot ? " (" + state.started.screenshot + " was left as it was)" : ""));
        return true;
    } catch (const std::exception& e) {
        say(e.what());
        return false;
    }
}

int finish_with(int status, bool interrupted, const std::string& why)
{
    if (state.finished || !state.session)
        return status;
    state.finished = true;
    bool ok = state.session->close(interrupted, why);
    if (state.started.stats)
        ok = print_stats() && ok;
    ok = write_final_screenshot(interrupted) && ok;
    state.device->power_off();
    std::fflush(stderr);
    return ok ? status : exit_error;
}

// Called by the window presenter (from inside Xlib, too) when the connection to
// the display server broke or the window was destroyed, also in the middle of
// finishing: says why, keeps the recordings and the screenshot and ends the
// process, by the signal that was ending the show if one was.
void on_display_lost(const std::string& why)
{
    bool ok = true;
    const int sig = signals::ending();
    if (state.session && !state.display_lost) {
        state.display_lost = true;
        state.finished = true;
        ok = state.session->display_lost(sig ? "" : why);
        if (state.started.stats) {
            state.ended_by = sig ? "a signal" : why;
            ok = print_stats() && ok;
        }
        ok = write_final_screenshot(true) && ok;
    }
    if (sig) {
        say("stopped by " + signals::name(sig));
        std::fflush(stderr);
        signals::end_by(sig);
    }
    std::fflush(stderr);
    _exit(ok ? exit_display_lost : exit_error);
}

} // namespace

int finish(int status, bool interrupted) { return finish_with(status, interrupted, ""); }

int play()
{
    int status = 0;
    bool interrupted = false;
    std::string why;
    try {
        status = state.device->run(show::program) & 0xFF;
        state.ended_by = "the key " + key_name(status);
        // A key's code that is also one of the other statuses is said, so that a
        // script reading 1 to 5 can tell.
        if (status >= exit_error && status <= exit_display_lost)
            why = "the show ended with the key " + key_name(status) + ", which is its exit status";
    } catch (const show_ended& e) {
        if (e.why == end_reason::until) {
            status = 0;  // the show ended where --until asked: a normal end
            state.ended_by = "--until";
        } else {
            interrupted = true;
            status = exit_quit;
            state.ended_by = e.why == end_reason::window_closed ? "the window closed"
                             : e.why == end_reason::quit        ? "F10"
                             : signals::ending()                ? signals::name(signals::ending())
                                                                : "a signal";
            if (e.why == end_reason::window_closed)
                why = "the window was closed";
        }
    } catch (const no_key_error&) {
        status = exit_no_key;
        state.ended_by = why = "no key can come: standard input ended and no --key was given";
    } catch (const std::exception& e) {
        status = exit_error;
        state.ended_by = "an error";
        why = e.what();
    }
    status = finish_with(status, interrupted, why);
    if (const int sig = signals::ending()) {
        say("stopped by " + signals::name(sig));
        std::fflush(stderr);
        signals::end_by(sig);
    }
    return status;
}

} // namespace koopwind
