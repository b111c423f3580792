/*
 * Turns the recorded trace of a show into words and lets a reader move back and forth through it.
 * The free functions build text in layers: a source place or a call, then the road to one changed
 * byte, then the whole account of a pixel. `study` traces the show once at construction and keeps
 * a position, the index of the last call made, next to display memory. Its moves end in `go_to`,
 * which changes memory and position together, and its queries read from that position. A negative
 * position stands for the moment before the first call.
 */
#include "player/study.h"

#include <algorithm>
#include <cstring>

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

std::string place(const dev::trace& t, const dev::traced_call& c)
{
    const dev::call_site& at = t.site_of(c);
    return source_file(at.file) + ":" + std::to_string(at.line);
}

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

std::string pixel_words(const dev::trace& t, int x, int y, long position)
{
    // Device coordinates run from the opposite corner. On a 128 x 64 screen, (0, 0) is device
    // (127, 63): byte 64 * 15 + 63 = 1023, which is 03FF, bit 7.
    const int X = dev::lcd_width - 1 - x, Y = dev::lcd_height - 1 - y;
    const unsigned offset = dev::pixel_offset(std::uint16_t(X), std::uint16_t(Y));
    // The pixel's value after `position`: the last change of its bit up to then.
    const std::vector<std::size_t> history = t.pixel_history(x, y, position);
    // The history has the newest change first, so its front decides the colour. With no change the
    // pixel is reported as white.
    const bool black = !history.empty() && (t.changes()[history.front()].after & dev::pixel_mask(std::uint16_t(X)));
    return "screen (" + std::to_string(x) + ", " + std::to_string(y) + "), device (" + std::to_string(X) + ", " +
           std::to_string(Y) + "): byte 64 * (" + std::to_string(X) + " div 8) + " + std::to_string(Y) + " = " +
           std::to_string(offset) + ", " + segment_offset(offset) + ", bit " + std::to_string(X) + " mod 8 = " +
           std::to_string(X % 8) + "; " + (black ? "black" : "white");
}

std::vector<std::string> road_words(const dev::trace& t, std::size_t change, int x)
{
    const dev::byte_change& ch = t.changes()[change];
    const std::vector<std::size_t> calls = t.road(ch.call);
    const dev::traced_call& outer = t.calls()[calls.front()];
    const dev::show_program& show = t.program();
    // Steps count from 1, hence the - 1 into `steps`; a number outside the table reads "?".
    const int step = outer.step;
    std::vector<std::string> road = {"main"};
    road.push_back("step " + std::to_string(step) + ", " +
                   (step >= 1 && step <= show.step_count ? show.steps[step - 1].what : "?"));
    // The routine of the show that made the outermost call, and the step's own
    // routine when a helper of it did (draw_runs for K).
    const char* step_routine = step >= 1 && step <= show.step_count ? show.steps[step - 1].routine : "";
    // A template's name as the compiler gives it (draw_runs<17>), without its
    // arguments.
    std::string from = t.site_of(outer).function;
    from = from.substr(0, from.find('<'));
    // A call made straight from main has no routine to name, as "main" already opens the road.
    if (from != "main") {
        if (from != step_routine)
            road.push_back(step_routine);
        road.push_back(from);
    }
    // From the outermost call to the innermost, which made the change.
    for (std::size_t i : calls)
        road.push_back(call_text(t, t.calls()[i]) + " at " + place(t, t.calls()[i]));
    const int X = dev::lcd_width - 1 - x;
    road.push_back("byte " + segment_offset(ch.offset) + ", bit " + std::to_string(X % 8));
    return road;
}

std::string explain(const dev::trace& t, int x, int y, std::uint64_t at)
{
    return explain_after(t, x, y, t.position_at(at), at);
}

