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
// The player (device/player.h) is the program's: the page binds its keys by the
// program's own table, turns them into the same requests, shows the notices and
// the help, and plays the show again from the start when asked after its end.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/host.h"
#include "device/keyboard.h"
#include "device/lcd_image.h"
#include "device/pacing.h"
#include "device/player.h"
#include "show/show.h"
#include "web/page_options.h"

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
      (const std::uint8_t* colours, int scale, int record_scale, const char* requests, const char* bindings, const char* help),
      {
          koopwindPage.setUp(HEAPU8.slice(colours, colours + 9), scale, record_scale, UTF8ToString(requests),
                             UTF8ToString(bindings), UTF8ToString(help));
      });
EM_JS(void, page_present, (const std::uint8_t* rgba), { koopwindPage.present(HEAPU8.subarray(rgba, rgba + 128 * 64 * 4)); });
EM_JS(void, page_note,
      (double device_seconds, double shown_seconds, int paused, int key_wait, const char* status, const char* scene),
      { koopwindPage.note(device_seconds, shown_seconds, paused, key_wait, UTF8ToString(status), UTF8ToString(scene)); });
EM_JS(void, page_notice, (const char* text), { koopwindPage.notice(UTF8ToString(text)); });
EM_JS(double, page_next_pause, (), { return koopwindPage.nextPause(); });
EM_JS(void, page_pause_reached, (), { koopwindPage.pauseReached(); });
EM_JS(int, page_next_event, (), { return koopwindPage.nextEvent(); });
EM_JS(void, page_started, (), { koopwindPage.started(); });
EM_JS(void, page_ended, (int code, double device_seconds, const char* at_until),
      { koopwindPage.ended(code, device_seconds, UTF8ToString(at_until)); });
EM_ASYNC_JS(void, page_wait, (double ms), { await koopwindPage.wait(ms); });

namespace {

// What page_next_event returns besides a key's code (0 to 255): the player's
// requests from event_request on, in the order of `request_names`.
constexpr int no_event = -1;
constexpr int event_again = 257;
constexpr int event_quit = 258;
constexpr int event_request = 300;
constexpr const char* request_names =
    "pause step back forward previous_scene next_scene restart closing slower faster";
constexpr int request_count = 10;
static_assert(int(dev::request::faster) == request_count - 1, "request_names lists every request in order");

// The keys without a character code, as dev::named_key numbers them, by the names
// that the page's key table (web/keys.js) gives the browser's keys.
constexpr const char* named_key_names[] = {"none", "f1", "f2", "f3", "f4", "f5", "f6", "f7",
                                           "f8", "f9", "f10", "f11", "f12", "left", "right", "up",
                                           "down", "home", "end", "page_up", "page_down", "insert"};
constexpr int named_key_count = int(sizeof named_key_names / sizeof named_key_names[0]);
static_assert(int(dev::named_key::insert) == named_key_count - 1, "named_key_names names every key in order");

// The player's bindings (dev::binding_of, the table that the window and the
// terminal use too) for the page: "f1 help;f5 request pause;...", every named key
// that does something.
std::string bindings()
{
    static const char* const actions[] = {"none", "request", "help", "screenshot", "record", "fullscreen", "quit"};
    static_assert(int(dev::player_action::quit) == 6, "actions names every player action in order");
    std::string out;
    for (int k = 1; k < named_key_count; k++) {
        const dev::player_binding b = dev::binding_of(dev::named_key(k));
        if (b.action == dev::player_action::none)
            continue;
        out += std::string(out.empty() ? "" : ";") + named_key_names[k] + " " + actions[int(b.action)];
        if (b.action == dev::player_action::request) {
            // The request's name: the n-th word of request_names.
            const std::string names = request_names;
            std::size_t at = 0;
            for (int i = 0; i < int(b.r); i++)
                at = names.find(' ', at) + 1;
            out += " " + names.substr(at, names.find(' ', at) - at);
        }
    }
    return out;
}

// Why the page ended the show early (the `why` of dev::show_ended).
constexpr int ended_by_quit = 1;

class page_host : public dev::host {
public:
    explicit page_host(const dev::lcd_palette& colours) : colours_(colours) {}

    std::int64_t now_ns() override { return std::int64_t(emscripten_get_now() * 1e6); }

