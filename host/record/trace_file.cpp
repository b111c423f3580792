#include "host/record/trace_file.h"

#include <zlib.h>

#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <cstring>
#include <vector>

#include "device/calls.h"
#include "device/program.h"
#include "device/trace.h"
#include "host/common/errors.h"
#include "host/record/output_file.h"
#include "player/study.h"

namespace koopwind {

using dev::byte_change;
using dev::call_site;
using dev::coordinate_frame;
using dev::pixel_write;
using dev::routine;
using dev::show_program;
using dev::trace;
using dev::traced_call;

namespace {

bool ends_with(const std::string& s, const char* end)
{
    const std::size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// Deflates text into a gzip file on a thread of its own while the next chunk
// is made: the JSON Lines of the whole show are some 60 MB, which zlib takes
// about as long to deflate as the program takes to write.
class deflater {
public:
    explicit deflater(output_file& file) : file_(file)
    {
        // A gzip header (15 + 16): what gunzip and zcat read.
        if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw host_error("cannot compress the trace " + file_.path() + ": zlib could not start");
        worker_ = std::thread([this] { work(); });
    }
    ~deflater()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
        deflateEnd(&z_);
    }
    deflater(const deflater&) = delete;
    deflater& operator=(const deflater&) = delete;

    // Hands `text` over (and leaves `text` empty for the next chunk); with
    // `last`, waits until all of it is in the file.
    void hand(std::string& text, bool last)
    {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, [this] { return !full_ || error_; });
        if (!error_) {
            std::swap(pending_, text);
            full_ = true;
            last_ = last;
            changed_.notify_all();
        }
        text.clear();
        if (last)
            changed_.wait(lock, [this] { return finished_ || error_; });
        if (error_)
            throw output_error("cannot write the trace " + file_.path() + ": " + std::strerror(error_) +
                               " (no file was written)");
    }

private:
    void work()
    {
        std::string text;
        for (;;) {
            bool last = false;
            {
                std::unique_lock<std::mutex> lock(m_);
                changed_.wait(lock, [this] { return full_ || stop_; });
                if (!full_)
                    return;
                std::swap(text, pending_);
                full_ = false;
                last = last_;
            }
            changed_.notify_all();
            const int error = deflate_chunk(text, last);
            const std::lock_guard<std::mutex> lock(m_);
            error_ = error;
            finished_ = last;
            changed_.notify_all();
            if (last || error)
                return;
        }
    }
    // Returns the system's reason when the file could not be written, else 0.
    int deflate_chunk(std::string& text, bool last)
    {
        z_.next_in = reinterpret_cast<Bytef*>(text.data());
        z_.avail_in = uInt(text.size());
        int r;
        do {
            unsigned char out[1 << 16];
            z_.next_out = out;
            z_.avail_out = sizeof out;
            r = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t n = sizeof out - z_.avail_out;
            if (n && !file_.write(out, n))
                return file_.error();
        } while (z_.avail_out == 0 || (last && r != Z_STREAM_END));
        text.clear();
        return 0;
    }

    output_file& file_;
    z_stream z_{};
    std::thread worker_;
    std::mutex m_;
    std::condition_variable changed_;
    std::string pending_;
    bool full_ = false, last_ = false, finished_ = false, stop_ = false;
    int error_ = 0;
};

// The file as it is written: text gathered in a buffer and handed to the
// output file (or to a deflater, for a .gz) a quarter of a megabyte at a time.
// The whole show's trace is some 200,000 calls: each is appended as
// characters, with no string made for it.
class trace_text {
public:
    trace_text(const std::string& path, bool gzip) : file_(path)
    {
        buffer_.reserve(chunk + 4096);
        if (gzip)
            gzip_ = std::make_unique<deflater>(file_);
    }
    trace_text(const trace_text&) = delete;
    trace_text& operator=(const trace_text&) = delete;

