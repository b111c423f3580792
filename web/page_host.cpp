// The browser host: the show in a page. The same core as the program's plays
// here; this file implements the core's host interface on top of the page's
// script (web/page.js), which draws the canvas and gathers keys and buttons.
//
// The show is one straight program that blocks in its waits, as it did on the
// device. In the browser nothing may block, so the build uses emscripten's
// Asyncify: a wait of the pacing unwinds the show's stack into the heap, hands the
// browser back its event loop until a timer or an event of the page resolves the
// wait, and then rewinds the stack to go on where it stopped. This keeps the core
// as it is (a resumable step under a main loop would need the show cut into
// states). The page is asleep between waits: no timer runs but the next deadline.
//
// The player is the program's: the page binds its keys by the program's own table
// (player/keys.h), hands the core the same events in the same shape (the page's
// script gathers them as { kind, value, at }, by the names given to it here),
// shows the notices and the help in the same words (player/words.h), and plays
// the show again from the start when asked after its end.
//
// The study of the show (F2) is the page's too (web/page_study.h): while the
// show waits, paused, the page's script studies a trace of the whole show, and
// leaving the view hands the player the device time of the place it left as a
// seek_to event.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "device/host.h"
#include "device/lcd_image.h"
#include "device/player.h"
#include "player/keys.h"
#include "player/words.h"
#include "show/show.h"
#include "web/page_options.h"
#include "web/page_study.h"

// The page's side (web/page.js), as functions of the module.
EM_JS(char*, page_query, (), {
    const q = koopwindPage.query();
    const n = lengthBytesUTF8(q) + 1;
    const p = _malloc(n);
    stringToUTF8(q, p, n);
    return p;
});
EM_JS(void, page_refuse, (const char* problem, const char* usage),
      { koopwindPage.refuse(UTF8ToString(problem), UTF8ToString(usage)); });
EM_JS(void, page_set_up,
      (const std::uint8_t* colours, int scale, int record_scale, const char* kinds, const char* requests,
       const char* ends, const char* bindings),
      {
          koopwindPage.setUp(HEAPU8.slice(colours, colours + 9), scale, record_scale, UTF8ToString(kinds),
                             UTF8ToString(requests), UTF8ToString(ends), UTF8ToString(bindings));
      });
EM_JS(void, page_describe_keys, (const char* help), { koopwindPage.describeKeys(UTF8ToString(help)); });
EM_JS(void, page_present, (const std::uint8_t* rgba), { koopwindPage.present(HEAPU8.subarray(rgba, rgba + 128 * 64 * 4)); });
EM_JS(void, page_note,
      (double device_seconds, double shown_seconds, int paused, int key_wait, const char* status, const char* scene),
      { koopwindPage.note(device_seconds, shown_seconds, paused, key_wait, UTF8ToString(status), UTF8ToString(scene)); });
EM_JS(void, page_notice, (const char* text), { koopwindPage.notice(UTF8ToString(text)); });
EM_JS(void, page_chapters, (const char* scenes, double length, double cycles_per_second),
      { koopwindPage.chapters(UTF8ToString(scenes), length, cycles_per_second); });
EM_JS(double, page_next_pause, (), { return koopwindPage.nextPause(); });
EM_JS(void, page_pause_reached, (), { koopwindPage.pauseReached(); });
// The next event that the page gathered, in the core's own shape (its kind, value
// and device time); false when there is none.
EM_JS(int, page_next_event, (std::uint8_t* kind, std::uint8_t* value, double* at), {
    const e = koopwindPage.nextEvent();
    if (!e)
        return 0;
    HEAPU8[kind] = e.kind;
    HEAPU8[value] = e.value;
    HEAPF64[at >> 3] = e.at;
    return 1;
});
EM_JS(void, page_started, (), { koopwindPage.started(); });
EM_JS(void, page_ended, (int code, double device_seconds, const char* at_until),
      { koopwindPage.ended(code, device_seconds, UTF8ToString(at_until)); });
EM_ASYNC_JS(void, page_wait, (double ms), { await koopwindPage.wait(ms); });
EM_ASYNC_JS(void, page_wait_painted, (), { await koopwindPage.painted(); });
// After the show: until the page asks for it again (Enter or the button).
EM_ASYNC_JS(void, page_wait_to_play_again, (), { await koopwindPage.playAgain(); });

