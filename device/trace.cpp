#include "device/trace.h"

#include <algorithm>
#include <cstring>

#include "device/device.h"

namespace dev {

trace::trace(const show_program& show) : step_tracker(show, all_routines), show_(show)
{
    // Room for the whole show's 211,540 calls, 278,179 byte changes and
    // 227,456 writes (--clock 1000; other clocks draw other fans, within a few
    // per cent), so that the trace is not copied as it grows: the page's
    // WebAssembly has little memory to spare.
    calls_.reserve(1 << 18);
    changes_.reserve(300000);
    writes_.reserve(240000);
}

std::uint16_t trace::intern_site(const call_site& at)
{
    // The show calls from about a hundred places: a place is looked up by its
    // line first.
    const auto same = [&at](const call_site& s) { return s.line == at.line && s.file == at.file && s.function == at.function; };
    std::uint16_t& cached = site_by_line_[at.line % site_by_line_.size()];
    if (cached < sites_.size() && same(sites_[cached]))
        return cached;
    for (std::size_t i = sites_.size(); i-- > 0;)
        if (same(sites_[i]))
            return cached = std::uint16_t(i);
    sites_.push_back(at);
    return cached = std::uint16_t(sites_.size() - 1);
}

// Pointers are compared and kept, not contents, so the text or picture must outlive any use of
// `data_of`.
std::uint16_t trace::intern_data(const void* p)
{
    if (!p)
        return traced_call::no_data;
    for (std::size_t i = 0; i < data_.size(); i++)
        if (data_[i] == p)
            return std::uint16_t(i);
    data_.push_back(p);
    return std::uint16_t(data_.size() - 1);
}

void trace::stepped(int pending_step, int step)
{
    // Runs before the call being told is appended, so the range ends just short of it and takes in
    // calls nested in the pending ones.
    for (std::size_t i = first_pending_; i < calls_.size(); i++)
        calls_[i].step = std::uint8_t(pending_step);
    first_pending_ = calls_.size() + 1;  // past the call being told
    known_step_ = step;
}

namespace {

// How a routine writes display memory itself (rather than through the ones it
// calls): one pixel inverted, set or cleared; pixels of page 0 set (a line);
// a whole page (a picture copy, a clear); the console's cells (printf).
enum class writing : std::uint8_t { nothing, flips_pixel, sets_pixel, clears_pixel, sets_pixels, whole_page, console };

writing writing_of(routine r)
{
    switch (r) {
    case routine::inv_pixel: return writing::flips_pixel;
    case routine::Qlix_Bpixel: return writing::sets_pixel;
    case routine::Qlix_Wpixel: return writing::clears_pixel;
    case routine::line: return writing::sets_pixels;
    case routine::disp_bmp:
    case routine::clrscr: return writing::whole_page;
    case routine::printf: return writing::console;
    default: return writing::nothing;
    }
}

} // namespace

bool writes_display(routine r) { return writing_of(r) != writing::nothing; }

namespace {

// The byte of the pixel that a one-pixel routine names, or -1 off the screen.
// inv_pixel's unsigned screen coordinates off the screen turn into a device
// position far out of range.
int pixel_byte(const call& c)
{
    if (c.what == routine::inv_pixel) {
        const std::uint16_t X = std::uint16_t(127 - std::uint16_t(c.args[0])), Y = std::uint16_t(63 - std::uint16_t(c.args[1]));
        return on_screen(X, Y) ? pixel_offset(X, Y) : -1;
    }
    return on_screen(c.args[0], c.args[1]) ? pixel_offset(std::uint16_t(c.args[0]), std::uint16_t(c.args[1])) : -1;
}

// The page that a whole-page writer writes, or -1 for one the device lacks.
int whole_page_of(const call& c)
{
    if (c.what == routine::clrscr)
        return 0;
    return c.args[0] >= 0 && c.args[0] < page_count ? c.args[0] : -1;
}

} // namespace

// A routine that only sets pixels (a line, Qlix_Bpixel) or only clears them
// (Qlix_Wpixel) is let draw on a blank (or full) byte or page, so that what it
// wrote shows whether or not a pixel changed; the display as it was is put
// back, with those writes, as the call ends. Nothing of the show reads display
// memory, so it draws exactly as it would have.
void trace::begin(const call& c, int depth, std::uint64_t cycles)
{
    const std::size_t index = calls_.size();
    if (depth == 0) {
        first_pending_ = std::min(first_pending_, index);
        step_tracker::begin(c, depth, cycles);
    }
    traced_call t{};
    t.begin = std::uint32_t(cycles);
    for (int i = 0; i < c.arg_count; i++)
        t.args[i] = std::int16_t(c.args[i]);
    t.arg_count = std::uint8_t(c.arg_count);
    t.site = intern_site(c.at);
    t.data = intern_data(c.data);
    t.what = c.what;
    t.depth = std::uint8_t(depth);
    t.step = std::uint8_t(known_step_);
    calls_.push_back(t);
    open_.push_back(std::uint32_t(index));

    device& m = running_device();
    std::uint8_t* ram = m.memory.ram;
    switch (writing_of(c.what)) {
    case writing::nothing: break;
    case writing::flips_pixel:
    case writing::sets_pixel:
    case writing::clears_pixel:
        if (const int b = pixel_byte(c); b >= 0) {
            before_byte_ = ram[b];
            if (c.what != routine::inv_pixel)
                ram[b] = c.what == routine::Qlix_Bpixel ? 0x00 : 0xFF;
        }
        break;
    case writing::sets_pixels:
        std::memcpy(before_page_, ram, page_bytes);
        std::memset(ram, 0, page_bytes);
        break;
    case writing::whole_page:
        if (const int page = whole_page_of(c); page >= 0)
            std::memcpy(before_page_, ram + page_bytes * page, page_bytes);
        break;
    case writing::console:
        std::memcpy(before_page_, ram, page_bytes);
        before_scrolls_ = m.con.scrolls();
        m.con.forget_drawn();
        break;
    }
}

void trace::note_byte(std::uint32_t call, int offset, std::uint8_t before, std::uint8_t after, std::uint8_t written)
{
    if (written)
        writes_.push_back({call, std::uint16_t(offset), written, false});
    if (after != before)
        changes_.push_back({call, std::uint16_t(offset), before, after});
}

void trace::note_changes(std::uint32_t call, int page, const std::uint8_t* now)
{
    // Eight bytes at a time: a line or a text changes a few dozen bytes of the 1024.
    for (int w = 0; w < page_bytes; w += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, now + w, 8);
        std::memcpy(&b, before_page_ + w, 8);
        if (a == b)
            continue;
        for (int i = w; i < w + 8; i++)
            if (now[i] != before_page_[i])
                changes_.push_back({call, std::uint16_t(page_bytes * page + i), before_page_[i], now[i]});
    }
}