    trace_text& operator<<(const char* s)
    {
        buffer_ += s;
        return *this;
    }
    trace_text& operator<<(const std::string& s)
    {
        buffer_ += s;
        return *this;
    }
    trace_text& operator<<(char c)
    {
        buffer_ += c;
        return *this;
    }
    trace_text& number(long long n)
    {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
        buffer_.append(digits, end);
        return *this;
    }
    // Device time in microseconds: a cycle of the 8 MHz clock is 0.125 us, so
    // three decimals say it exactly.
    trace_text& microseconds(std::uint64_t cycles)
    {
        number(static_cast<long long>(cycles / 8));
        if (const unsigned eighths = unsigned(cycles % 8)) {
            const unsigned thousandths = eighths * 125;
            char f[5] = {'.', char('0' + thousandths / 100), char('0' + thousandths / 10 % 10), char('0' + thousandths % 10), 0};
            // Trailing zeros dropped: .5, .25, .125.
            int n = 4;
            while (f[n - 1] == '0')
                n--;
            buffer_.append(f, std::size_t(n));
        }
        return *this;
    }
    // A JSON string: quotes, backslashes and control characters escaped.
    trace_text& quoted(const char* s)
    {
        buffer_ += '"';
        for (; *s; s++) {
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c == '"' || c == '\\') {
                buffer_ += '\\';
                buffer_ += char(c);
            } else if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                buffer_ += "\\u00";
                buffer_ += hex[c >> 4];
                buffer_ += hex[c & 15];
            } else {
                buffer_ += char(c);
            }
        }
        buffer_ += '"';
        return *this;
    }
    trace_text& quoted(const std::string& s) { return quoted(s.c_str()); }

    // Hands what is gathered on when a chunk is full.
    void maybe_flush()
    {
        if (buffer_.size() >= chunk)
            flush(false);
    }
    std::string finish()
    {
        flush(true);
        file_.commit();
        return file_.path();
    }

private:
    static constexpr std::size_t chunk = 1 << 18;

    void flush(bool last)
    {
        if (gzip_) {
            gzip_->hand(buffer_, last);
            buffer_.reserve(chunk + 4096);
            return;
        }
        put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void put(const void* data, std::size_t n)
    {
        if (n && !file_.write(data, n))
            throw output_error("cannot write the trace " + file_.path() + ": " + std::strerror(file_.error()) +
                               " (no file was written)");
    }

    output_file file_;
    std::unique_ptr<deflater> gzip_;
    std::string buffer_;
};

// Where each call was made from, as the file says it: a few hundred places for
// 200,000 calls, each worked out once.
class site_names {
public:
    explicit site_names(const trace& t) : t_(t) {}
    const std::string& file(const traced_call& c) { return of(c).file; }
    const std::string& place(const traced_call& c) { return of(c).place; }

private:
    struct names {
        std::string file, place;
    };
    const names& of(const traced_call& c)
    {
        if (c.site >= known_.size())
            known_.resize(std::size_t(c.site) + 1);
        names& n = known_[c.site];
        if (n.file.empty()) {
            n.file = player::source_file(t_.site_of(c).file);
            n.place = player::call_place(t_, c);
        }
        return n;
    }
    const trace& t_;
    std::vector<names> known_;
};

// What tells a call's place in the show: its step and scene, as numbers and names.
const char* scene_of(const trace& t, int step) { return dev::scene_of_step(t.program(), step); }

const char* step_is(const trace& t, int step)
{
    const show_program& show = t.program();
    return step >= 1 && step <= show.step_count ? show.steps[step - 1].what : "";
}

const char* frame_name(routine r)
{
    switch (dev::frame_of(r)) {
    case coordinate_frame::device: return "device";
    case coordinate_frame::screen: return "screen";
    case coordinate_frame::none: break;
    }
    return "none";
}