namespace {

// The names of the events' kinds, of the player's requests, of the reasons for
// an end and of the host's actions, each in the order of its enum
// (device/events.h). The page's script numbers them so, and hands the core its
// keys, requests, quitting, the seek bar's place and the study's as events in
// the core's own shape, as every other host does.
constexpr const char* kind_names[] = {"key", "request", "action", "redraw", "retime", "end", "seek_to"};
static_assert(std::size(kind_names) == std::size_t(dev::event::kind::seek_to) + 1, "every kind is named");
constexpr const char* request_names[] = {"pause",      "step",    "back",    "forward", "previous_scene",
                                         "next_scene", "restart", "closing", "slower",  "faster", "step_back"};
static_assert(std::size(request_names) == dev::request_count, "every request is named");
constexpr const char* end_names[] = {"until", "quit", "window_closed", "display_lost", "signal"};
static_assert(std::size(end_names) == std::size_t(dev::end_reason::signal) + 1, "every end is named");
constexpr const char* action_names[] = {"help", "screenshot", "record", "fullscreen", "study"};
static_assert(std::size(action_names) == std::size_t(dev::host_action::study) + 1, "every action is named");

// The names as words, for the page: "key request action ...".
template <std::size_t n>
std::string words(const char* const (&names)[n])
{
    std::string out;
    for (const char* name : names)
        out += std::string(out.empty() ? "" : " ") + name;
    return out;
}

// The keys without a character code, as player::named_key numbers them, by the
// names that the page's key table (web/keys.js) gives the browser's keys.
constexpr const char* named_key_names[] = {"none", "f1", "f2", "f3", "f4", "f5", "f6", "f7",
                                           "f8", "f9", "f10", "f11", "f12", "left", "right", "up",
                                           "down", "home", "end", "page_up", "page_down", "insert"};
static_assert(std::size(named_key_names) == player::named_key_count, "named_key_names names every key in order");

// The player's bindings (player::event_for, the table that the window and the
// terminal use too) for the page: "f1 help;f5 request pause;shift+f6 request
// step_back;...", every named key that does something (with Shift, where that
// does something else): a request by its name, one of the host's own actions
// (help, screenshot, record, fullscreen), or quit.
std::string bindings()
{
    std::string out;
    for (int n = 1; n < 2 * player::named_key_count; n++) {
        const int k = n % player::named_key_count;
        const bool shift = n >= player::named_key_count;
        const std::optional<dev::event> e = player::event_for(player::named_key(k), shift);
        const std::optional<dev::event> plain = player::event_for(player::named_key(k));
        if (!e || (shift && plain == e))
            continue;
        out += std::string(out.empty() ? "" : ";") + (shift ? "shift+" : "") + named_key_names[k] + " ";
        if (const std::optional<dev::request> r = e->asked())
            out += std::string("request ") + request_names[std::size_t(*r)];
        else if (const std::optional<dev::host_action> a = e->action())
            out += action_names[std::size_t(*a)];
        else
            out += "quit";
    }
    return out;
}

// The player's keys as the page's help lists them, a line each: keys, a tab,
// what they do. The page records nothing, so the recording key is left out, and
// its quit key stops the show without a process to end.
std::string help_lines()
{
    player::host_features features;
    features.fullscreen = true;
    features.study = true;
    std::string help;
    for (const player::key_line& l : player::key_lines(features))
        help += l.keys + "\t" + l.what + "\n";
    return help;
}

// The silent run that maps the scenes (the whole show, as fast as the
// WebAssembly runs: tens of milliseconds before the browser has optimised it,
// several times that on a slow phone) in slices: between two of the run's
// service calls, once a slice's time has passed, the browser has its event loop
// back for a turn (keys, a frame to paint), so that no task of the page holds
// it for long. The calls come at most a few milliseconds apart (the widest gap,
// a wave between its pauses, is a tenth of the run), so that a slice stays well
// under the 50 ms of a long task even on a processor four times slower.
class map_turns : public dev::call_watcher {
public:
    std::uint32_t routines() const override { return dev::services_and_pictures; }
    void begin(const dev::call&, int, std::uint64_t) override
    {
        if (emscripten_get_now() - slice_start < slice_ms)
            return;
        page_wait(0);
        slice_start = emscripten_get_now();
    }
    void end(const dev::call&, int, std::uint64_t) override {}

private:
    static constexpr double slice_ms = 3;
    double slice_start = emscripten_get_now();
};

class page_host : public dev::host {
public:
    explicit page_host(const dev::lcd_palette& colours) : colours_(colours) {}
    void attach(const dev::player& device) { device_ = &device; }

    std::int64_t now_ns() override { return std::int64_t(emscripten_get_now() * 1e6); }

    void present(const std::uint8_t* page) override
    {
        web::rgba_of(page, colours_, rgba_);
        page_present(rgba_);
    }

