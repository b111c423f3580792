// The study of the show in the page, on the WebAssembly's side (web/page_study.h).
// The page's script calls the functions at the end, while the show waits,
// paused; each answers in JSON, in a buffer that stays as it is until the next
// call, in the player's words (player/study.h). The script reads display memory
// itself, through study_memory.
//
// This file is built without exception handling: nothing here throws but a
// failed allocation, which ends the page anyway, and the handling would give
// each call of the answers' writing a landing pad of its own in the WebAssembly.
#include "web/page_study.h"

#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "device/layout.h"
#include "player/study.h"
#include "player/words.h"
#include "show/show.h"

namespace web {

// A page of display memory as the canvas takes it: 128 x 64 RGBA in the LCD's
// colours, written straight from the page, with nothing made on the way: every
// frame comes through here, the first while the WebAssembly is still cold.
void rgba_of(const std::uint8_t* page, const dev::lcd_palette& colours, std::uint8_t* rgba)
{
    const dev::rgb ground_and_ink[2] = {colours.ground, colours.ink};
    for (int y = 0; y < dev::lcd_height; y++)
        for (int x = 0; x < dev::lcd_width; x++, rgba += 4) {
            const dev::rgb c = ground_and_ink[dev::screen_pixel(page, x, y)];
            rgba[0] = c.r;
            rgba[1] = c.g;
            rgba[2] = c.b;
            rgba[3] = 255;
        }
}

namespace {

// The study of the show as the page holds it: made when the view first opens,
// for the calendar clock the show plays on, and kept for the next time while the
// clock stays. All of the page's state for it is here.
struct page_study {
    std::unique_ptr<player::study> study;
    std::int64_t calendar = 0;     // the clock of the show that plays
    std::uint64_t shown = 0;       // the shown time at the show's last wait
    std::uint64_t drawn_to = 0;    // device time then: the display on view was drawn to it
    long opened_at = -1;           // the place as the view opened
    dev::lcd_palette colours;
    std::uint8_t rgba[128 * 64 * 4] = {};
    std::string said;              // the last answer handed to the page
};
page_study studying;

// A JSON text, written as it goes: values in order, with their names inside an
// object.
class json {
public:
    void begin(char bracket)
    {
        comma();
        out += bracket;
        first = true;
    }
    void end(char bracket)
    {
        out += bracket;
        first = false;
    }
    void name(const char* n)
    {
        text(n);
        out += ':';
        first = true;
    }
    void text(const std::string& s)
    {
        comma();
        out += '"';
        for (const char ch : s) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\')
                out += '\\';
            if (c >= 0x20) {
                out += ch;
                continue;
            }
            out += "\\u00";
            out += "0123456789abcdef"[c >> 4];
            out += "0123456789abcdef"[c & 15];
        }
        out += '"';
    }
    void number(long n)
    {
        comma();
        out += std::to_string(n);
    }
    void null()
    {
        comma();
        out += "null";
    }

    std::string out;

private:
    void comma()
    {
        if (!first)
            out += ',';
        first = false;
    }
    bool first = true;
};

// The line of the show's own source that call `i` comes from: where the show
// made it, or made the call it is inside (hline's inv_pixel comes from the
// show's hline), as ["show/opening.cpp",54]; null for none.
void show_line(json& j, const dev::trace& t, std::size_t i)
{
    const std::vector<std::size_t> road = t.road(i);
    for (std::size_t k = road.size(); k-- > 0;) {
        const dev::call_site& at = t.site_of(t.calls()[road[k]]);
        const std::string file = player::source_file(at.file);
        if (file.rfind("show/", 0) == 0) {
            j.begin('[');
            j.text(file);
            j.number(at.line);
            j.end(']');
            return;
        }
    }
    j.null();
}

// The place: which call of how many, its device time (as words and in
// cycles), the call and where it was made, the bytes it changed and the calls
// around it.
std::string place_json(const player::study& s)
{
    const dev::trace& t = s.traced();
    json j;
    j.begin('{');
    j.name("position");
    j.number(s.position());
    j.name("calls");
    j.number(long(t.calls().size()));
    j.name("time");
    j.text(player::format_time(s.cycles(), 2));
    j.name("cycles");
    j.number(long(s.cycles()));
    j.name("words");
    j.text(s.place_words());
    if (const dev::traced_call* c = s.current()) {
        const dev::show_program& show = t.program();
        j.name("step");
        j.number(c->step);
        j.name("stepWhat");
        j.text(c->step >= 1 && c->step <= show.step_count ? show.steps[c->step - 1].what : "");
        j.name("call");
        j.text(player::call_text(t, *c));
        const dev::call_site& at = t.site_of(*c);
        j.name("site");
        j.text(player::source_file(at.file) + ":" + std::to_string(at.line));
        // The show's line where it stands: the call under way (the sleep it
        // was paused in), else the call at the place. At the end of the call
        // at the place (a place moved to), that call's, as the place says, even
        // where the next call begins at the same moment.
        const long under = s.cycles() != c->end() ? s.under_way() : -1;
        j.name("show");
        show_line(j, t, std::size_t(under >= 0 ? under : s.position()));
    }
    j.name("lit");
    j.begin('[');
    for (const std::uint16_t offset : s.current_writes())
        j.number(offset);
    j.end(']');
    j.name("around");
    j.begin('[');
    for (const player::study::listed_call& l : s.calls_around(4, 4)) {
        j.begin('[');
        j.number(l.position);
        j.text(l.text);
        j.end(']');
    }
    j.end(']');
    j.end('}');
    return j.out;
}

// Screen pixel (x, y) at the place: where it lies (its byte and bit, for the
// memory view's frame) and its value, the filters of its history, and the
// calls that wrote it up to then kept by filter `filter`, the last first, with
// their roads.
std::string pixel_json(const player::study& s, int x, int y, int filter)
{
    const dev::trace& t = s.traced();
    const player::pixel_place at = player::place_of_pixel(x, y);
    json j;
    j.begin('{');
    j.name("words");
    j.text(player::pixel_words(t, x, y, s.position()));
    j.name("offset");
    j.number(at.offset);
    j.name("bit");
    j.number(at.bit);
    j.name("filters");
    j.begin('[');
    for (const std::string& f : s.history_filters(x, y))
        j.text(f);
    j.end(']');
    j.name("history");
    j.begin('[');
    for (const player::study::history_entry& e : s.history(x, y, filter)) {
        j.begin('{');
        j.name("position");
        j.number(e.position);
        j.name("what");
        j.text(e.what);
        j.name("show");
        show_line(j, t, std::size_t(e.position));
        j.name("road");
        j.begin('[');
        for (const std::string& part : e.road)
            j.text(part);
        j.end(']');
        j.end('}');
    }
    j.end(']');
    j.end('}');
    return j.out;
}

const char* answer(std::string text)
{
    studying.said = std::move(text);
    return studying.said.c_str();
}

} // namespace

