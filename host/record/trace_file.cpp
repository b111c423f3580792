#include "host/record/trace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/calls.h"
#include "device/program.h"
#include "device/trace.h"
#include "host/common/errors.h"
#include "host/record/output_file.h"
#include "player/study.h"

namespace koopwind {

using dev::byte_change;
using dev::call_site;
using dev::routine;
using dev::scene_of_step;
using dev::show_program;
using dev::trace;
using dev::traced_call;

namespace {

// A JSON string: quotes, backslashes and control characters escaped.
std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

} // namespace

std::string trace_line(const trace& t, std::size_t i)
{
    const traced_call& c = t.calls()[i];
    const call_site& at = t.site_of(c);
    const show_program& show = t.program();
    std::string line = "{\"seq\":" + std::to_string(i) + ",\"begin\":" + std::to_string(c.begin) +
                       ",\"cost\":" + std::to_string(c.cost) + ",\"depth\":" + std::to_string(c.depth) +
                       ",\"step\":" + std::to_string(c.step);
    if (c.step >= 1 && c.step <= show.step_count)
        line += ",\"step_is\":" + json_string(show.steps[c.step - 1].what) +
                ",\"scene\":" + json_string(scene_of_step(show, c.step));
    line += ",\"routine\":" + json_string(routine_name(c.what)) + ",\"call\":" + json_string(player::call_text(t, c));
    line += ",\"args\":[";
    for (int a = 0; a < c.arg_count; a++)
        line += (a ? "," : "") + std::to_string(c.args[a]);
    line += "]";
    if (const void* data = t.data_of(c); data && c.what == routine::printf)
        line += ",\"text\":" + json_string(static_cast<const char*>(data));
    line += ",\"file\":" + json_string(player::source_file(at.file)) + ",\"line\":" + std::to_string(at.line) +
            ",\"function\":" + json_string(at.function);
    // The bytes the call wrote itself (a routine's callees list their own).
    const auto [first, last] = t.changes_of(i);
    std::string changes;
    for (std::size_t k = first; k < last; k++)
        if (t.changes()[k].call == i) {
            const byte_change& ch = t.changes()[k];
            changes += (changes.empty() ? "" : ",") + std::string("[") + std::to_string(ch.offset) + "," +
                       std::to_string(ch.before) + "," + std::to_string(ch.after) + "]";
        }
    line += ",\"changes\":[" + changes + "]}";
    return line;
}

std::string write_trace(const std::string& path, const trace& t, long last)
{
    output_file out(path);
    const std::size_t count = std::size_t(std::min<long>(last + 1, long(t.calls().size())));
    std::string buffer;
    for (std::size_t i = 0; i < count; i++) {
        buffer += trace_line(t, i);
        buffer += '\n';
        if (buffer.size() > (1 << 16) || i + 1 == count) {
            if (!out.write(buffer.data(), buffer.size()))
                throw host_error("cannot write the trace " + out.path() + ": " + std::strerror(out.error()) +
                                   " (no file was written)");
            buffer.clear();
        }
    }
    out.commit();
    return out.path();
}

} // namespace koopwind