    // Looks at what the page gathered; when nothing, sleeps until the deadline
    // or the page's next event, and looks again. A device time that the page was
    // asked to pause at (the first wait at or past it) pauses the device there.
    void wait(std::int64_t deadline, const dev::player_view& v, dev::event_list& out) override
    {
        const std::int64_t now = now_ns();
        const double cps = double(dev::cost::cycles_per_second);
        const std::uint64_t shown = v.shown_at(now);
        web::study_show_waits(shown, v.device_cycles);
        tell_chapters(v);
        page_note(double(v.device_cycles) / cps, double(shown) / cps, v.paused(), v.key_wait,
                  player::status_line(v, now).c_str(), v.scene_count ? v.scenes[v.scene_of(shown)].name : "");
        // Before anything else that this wait may do (the first waits map the
        // scenes, and a wait taken up so is not given again when the show is then
        // behind its time): a pause asked for here is this wait's.
        if (!v.paused()) {
            const double pause_at = page_next_pause();
            if (pause_at >= 0 && double(v.device_cycles) / cps >= pause_at) {
                page_pause_reached();
                out.ask(dev::request::pause);
                return;
            }
        }
        // Once the first frame (and the status line written with it) is on
        // the screen: the keys described in the page's help and on its
        // buttons, and the scenes mapped, in slices between which the browser
        // has its event loop back; the machine then waits again, with the
        // scenes in its view.
        const bool map = device_ && !device_->scenes_mapped();
        if (!keys_described_ || map) {
            page_wait_painted();
            if (!keys_described_)
                page_describe_keys(help_lines().c_str());
            keys_described_ = true;
            if (map) {
                map_turns turns;
                device_->map_scenes_now(&turns);
            }
            return;
        }
        gather(out);
        if (!out.empty())
            return;
        page_wait(deadline < 0 ? -1.0 : std::max(0.0, double(deadline - now_ns()) / 1e6));
        gather(out);
    }

    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
    void hear(const dev::report& r) override { page_notice(player::notice(r).c_str()); }

private:
    // The seek bar's chapters, "title 0;credits 64055832;...", and the show's
    // length, in device cycles (exact, so that a press on a mark seeks to the
    // scene's very start): told whenever the scenes are mapped anew (when that
    // is, is the machine's).
    void tell_chapters(const dev::player_view& v)
    {
        if (!v.scene_count || (v.scene_count == chapters_told && v.closing_cycles == length_told))
            return;
        chapters_told = v.scene_count;
        length_told = v.closing_cycles;
        std::string list;
        for (int i = 0; i < v.scene_count; i++)
            list += std::string(i ? ";" : "") + v.scenes[i].name + " " + std::to_string(v.scenes[i].at_cycles);
        page_chapters(list.c_str(), double(v.closing_cycles), double(dev::cost::cycles_per_second));
    }

    static void gather(dev::event_list& out)
    {
        std::uint8_t kind = 0, value = 0;
        double at = 0;
        while (page_next_event(&kind, &value, &at))
            if (kind < std::size(kind_names))
                out.add({dev::event::kind(kind), value, std::uint64_t(std::max(0.0, at))});
    }

    dev::lcd_palette colours_;
    const dev::player* device_ = nullptr;
    int chapters_told = 0;
    std::uint64_t length_told = 0;
    bool keys_described_ = false;
    std::uint8_t rgba_[128 * 64 * 4] = {};
};

} // namespace

extern "C" {

// The device time that the show plays on from as the study of the show is left,
// for the page's seek: the study's place when it moved since the view opened,
// else -1 (the show plays on where it stood).
EMSCRIPTEN_KEEPALIVE double study_left_at()
{
    const std::optional<std::uint64_t> at = web::study_left();
    return at ? double(*at) : -1.0;
}

} // extern "C"

int main()
{
    char* query = page_query();
    const web::parsed_page_options parsed = web::parse_page_options(query);
    std::free(query);
    if (!parsed.ok) {
        page_refuse(parsed.problem.c_str(), web::page_usage().c_str());
        return 0;
    }
    const web::page_options& opts = parsed.opts;
    const dev::lcd_palette colours = dev::palette_of(opts.colours);
    const std::uint8_t colour_bytes[9] = {colours.ground.r, colours.ground.g, colours.ground.b,
                                          colours.ink.r,    colours.ink.g,    colours.ink.b,
                                          colours.bezel.r,  colours.bezel.g,  colours.bezel.b};
    page_set_up(colour_bytes, opts.scale, opts.record_scale, words(kind_names).c_str(), words(request_names).c_str(),
                words(end_names).c_str(), bindings().c_str());

    page_host host(colours);
    dev::player device;
    host.attach(device);
    for (;;) {
        const dev::player_settings settings = player::player_settings_of(opts, std::int64_t(std::time(nullptr)));
        web::study_show_starts(settings.power.calendar, colours);
        try {
            map_turns turns;  // when the start or the end needs the scenes first
            device.start(&host, settings, show::program, &turns);
        } catch (const dev::player_error& e) {
            // An end before the start where one of them is a scene: known only
            // now that the scenes are mapped for this clock.
            const auto at = [](int scene, std::uint64_t cycles) {
                return scene < 0 ? std::string() : " (at " + player::format_time(cycles) + ")";
            };
            const std::string problem = "until " + opts.until + at(opts.until_scene, e.until_cycles) +
                                        " does not come after start " + opts.start + at(opts.start_scene, e.start_cycles);
            page_refuse(problem.c_str(), web::page_usage().c_str());
            return 0;
        }
        if (opts.key)
            device.device().keys.push(*opts.key);
        page_started();
        int code = -1;
        std::string at_until;
        try {
            code = device.run(show::program);
        } catch (const dev::show_ended& e) {
            // Stopped from the page (F10), or where `until` asked: no key ended it.
            if (e.why == dev::end_reason::until)
                at_until = player::format_time(device.shown_cycles());
        }
        device.present_now();
        device.power_off();
        page_ended(code, device.device().seconds(), at_until.c_str());
        page_wait_to_play_again();
    }
}
