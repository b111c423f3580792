#include "player/study.h"

#include <algorithm>
#include <cstring>

#include "device/cost.h"
#include "device/device.h"
#include "pictures/pictures.h"
#include "player/words.h"

namespace player {
namespace {

// `n` in `digits` hex digits, upper case.
std::string hex(unsigned n, int digits)
{
    std::string out(std::size_t(digits), '0');
    // Filled from the right, four bits a digit. Digits beyond `digits` are dropped: 0x1234 in two
    // digits gives "34".
    for (int i = digits - 1; i >= 0; i--, n >>= 4)
        out[std::size_t(i)] = "0123456789ABCDEF"[n & 15];
    return out;
}

// A text as C writes it in a string: quotes, backslashes and line breaks escaped.
std::string c_string(const char* s)
{
    std::string out = "\"";
    for (; *s; s++) {
        // Unsigned, so that a byte from 128 up counts as above 126: 0xE9 comes out as \xE9.
        const unsigned char ch = static_cast<unsigned char>(*s);
        if (ch == '\n')
            out += "\\n";
        else if (ch == '"' || ch == '\\')
            out += std::string("\\") + char(ch);
        else if (ch < 32 || ch > 126)
            out += "\\x" + hex(ch, 2);
        else
            out += char(ch);
    }
    return out + "\"";
}

// Compares addresses, not contents: only a pointer to a picture's first byte gets its name.
const char* picture_name(const void* p)
{
    if (p == hexa)
        return "hexa";
    if (p == allyste)
        return "allyste";
    if (p == tits)
        return "tits";
    if (p == test)
        return "test";
    return "a picture";
}

const char* step_what(const dev::show_program& show, int step)
{
    return step >= 1 && step <= show.step_count ? show.steps[step - 1].what : "?";
}

const char* colour(bool black) { return black ? "black" : "white"; }

} // namespace

std::string source_file(const char* file)
{
    // A null name becomes an empty one, matches no folder and is returned empty.
    const std::string f = file ? file : "";
    // Relative already when the build maps its source folder away; else from
    // the last of the core's folders in the path.
    for (const char* dir : {"show/", "display/", "device/", "pictures/", "player/"}) {
        // The slash in front keeps "/myshow/" from matching "show/"; the + 1 below skips it again,
        // so "/src/show/a.cpp" gives "show/a.cpp".
        const std::size_t at = f.rfind(std::string("/") + dir);
        if (f.rfind(dir, 0) == 0)
            return f;
        if (at != std::string::npos)
            return f.substr(at + 1);
    }
    return f;
}

std::string call_text(const dev::trace& t, const dev::traced_call& c)
{
    std::string out = dev::routine_name(c.what);
    out += "(";
    const void* data = t.data_of(c);
    int first = 0;
    // For these two routines the data is a string, for the others it is taken as a picture's
    // address. printf is written with its text alone, print3 with its text and then its numbers.
    if (data && (c.what == dev::routine::printf || c.what == dev::routine::print3)) {
        out += c_string(static_cast<const char*>(data));
        if (c.what == dev::routine::printf)
            return out + ")";
        out += ", ";
    } else if (data) {
        out += picture_name(data);
        if (c.arg_count)
            out += ", ";
    }
    for (int i = first; i < c.arg_count; i++)
        out += (i > first ? ", " : "") + std::to_string(c.args[i]);
    return out + ")";
}

std::string segment_offset(std::uint32_t offset)
{
    return hex(dev::video_segment, 4) + ":" + hex(offset, 4);
}

const char* frame_words(dev::routine r)
{
    switch (dev::frame_of(r)) {
    case dev::coordinate_frame::device: return "device frame";
    case dev::coordinate_frame::screen: return "screen frame";
    case dev::coordinate_frame::none: break;
    }
    return "";
}

std::string call_with_frame(const dev::trace& t, const dev::traced_call& c)
{
    const std::string frame = frame_words(c.what);
    return call_text(t, c) + (frame.empty() ? "" : ", " + frame);
}

namespace {

// `n` in tenths of `per_tenth`, rounded: "5.2".
std::string tenths(std::uint64_t n, std::uint64_t per_tenth)
{
    const std::uint64_t t = (n + per_tenth / 2) / per_tenth;
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

// Device time in seconds and tenths: "5.2 s".
std::string seconds_words(std::uint64_t cycles) { return tenths(cycles, dev::cost::cycles_per_second / 10) + " s"; }

} // namespace

std::string duration_words(std::uint64_t cycles)
{
    // A whole number of microseconds, tenths of a millisecond or of a second.
    const std::uint64_t cps = dev::cost::cycles_per_second;
    if (cycles * 1000 < cps)
        return std::to_string((cycles * 1000000 + cps / 2) / cps) + " us";
    if (cycles < cps)
        return tenths(cycles, cps / 10000) + " ms";
    return seconds_words(cycles);
}

std::string call_span(const dev::traced_call& c)
{
    const std::string from = format_time(c.begin, 2), to = format_time(c.end(), 2);
    if (from != to)
        return "from " + from + " to " + to;
    return "at " + from + " for " + duration_words(c.cost);
}

std::string call_place(const dev::trace& t, const dev::traced_call& c)
{
    const dev::call_site& at = t.site_of(c);
    return source_file(at.file) + ":" + std::to_string(at.line);
}

pixel_place place_of_pixel(int x, int y)
{
    const int X = dev::lcd_width - 1 - x, Y = dev::lcd_height - 1 - y;
    return {dev::pixel_offset(std::uint16_t(X), std::uint16_t(Y)), std::uint8_t(X % 8)};
}

std::pair<int, int> pixel_of_place(pixel_place p)
{
    const int X = 8 * (p.offset % dev::page_bytes / 64) + (p.bit & 7), Y = p.offset % 64;
    return {dev::lcd_width - 1 - X, dev::lcd_height - 1 - Y};
}

std::string write_words(const dev::pixel_event& e)
{
    if (e.before == e.after)
        return std::string("wrote ") + colour(e.after) + " over " + colour(e.before) + " (no change)";
    return std::string(colour(e.before)) + " to " + colour(e.after);
}

std::string pixel_words(const dev::trace& t, int x, int y, long position)
{
    const int X = dev::lcd_width - 1 - x, Y = dev::lcd_height - 1 - y;
    const pixel_place p = place_of_pixel(x, y);
    const std::vector<dev::pixel_event> history = t.pixel_history(x, y, position);
    std::string out = "screen (" + std::to_string(x) + ", " + std::to_string(y) + "), device (" + std::to_string(X) +
                      ", " + std::to_string(Y) + "): byte 64 * (" + std::to_string(X) + " div 8) + " +
                      std::to_string(Y) + " = " + std::to_string(p.offset) + ", " + segment_offset(p.offset) +
                      ", bit " + std::to_string(X) + " mod 8 = " + std::to_string(p.bit) + "; ";
    if (history.empty())
        return out + "white, as at power-on";
    // The value comes from the last call that wrote the pixel.
    const dev::pixel_event& last = history.front();
    const dev::traced_call& c = t.calls()[last.call];
    return out + colour(last.after) + ", drawn " + colour(last.after) + " by " + call_text(t, c) + " at " +
           format_time(c.begin, 2) + ", step " + std::to_string(c.step) + ", " + step_what(t.program(), c.step);
}

std::vector<std::string> road_words(const dev::trace& t, std::size_t call, int x, int y)
{
    const std::vector<std::size_t> calls = t.road(call);
    const dev::traced_call& outer = t.calls()[calls.front()];
    const dev::show_program& show = t.program();
    const int step = outer.step;
    std::vector<std::string> road = {"main"};
    road.push_back("step " + std::to_string(step) + ", " + step_what(show, step));
    // The routine of the show that made the outermost call, and the step's own
    // routine when a helper of it did (draw_runs for K).
    const char* step_routine = step >= 1 && step <= show.step_count ? show.steps[step - 1].routine : "";
    // A template's name as the compiler gives it (draw_runs<17>), without its
    // arguments.
    std::string from = t.site_of(outer).function;
    from = from.substr(0, from.find('<'));
    if (from != "main") {
        if (from != step_routine)
            road.push_back(step_routine);
        road.push_back(from);
    }
    for (std::size_t i : calls)
        road.push_back(call_text(t, t.calls()[i]) + " at " + call_place(t, t.calls()[i]));
    const pixel_place p = place_of_pixel(x, y);
    road.push_back("byte " + segment_offset(p.offset) + ", bit " + std::to_string(p.bit));
    return road;
}

namespace {

// The innermost call under way at device time `at`, `position` being the last
// call ended by then: the next call, or one it is inside; -1 for none.
long call_under_way(const dev::trace& t, long position, std::uint64_t at)
{
    const auto& calls = t.calls();
    const std::size_t next = std::size_t(position + 1);
    if (next >= calls.size() || calls[next].begin > at || at == 0)
        return -1;
    long under = long(next);
    for (std::size_t i : t.road(next))
        if (calls[i].begin <= at && at < calls[i].end())
            under = long(i);
    return under;
}

} // namespace

std::string moment_words(const dev::trace& t, long position, std::uint64_t at)
{
    const auto& calls = t.calls();
    const std::size_t next = std::size_t(position + 1);
    const long under = call_under_way(t, position, at);
    if (under < 0) {
        if (position < 0)
            return "at power-on";
        const dev::traced_call& c = calls[std::size_t(position)];
        const std::string after = call_text(t, c) + " at " + call_place(t, c);
        // Between two calls the show counts a counted wait: nothing else takes
        // device time.
        if (next < calls.size() && at > c.end())
            return "in a counted wait after " + after + ", " + duration_words(at - c.end()) + " of " +
                   duration_words(calls[next].begin - c.end()) + " in";
        // The final key wait takes no device time: the show stands in it.
        if (c.what == dev::routine::getch)
            return "waiting for a key in " + after;
        return "after " + after;
    }
    const dev::traced_call& c = calls[std::size_t(under)];
    std::string in = duration_words(at - c.begin), of = duration_words(c.cost);
    // A sleep in seconds, its length as the show wrote it: "5.2 s of 10".
    if (c.what == dev::routine::sleep && c.arg_count == 1) {
        in = seconds_words(at - c.begin);
        of = std::to_string(c.args[0]);
    }
    return "during " + call_text(t, c) + " at " + call_place(t, c) + ", " + in + " of " + of + " in";
}

std::string explain(const dev::trace& t, int x, int y, std::uint64_t at)
{
    return explain_after(t, x, y, t.position_at(at), at);
}

std::string explain_after(const dev::trace& t, int x, int y, long position, std::uint64_t at)
{
    const std::vector<dev::pixel_event> history = t.pixel_history(x, y, position);
    std::string out = "At " + format_time(at, 2) + " (" + moment_words(t, position, at) + "), " +
                      pixel_words(t, x, y, position) + ".\n";
    if (history.empty())
        return out + "No call wrote it up to then: it is as the device powered on.\n";
    out += std::to_string(history.size()) + (history.size() == 1 ? " call wrote it" : " calls wrote it") +
           " up to then, the last first:\n";
    for (std::size_t n = 0; n < history.size(); n++) {
        const dev::traced_call& c = t.calls()[history[n].call];
        out += "  " + std::to_string(n + 1) + ". " + call_span(c) + ", step " + std::to_string(c.step) + ": " +
               write_words(history[n]) + "\n";
        std::string road;
        for (const std::string& part : road_words(t, history[n].call, x, y))
            road += (road.empty() ? "" : " > ") + part;
        out += "     " + road + "\n";
    }
    return out;
}

} // namespace player

namespace player {

study::study(const dev::show_program& show, std::int64_t calendar)
    : trace_(dev::trace_show(show, calendar)), calendar_(calendar),
      pages_(std::size_t(dev::page_count * dev::page_bytes), 0)
{
}

void study::open_at(std::uint64_t cycles, std::uint64_t drawn_to)
{
    const auto& calls = trace_.calls();
    const std::uint64_t drawn = std::max(cycles, drawn_to);
    long to = trace_.position_at(cycles);
    std::uint64_t moment = cycles;
    long printing = -1;
    // What the frame on view shows past the shown time: the calls that wrote
    // display memory and had ended by then (a sleep that ended there drew
    // nothing: the show is still in it), and a printf under way then.
    for (std::size_t i = std::size_t(to + 1); i < calls.size() && calls[i].begin < drawn; i++) {
        if (!dev::writes_display(calls[i].what))
            continue;
        if (calls[i].end() <= drawn) {
            to = long(i);
            moment = std::max<std::uint64_t>(moment, calls[i].end());
        } else if (calls[i].what == dev::routine::printf) {
            printing = long(i);
        }
    }
    go_to(printing >= 0 ? printing - 1 : to);
    moment_ = moment;
    // Between calls the trace knows display memory. A printf draws its text a
    // character at a time, device time passing between them, so that a frame
    // can show part of it: within one, the display is the device's, played to
    // where the frame was drawn (a silent run, a few milliseconds).
    if (printing >= 0) {
        moment_ = drawn;
        at_moment_ = dev::display_at(trace_.program(), calendar_, drawn);
    }
}

void study::go_to(long to)
{
    at_moment_.clear();
    to = std::max(-1L, std::min(to, long(trace_.calls().size()) - 1));
    trace_.move(pages_.data(), position_, to);
    position_ = to;
    moment_ = to < 0 ? 0 : trace_.calls()[std::size_t(to)].end();
}

namespace {

// The function of the show's own that a call of depth 0 was made from, as the
// compiler names it (draw_runs<17>: each glyph's runs their own).
const char* made_from(const dev::trace& t, std::size_t i) { return t.site_of(t.calls()[i]).function; }

} // namespace

void study::to_routine_end()
{
    const auto& calls = trace_.calls();
    std::size_t i = std::size_t(position_ + 1);
    if (i >= calls.size())
        return;
    // The call of depth 0 that the next call is, or is inside.
    while (i > 0 && calls[i].depth > 0)
        i--;
    const std::string routine = made_from(trace_, i);
    if (routine == "main") {
        to_next_step();
        return;
    }
    // On to the last call that the routine makes: the calls of depth 0 after it
    // from the same function, and every call inside them.
    std::size_t last = i;
    for (std::size_t k = i + 1; k < calls.size(); k++) {
        if (calls[k].depth == 0 && routine != made_from(trace_, k))
            break;
        last = k;
    }
    go_to(long(last));
}

// Stops on the last call of the step that the next call belongs to. With steps 1, 1, 2, 2, 3,
// position -1 goes to 1, and 1 goes to 3.
void study::to_next_step()
{
    const auto& calls = trace_.calls();
    std::size_t i = std::size_t(position_ + 1);
    if (i >= calls.size())
        return;
    const int step = calls[i].step;
    while (i < calls.size() && calls[i].step == step)
        i++;
    go_to(long(i) - 1);
}

// Null before the first call, so callers check the position or the pointer first.
const dev::traced_call* study::current() const { return position_ < 0 ? nullptr : &trace_.calls()[std::size_t(position_)]; }

std::vector<std::uint16_t> study::current_writes() const
{
    std::vector<std::uint16_t> offsets;
    if (position_ < 0)
        return offsets;
    const auto [first, last] = trace_.writes_of(std::size_t(position_));
    for (std::size_t k = first; k < last; k++) {
        const dev::pixel_write& w = trace_.writes()[k];
        if (!w.whole_page)
            offsets.push_back(w.offset);
        else
            for (int b = 0; b < dev::page_bytes; b++)
                offsets.push_back(std::uint16_t(w.offset + b));
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

long study::under_way() const { return call_under_way(trace_, position_, moment_); }

std::string study::place_words() const
{
    const std::size_t n = trace_.calls().size();
    if (position_ < 0)
        return "at power-on, before the first of " + std::to_string(n) + " calls";
    const dev::traced_call& c = *current();
    std::string out = "after call " + std::to_string(position_ + 1) + " of " + std::to_string(n) + ", " +
                      call_with_frame(trace_, c) + " at " + call_place(trace_, c) + ", " + call_span(c);
    if (moment_ != c.end())
        out += "; " + moment_words(trace_, position_, moment_);
    return out;
}

std::vector<study::listed_call> study::calls_around(int before, int after) const
{
    std::vector<listed_call> list;
    const long n = long(trace_.calls().size());
    for (long p = std::max(0L, position_ - before); p < std::min(n, position_ + after + 1); p++) {
        const dev::traced_call& c = trace_.calls()[std::size_t(p)];
        list.push_back({p, call_span(c) + "  step " + std::to_string(c.step) + "  " +
                               std::string(std::size_t(2 * c.depth), ' ') + call_text(trace_, c)});
    }
    return list;
}

std::vector<std::string> study::history_filters(int x, int y) const
{
    std::vector<std::string> filters = {"every write"};
    std::vector<int> steps;
    std::vector<dev::routine> routines;
    for (const dev::pixel_event& e : trace_.pixel_history(x, y, position_)) {
        const dev::traced_call& c = trace_.calls()[e.call];
        if (std::find(steps.begin(), steps.end(), c.step) == steps.end())
            steps.push_back(c.step);
        if (std::find(routines.begin(), routines.end(), c.what) == routines.end())
            routines.push_back(c.what);
    }
    std::sort(steps.begin(), steps.end());
    for (int step : steps)
        filters.push_back("step " + std::to_string(step));
    for (dev::routine r : routines)
        filters.push_back(dev::routine_name(r));
    return filters;
}

std::vector<study::history_entry> study::history(int x, int y, int filter) const
{
    const std::vector<std::string> filters = history_filters(x, y);
    const std::string kept = filter > 0 && filter < int(filters.size()) ? filters[std::size_t(filter)] : "";
    std::vector<history_entry> entries;
    for (const dev::pixel_event& e : trace_.pixel_history(x, y, position_)) {
        const dev::traced_call& c = trace_.calls()[e.call];
        const std::string step = "step " + std::to_string(c.step);
        if (!kept.empty() && kept != step && kept != dev::routine_name(c.what))
            continue;
        entries.push_back({long(e.call), call_span(c) + ", " + step + ": " + write_words(e),
                           road_words(trace_, e.call, x, y)});
    }
    return entries;
}

std::string study::describe_pixel(int x, int y) const { return explain_after(trace_, x, y, position_, cycles()); }

std::string study::source_file_now() const
{
    // The test comes first because `current()` is null before the first call.
    return position_ < 0 ? "" : source_file(trace_.site_of(*current()).file);
}

unsigned study::source_line_now() const { return position_ < 0 ? 0 : trace_.site_of(*current()).line; }

} // namespace player