    void present(const std::uint8_t* page) override
    {
        const std::vector<std::uint8_t> rgb = dev::lcd_rgb(page, 1, colours_);
        for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
            rgba_[j] = rgb[i];
            rgba_[j + 1] = rgb[i + 1];
            rgba_[j + 2] = rgb[i + 2];
            rgba_[j + 3] = 255;
        }
        page_present(rgba_);
    }

    // Looks at what the page gathered; when nothing, sleeps until the deadline
    // or the page's next event, and looks again. A device time that the page was
    // asked to pause at (the first wait at or past it) pauses the device there.
    dev::wake wait(std::int64_t deadline) override
    {
        page_note(dev::device_seconds(), double(dev::shown_cycles()) / double(dev::cost::cycles_per_second), dev::paused(),
                  dev::in_key_wait(), dev::player_status().c_str(), dev::scene_at(dev::scene_of(dev::shown_cycles())).name);
        dev::wake w;
        if (!dev::paused()) {
            const double pause_at = page_next_pause();
            if (pause_at >= 0 && dev::device_seconds() >= pause_at) {
                page_pause_reached();
                w.toggle_pause = true;
                return w;
            }
        }
        gather(w);
        if (!w.nothing())
            return w;
        page_wait(deadline < 0 ? -1.0 : std::max(0.0, double(deadline - now_ns()) / 1e6));
        gather(w);
        return w;
    }

    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }
    void notice(const char* text) override { page_notice(text); }

private:
    static void gather(dev::wake& w)
    {
        for (int e; (e = page_next_event()) != no_event;) {
            if (e == event_quit)
                w.end = ended_by_quit;
            else if (e >= event_request && e < event_request + request_count)
                w.ask(dev::request(e - event_request));
            else if (e >= 0 && e < 256)
                w.key(std::uint8_t(e));
        }
    }

    dev::lcd_palette colours_;
    std::uint8_t rgba_[128 * 64 * 4] = {};
};

// After the show: waits for the page to ask for it again (Enter or the button).
void wait_to_play_again()
{
    for (;;) {
        for (int e; (e = page_next_event()) != no_event;)
            if (e == event_again)
                return;
        page_wait(-1.0);
    }
}

// The player's keys as the page's help lists them, a line each: keys, a tab,
// what they do. The page records nothing, so the recording key is left out, and
// its quit key stops the show without a process to end.
std::string help_lines()
{
    std::string help;
    for (int i = 0; i < dev::player_key_count; i++) {
        const dev::player_key& k = dev::player_keys[i];
        const std::string keys = k.keys;
        if (keys == "F9")
            continue;
        help += keys + "\t" + (keys == "F10" ? "stop the show now" : k.what) + "\n";
    }
    return help;
}

int show_main() { return int(show::main()); }

} // namespace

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
    page_set_up(colour_bytes, opts.scale, opts.record_scale, request_names, bindings().c_str(), help_lines().c_str());

    page_host host(colours);
    for (;;) {
        dev::player_settings player;
        player.power.calendar = opts.clock ? *opts.clock : std::int64_t(std::time(nullptr));
        player.power.speed = opts.speed;
        player.power.speed_max = opts.speed_max;
        player.start_seconds = opts.start_seconds;
        player.start_scene = opts.start_scene;
        player.until_seconds = opts.until_seconds;
        player.until_scene = opts.until_scene;
        try {
            dev::player_start(&host, player, show_main);
        } catch (const dev::player_error&) {
            // An end before the start where one of them is a scene: known only
            // now that the scenes are mapped for this clock.
            const auto at = [](int scene) {
                return scene < 0 ? std::string() : " (at " + dev::format_time(dev::scene_at(scene).at_cycles) + ")";
            };
            const std::string problem = "until " + opts.until + at(opts.until_scene) + " does not come after start " +
                                        opts.start + at(opts.start_scene);
            page_refuse(problem.c_str(), web::page_usage().c_str());
            return 0;
        }
        if (opts.key)
            dev::key_push(*opts.key);
        page_started();
        int code = -1;
        std::string at_until;
        try {
            code = dev::player_run(show_main);
        } catch (const dev::show_ended& e) {
            // Stopped from the page (F10), or where `until` asked: no key ended it.
            if (e.why == dev::ended_at_until)
                at_until = dev::format_time(dev::shown_cycles());
        }
        dev::present_now();
        dev::power_off();
        page_ended(code, dev::device_seconds(), at_until.c_str());
        wait_to_play_again();
    }
}
