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
EM_JS(void, page_set_up, (const std::uint8_t* colours, int scale, int record_scale),
      { koopwindPage.setUp(HEAPU8.slice(colours, colours + 9), scale, record_scale); });
EM_JS(void, page_present, (const std::uint8_t* rgba), { koopwindPage.present(HEAPU8.subarray(rgba, rgba + 128 * 64 * 4)); });
EM_JS(void, page_note, (double device_seconds, int paused), { koopwindPage.note(device_seconds, paused); });
EM_JS(double, page_next_pause, (), { return koopwindPage.nextPause(); });
EM_JS(void, page_pause_reached, (), { koopwindPage.pauseReached(); });
EM_JS(int, page_next_event, (), { return koopwindPage.nextEvent(); });
EM_JS(void, page_started, (), { koopwindPage.started(); });
EM_JS(void, page_ended, (int code, double device_seconds), { koopwindPage.ended(code, device_seconds); });
EM_ASYNC_JS(void, page_wait, (double ms), { await koopwindPage.wait(ms); });

namespace {

// What page_next_event returns besides a key's code (0 to 255).
constexpr int no_event = -1;
constexpr int event_pause = 256;
constexpr int event_again = 257;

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
        page_note(dev::device_seconds(), dev::paused());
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

private:
    static void gather(dev::wake& w)
    {
        for (int e; (e = page_next_event()) != no_event;) {
            if (e == event_pause)
                w.toggle_pause = !w.toggle_pause;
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

} // namespace

int main()
{
    char* query = page_query();
    const web::parsed_page_options parsed = web::parse_page_options(query);
    std::free(query);
    if (!parsed.ok) {
        page_refuse(parsed.problem.c_str(), web::page_usage);
        return 0;
    }
    const web::page_options& opts = parsed.opts;
    const dev::lcd_palette colours = dev::palette_of(opts.colours);
    const std::uint8_t colour_bytes[9] = {colours.ground.r, colours.ground.g, colours.ground.b,
                                          colours.ink.r,    colours.ink.g,    colours.ink.b,
                                          colours.bezel.r,  colours.bezel.g,  colours.bezel.b};
    page_set_up(colour_bytes, opts.scale, opts.record_scale);

    page_host host(colours);
    for (;;) {
        dev::power_settings power;
        power.calendar = opts.clock ? *opts.clock : std::int64_t(std::time(nullptr));
        power.speed = opts.speed;
        power.speed_max = opts.speed_max;
        dev::power_on(&host, power);
        if (opts.key)
            dev::key_push(*opts.key);
        page_started();
        const int code = show::main();
        dev::present_now();
        dev::power_off();
        page_ended(code, dev::device_seconds());
        wait_to_play_again();
    }
}