void trace::end(const call& c, int depth, std::uint64_t cycles)
{
    step_tracker::end(c, depth, cycles);
    const std::uint32_t index = open_.back();
    open_.pop_back();
    traced_call& t = calls_[index];
    t.cost = std::uint32_t(cycles - t.begin);
    device& m = running_device();
    std::uint8_t* ram = m.memory.ram;
    switch (writing_of(c.what)) {
    case writing::nothing: break;
    case writing::flips_pixel:
        if (const int b = pixel_byte(c); b >= 0)
            note_byte(index, b, before_byte_, ram[b], std::uint8_t(before_byte_ ^ ram[b]));
        break;
    case writing::sets_pixel:
        if (const int b = pixel_byte(c); b >= 0) {
            const std::uint8_t written = ram[b];
            ram[b] = std::uint8_t(before_byte_ | written);
            note_byte(index, b, before_byte_, ram[b], written);
        }
        break;
    case writing::clears_pixel:
        if (const int b = pixel_byte(c); b >= 0) {
            const std::uint8_t written = std::uint8_t(~ram[b]);
            ram[b] = std::uint8_t(before_byte_ & ram[b]);
            note_byte(index, b, before_byte_, ram[b], written);
        }
        break;
    case writing::sets_pixels:
        for (int w = 0; w < page_bytes; w += 8) {
            std::uint64_t drawn;
            std::memcpy(&drawn, ram + w, 8);
            if (!drawn) {
                std::memcpy(ram + w, before_page_ + w, 8);
                continue;
            }
            for (int i = w; i < w + 8; i++) {
                const std::uint8_t written = ram[i];
                ram[i] = std::uint8_t(before_page_[i] | written);
                note_byte(index, i, before_page_[i], ram[i], written);
            }
        }
        break;
    case writing::whole_page:
        if (const int page = whole_page_of(c); page >= 0) {
            writes_.push_back({index, std::uint16_t(page_bytes * page), 0xFF, true});
            note_changes(index, page, ram + page_bytes * page);
        }
        break;
    case writing::console:
        if (m.con.scrolls() != before_scrolls_)
            writes_.push_back({index, 0, 0xFF, true});  // the scroll moved every pixel
        else
            note_cells(index, m.con.drawn_cells());
        note_changes(index, 0, ram);
        break;
    }
}

// The pixels of the console's cells that a printf drew, byte by byte of display
// memory: a cell's row of six pixels lies in one byte or across two.
void trace::note_cells(std::uint32_t call, const std::array<std::uint32_t, console_rows>& cells)
{
    for (int r = 0; r < console_rows; r++)
        for (int col = 0; col < console_cols; col++) {
            if (!(cells[std::size_t(r)] & (1u << col)))
                continue;
            for (int j = 0; j < cell_height; j++) {
                const int Y = lcd_height - 1 - (r * cell_height + j);
                int offset = -1;
                std::uint8_t mask = 0;
                for (int i = 0; i < cell_width; i++) {
                    const int X = lcd_width - 1 - (col * cell_width + i);
                    const int o = pixel_offset(std::uint16_t(X), std::uint16_t(Y));
                    if (o != offset && mask) {
                        writes_.push_back({call, std::uint16_t(offset), mask, false});
                        mask = 0;
                    }
                    offset = o;
                    mask = std::uint8_t(mask | pixel_mask(std::uint16_t(X)));
                }
                writes_.push_back({call, std::uint16_t(offset), mask, false});
            }
        }
}