// `position` alone decides which changes count; `at` is only the time printed.
std::string explain_after(const dev::trace& t, int x, int y, long position, std::uint64_t at)
{
    const std::vector<std::size_t> history = t.pixel_history(x, y, position);
    std::string out = "At " + format_time(at, 2) + ", " + pixel_words(t, x, y, position) + ".\n";
    if (history.empty())
        return out + "No call changed it up to then: it is as the device powered on.\n";
    out += std::to_string(history.size()) + (history.size() == 1 ? " call changed it" : " calls changed it") +
           " up to then, the last first:\n";
    // A byte holds eight pixels, so both its old and new values are masked down to this one.
    const std::uint8_t mask = dev::pixel_mask(std::uint16_t(dev::lcd_width - 1 - x));
    for (std::size_t n = 0; n < history.size(); n++) {
        const dev::byte_change& ch = t.changes()[history[n]];
        const dev::traced_call& c = t.calls()[ch.call];
        out += "  " + std::to_string(n + 1) + ". " + format_time(c.begin, 2) + ", step " + std::to_string(c.step) +
               ": " + ((ch.before & mask) ? "black" : "white") + " to " + ((ch.after & mask) ? "black" : "white") +
               "\n";
        std::string road;
        for (const std::string& part : road_words(t, history[n], x))
            road += (road.empty() ? "" : " > ") + part;
        out += "     " + road + "\n";
    }
    return out;
}

} // namespace player

namespace player {

// The whole show is traced here, before any move; memory starts as all zeros.
study::study(const dev::show_program& show, std::int64_t calendar)
    : trace_(dev::trace_show(show, calendar)), pages_(std::size_t(dev::page_count * dev::page_bytes), 0)
{
}

void study::open_at(std::uint64_t cycles) { go_to(trace_.position_at(cycles)); }

void study::go_to(long to)
{
    // The size is made signed before the subtraction, so an empty trace gives -1 instead of
    // wrapping around.
    to = std::max(-1L, std::min(to, long(trace_.calls().size()) - 1));
    // Must run before `position_` is set, since it needs the position that `pages_` still shows.
    trace_.move(pages_.data(), position_, to);
    position_ = to;
}

void study::to_routine_end()
{
    const auto& calls = trace_.calls();
    // Starting from the next call, not the current one, makes each use advance until the trace
    // ends.
    std::size_t i = std::size_t(position_ + 1);
    if (i >= calls.size())
        return;
    // The call of depth 0 that the next call is in, and its last call.
    while (i > 0 && calls[i].depth > 0)
        i--;
    // With depths 0, 1, 1, 0 and position 0, the search goes back to call 0, `last` stops at 3 and
    // the move ends on call 2.
    std::size_t last = i + 1;
    while (last < calls.size() && calls[last].depth > 0)
        last++;
    go_to(long(last) - 1);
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

std::uint64_t study::cycles() const { return position_ < 0 ? 0 : trace_.calls()[std::size_t(position_)].end(); }

// Null before the first call, so callers check the position or the pointer first.
const dev::traced_call* study::current() const { return position_ < 0 ? nullptr : &trace_.calls()[std::size_t(position_)]; }

std::vector<std::uint16_t> study::current_changes() const
{
    std::vector<std::uint16_t> offsets;
    if (position_ < 0)
        return offsets;
    // `last` is one past the end; an offset is added for every recorded change, without merging
    // repeats.
    const auto [first, last] = trace_.changes_of(std::size_t(position_));
    for (std::size_t k = first; k < last; k++)
        offsets.push_back(trace_.changes()[k].offset);
    return offsets;
}

std::vector<study::listed_call> study::calls_around(int before, int after) const
{
    std::vector<listed_call> list;
    const long n = long(trace_.calls().size());
    // At position 10 with 3 before and 2 after, this lists calls 7 to 12, the current one
    // included; at -1 it lists 0 and 1.
    for (long p = std::max(0L, position_ - before); p < std::min(n, position_ + after + 1); p++) {
        const dev::traced_call& c = trace_.calls()[std::size_t(p)];
        // `p` is the same index that `go_to` takes; nested calls are indented two blanks a level.
        list.push_back({p, format_time(c.begin, 2) + "  step " + std::to_string(c.step) + "  " +
                               std::string(std::size_t(2 * c.depth), ' ') + call_text(trace_, c)});
    }
    return list;
}

std::string study::describe_pixel(int x, int y) const { return explain_after(trace_, x, y, position_, cycles()); }

std::string study::source_file_now() const
{
    // The test comes first because `current()` is null before the first call.
    return position_ < 0 ? "" : source_file(trace_.site_of(*current()).file);
}

unsigned study::source_line_now() const { return position_ < 0 ? 0 : trace_.site_of(*current()).line; }

} // namespace player