// The pixels call i wrote itself (a routine's callees list their own), after
// `comma`: each byte as [offset, the bits written] in "wrote", and a page
// written whole as its number in "wrote_page". Nothing for a routine that
// writes nothing itself.
void wrote(trace_text& out, const trace& t, std::size_t i, const char* comma)
{
    if (!dev::writes_display(t.calls()[i].what))
        return;
    const auto [first, last] = t.writes_of(i);
    bool any = false;
    int whole_page = -1;
    out << comma << "\"wrote\":[";
    for (std::size_t k = first; k < last; k++) {
        const pixel_write& w = t.writes()[k];
        if (w.call != i)
            continue;
        if (w.whole_page) {
            whole_page = w.offset / dev::page_bytes;
            continue;
        }
        out << (any ? ",[" : "[");
        out.number(w.offset) << ',';
        out.number(w.mask) << ']';
        any = true;
    }
    out << ']';
    if (whole_page >= 0) {
        out << ",\"wrote_page\":";
        out.number(whole_page);
    }
}

// When an event happened: a complete event ("X") from `begin` for `cost`; one
// that took no device time (randomize, time, srand, getch; the first step) an
// instant on its track ("i"), since the viewers, which order events of one
// moment by their length, would put a complete event of no length inside the
// one that begins with it.
void event_time(trace_text& out, std::uint64_t begin, std::uint64_t cost)
{
    out << (cost ? "\"ph\":\"X\",\"ts\":" : "\"ph\":\"i\",\"s\":\"t\",\"ts\":");
    out.microseconds(begin);
    if (cost) {
        out << ",\"dur\":";
        out.microseconds(cost);
    }
}

// The Trace Event Format's JSON object: the process and its two tracks named,
// the steps on one, the calls on the other.
void write_events(trace_text& out, const trace& t, std::size_t count, std::int64_t clock)
{
    site_names sites(t);
    const auto& calls = t.calls();
    const show_program& show = t.program();
    out << "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"program\":\"koopwind\",\"clock\":";
    out.number(clock) << ",\"time\":\"device time, 1 us = 8 cycles of the device's 8 MHz clock\"},\"traceEvents\":[\n";
    out << "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"the show, --clock ";
    out.number(clock) << "\"}},\n";
    out << "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"steps of the timeline\"}},\n";
    out << "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":2,\"args\":{\"name\":\"calls\"}},\n";
    out << "{\"name\":\"thread_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"sort_index\":1}},\n";
    out << "{\"name\":\"thread_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":2,\"args\":{\"sort_index\":2}}";
    // Each step from its start to the next one's, as far as the calls
    // written reach. Steps 1 and 2 both begin at power-on; a later step that
    // began at 0 was not reached.
    const std::uint64_t end = count ? calls[count - 1].end() : 0;
    const auto reached = [&](int step) { return step <= 2 || (step <= show.step_count && t.started(step) > 0); };
    for (int step = 1; count && step <= show.step_count && reached(step) && t.started(step) <= end; step++) {
        const std::uint64_t from = t.started(step);
        const std::uint64_t to = reached(step + 1) && step < show.step_count ? std::min(end, t.started(step + 1)) : end;
        out << ",\n{\"name\":";
        out.quoted("step " + std::to_string(step) + ": " + show.steps[step - 1].what);
        out << ",\"cat\":\"step\",";
        event_time(out, from, to - from);
        out << ",\"pid\":1,\"tid\":1,\"args\":{\"step\":";
        out.number(step) << ",\"scene\":";
        out.quoted(scene_of(t, step)) << ",\"routine\":";
        out.quoted(show.steps[step - 1].routine) << "}}";
    }
    for (std::size_t i = 0; i < count; i++) {
        const traced_call& c = calls[i];
        // A call that the toolkit made inside a call of the show's (hline's
        // inv_pixel) is in that call's step, scene and frame, and was made
        // from the toolkit's own code: it says only its name, time and writes,
        // so that the flash's 64,000 pixels, three calls each, keep the file
        // small. The JSON Lines say everything of every call.
        const bool own = c.depth == 0;
        out << ",\n{\"name\":";
        out.quoted(player::call_text(t, c));
        if (own)
            out << ",\"cat\":\"" << frame_name(c.what) << '"';
        out << ',';
        event_time(out, c.begin, c.cost);
        out << ",\"pid\":1,\"tid\":2,\"args\":{";
        const char* comma = "";
        if (own) {
            out << "\"step\":";
            out.number(c.step) << ",\"scene\":";
            out.quoted(scene_of(t, c.step)) << ",\"at\":";
            out.quoted(sites.place(c));
            comma = ",";
        }
        wrote(out, t, i, comma);
        out << "}}";
        out.maybe_flush();
    }
    out << "\n]}\n";
}