std::size_t trace::last_inside(std::size_t i) const
{
    // The calls inside call i follow it, each deeper, until the next call no
    // deeper than it.
    std::size_t last = i + 1;
    while (last < calls_.size() && calls_[last].depth > calls_[i].depth)
        last++;
    return last - 1;
}

namespace {

// The entries of `v` (sorted by their call) made by calls from `first` up to
// `end`: [lo, hi).
template <typename T>
std::pair<std::size_t, std::size_t> of_calls(const std::vector<T>& v, std::size_t first, std::size_t end)
{
    const auto before = [](const T& e, std::size_t k) { return e.call < k; };
    const auto lo = std::lower_bound(v.begin(), v.end(), first, before);
    const auto hi = std::lower_bound(lo, v.end(), end, before);
    return {std::size_t(lo - v.begin()), std::size_t(hi - v.begin())};
}

} // namespace

std::pair<std::size_t, std::size_t> trace::writes_of(std::size_t i) const
{
    return of_calls(writes_, i, last_inside(i) + 1);
}

std::pair<std::size_t, std::size_t> trace::changes_of(std::size_t i) const
{
    return of_calls(changes_, i, last_inside(i) + 1);
}

std::vector<std::size_t> trace::road(std::size_t i) const
{
    std::vector<std::size_t> road{i};
    // Going back, the nearest call one level shallower is the caller. With depths 0, 1, 1, 2 and i
    // = 3 this collects 3, 2, 0 and skips call 1, a finished sibling.
    for (std::size_t k = i; k-- > 0 && calls_[road.back()].depth > 0;)
        if (calls_[k].depth + 1 == calls_[road.back()].depth)
            road.push_back(k);
    std::reverse(road.begin(), road.end());
    return road;
}

long trace::position_at(std::uint64_t cycles) const
{
    // The calls are in the order they began; of those begun by then, the ones
    // after the last that ended are under way, each inside the one before it:
    // a few at most.
    auto i = std::upper_bound(calls_.begin(), calls_.end(), cycles,
                              [](std::uint64_t c, const traced_call& t) { return c < t.begin; });
    while (i != calls_.begin() && (i - 1)->end() > cycles)
        --i;
    return long(i - calls_.begin()) - 1;
}

// `pages` must already hold the display after `from`, since only changed bytes are written. From 2
// to 5 applies the changes of calls 3, 4 and 5; equal positions change nothing.
void trace::move(std::uint8_t* pages, long from, long to) const
{
    const auto first_of = [this](long call) {
        return std::size_t(std::lower_bound(changes_.begin(), changes_.end(), call,
                                            [](const byte_change& ch, long k) { return long(ch.call) < k; }) -
                           changes_.begin());
    };
    // The changes of the calls after `from` up to `to`, or back.
    const std::size_t a = first_of(std::min(from, to) + 1), b = first_of(std::max(from, to) + 1);
    if (to >= from) {
        for (std::size_t k = a; k < b; k++)
            pages[changes_[k].offset] = changes_[k].after;
    } else {
        // Newest first, because a byte changed several times must end with its oldest `before`
        // value.
        for (std::size_t k = b; k-- > a;)
            pages[changes_[k].offset] = changes_[k].before;
    }
}

std::vector<pixel_event> trace::pixel_history(int x, int y, long upto) const
{
    const std::uint16_t X = std::uint16_t(lcd_width - 1 - x), Y = std::uint16_t(lcd_height - 1 - y);
    const std::uint16_t offset = pixel_offset(X, Y);
    const std::uint8_t mask = pixel_mask(X);
    std::vector<pixel_event> history;
    // The pixel's value as the byte changes go by, white at power-on.
    bool value = false;
    std::size_t k = 0;
    const auto changes_up_to = [&](std::uint32_t call, bool including) {
        for (; k < changes_.size() && (changes_[k].call < call || (including && changes_[k].call == call)); k++)
            if (changes_[k].offset == offset)
                value = changes_[k].after & mask;
    };
    for (const pixel_write& w : writes_) {
        if (long(w.call) > upto)
            break;
        if (!w.covers(offset, mask) || (!history.empty() && history.back().call == w.call))
            continue;
        changes_up_to(w.call, false);
        const bool before = value;
        changes_up_to(w.call, true);
        history.push_back({w.call, before, value});
    }
    std::reverse(history.begin(), history.end());
    return history;
}

std::size_t trace::bytes() const
{
    return calls_.capacity() * sizeof(traced_call) + changes_.capacity() * sizeof(byte_change) +
           writes_.capacity() * sizeof(pixel_write) + sites_.capacity() * sizeof(call_site) +
           data_.capacity() * sizeof(const void*);
}

// The trace keeps a reference to `show`, which must therefore outlive it.
trace trace_show(const show_program& show, std::int64_t calendar)
{
    trace t(show);
    play_silently(show, calendar, t);
    return t;
}

} // namespace dev