void study_show_starts(std::int64_t calendar, const dev::lcd_palette& colours)
{
    if (calendar != studying.calendar)
        studying.study.reset();  // the show runs another course on another clock
    studying.calendar = calendar;
    studying.colours = colours;
}

void study_show_waits(std::uint64_t shown, std::uint64_t drawn_to)
{
    studying.shown = shown;
    studying.drawn_to = drawn_to;
}

std::optional<std::uint64_t> study_left()
{
    if (!studying.study || studying.study->position() == studying.opened_at)
        return std::nullopt;
    return studying.study->cycles();
}

// How the page's script moves the place (study_move).
enum class study_move_kind { to_call, forward, back, routine_end, next_step };

extern "C" {

// Opens the study where the show stands (it waits, paused): at the shown time
// of its last wait, on the display the page shows (player::study::open_at).
// The first time for a calendar clock, the whole show is traced first.
EMSCRIPTEN_KEEPALIVE const char* study_open()
{
    if (!studying.study)
        studying.study = std::make_unique<player::study>(show::program, studying.calendar);
    studying.study->open_at(studying.shown, studying.drawn_to);
    studying.opened_at = studying.study->position();
    return answer(place_json(*studying.study));
}

// Moves the place (`to`: the call to go to the moment after, for to_call).
EMSCRIPTEN_KEEPALIVE const char* study_move(int how, int to)
{
    player::study& s = *studying.study;
    switch (study_move_kind(how)) {
    case study_move_kind::to_call: s.go_to(to); break;
    case study_move_kind::forward: s.step_forward(); break;
    case study_move_kind::back: s.step_back(); break;
    case study_move_kind::routine_end: s.to_routine_end(); break;
    case study_move_kind::next_step: s.to_next_step(); break;
    }
    return answer(place_json(s));
}

EMSCRIPTEN_KEEPALIVE const char* study_pixel(int x, int y, int filter)
{
    if (x < 0 || y < 0 || x >= dev::lcd_width || y >= dev::lcd_height)
        return answer("null");
    return answer(pixel_json(*studying.study, x, y, filter));
}

// The screen pixel whose bit `bit` lies in byte `offset` of page 0, for a
// click on the memory view: [x, y].
EMSCRIPTEN_KEEPALIVE const char* study_pixel_of_byte(int offset, int bit)
{
    if (offset < 0 || offset >= dev::page_bytes || bit < 0 || bit > 7)
        return answer("null");
    const auto [x, y] = player::pixel_of_place({std::uint16_t(offset), std::uint8_t(bit)});
    return answer("[" + std::to_string(x) + "," + std::to_string(y) + "]");
}

// Display memory at the place: page 0, the page that the show draws and shows.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* study_memory() { return studying.study->pages(); }

// The display at the place in the LCD's colours, 128 x 64 RGBA, as the show's
// frames are presented.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* study_picture()
{
    rgba_of(studying.study->pages(), studying.colours, studying.rgba);
    return studying.rgba;
}

} // extern "C"

} // namespace web