// JSON Lines: one object a line, one a call, in the order the calls began.
void write_lines(trace_text& out, const trace& t, std::size_t count)
{
    site_names sites(t);
    for (std::size_t i = 0; i < count; i++) {
        const traced_call& c = t.calls()[i];
        const call_site& at = t.site_of(c);
        out << "{\"seq\":";
        out.number(long(i)) << ",\"begin\":";
        out.number(c.begin) << ",\"cost\":";
        out.number(c.cost) << ",\"depth\":";
        out.number(c.depth) << ",\"step\":";
        out.number(c.step);
        if (c.step >= 1 && c.step <= t.program().step_count) {
            out << ",\"step_is\":";
            out.quoted(step_is(t, c.step)) << ",\"scene\":";
            out.quoted(scene_of(t, c.step));
        }
        out << ",\"routine\":\"" << dev::routine_name(c.what) << "\",\"call\":";
        out.quoted(player::call_text(t, c)) << ",\"frame\":\"" << frame_name(c.what) << "\",\"args\":[";
        for (int a = 0; a < c.arg_count; a++) {
            if (a)
                out << ',';
            out.number(c.args[a]);
        }
        out << ']';
        if (const void* data = t.data_of(c); data && c.what == routine::printf) {
            out << ",\"text\":";
            out.quoted(static_cast<const char*>(data));
        }
        out << ",\"file\":";
        out.quoted(sites.file(c)) << ",\"line\":";
        out.number(at.line) << ",\"function\":";
        out.quoted(at.function) << ",\"changes\":[";
        // The bytes the call changed itself (a routine's callees list their own).
        const auto [first, last] = t.changes_of(i);
        bool any = false;
        for (std::size_t k = first; k < last; k++) {
            const byte_change& ch = t.changes()[k];
            if (ch.call != i)
                continue;
            out << (any ? ",[" : "[");
            out.number(ch.offset) << ',';
            out.number(ch.before) << ',';
            out.number(ch.after) << ']';
            any = true;
        }
        out << ']';
        wrote(out, t, i, ",");
        out << "}\n";
        out.maybe_flush();
    }
}

} // namespace

bool trace_kind_of(const std::string& path, trace_kind& kind)
{
    kind.gzip = ends_with(path, ".gz");
    const std::string name = kind.gzip ? path.substr(0, path.size() - 3) : path;
    if (ends_with(name, ".json"))
        kind.format = trace_format::events;
    else if (ends_with(name, ".jsonl"))
        kind.format = trace_format::lines;
    else
        return false;
    return true;
}

void check_trace_name(const std::string& path)
{
    trace_kind kind{};
    if (!trace_kind_of(path, kind))
        throw host_error("--trace writes FILE.json (the Trace Event Format, for Perfetto, chrome://tracing and "
                         "speedscope) or FILE.jsonl (JSON Lines), gzip-compressed when the name ends in .gz; got " +
                         path);
}

std::string write_trace(const std::string& path, const trace& t, long last, std::int64_t clock)
{
    check_trace_name(path);
    trace_kind kind{};
    trace_kind_of(path, kind);
    trace_text out(path, kind.gzip);
    const std::size_t count = std::size_t(std::max<long>(0, std::min<long>(last + 1, long(t.calls().size()))));
    if (kind.format == trace_format::events)
        write_events(out, t, count, clock);
    else
        write_lines(out, t, count);
    return out.finish();
}

} // namespace koopwind
