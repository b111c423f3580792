#include "device/trace.h"

#include <algorithm>
#include <cstring>

#include "device/device.h"
#include "display/display.h"

namespace dev {

trace::trace(const show_program& show) : step_tracker(show, all_routines), show_(show)
{
    calls_.reserve(1 << 18);
    changes_.reserve(1 << 19);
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
    for (std::size_t i = first_pending_; i < calls_.size(); i++)
        calls_[i].step = std::uint8_t(pending_step);
    first_pending_ = calls_.size() + 1;  // past the call being told
    known_step_ = step;
}

namespace {

// Which byte a routine that writes one pixel writes, or -1 (off the screen, or
// display memory not located yet).
int pixel_byte(const call& c)
{
    switch (c.what) {
    case routine::inv_pixel: {
        const std::uint16_t X = std::uint16_t(127 - std::uint16_t(c.args[0])), Y = std::uint16_t(63 - std::uint16_t(c.args[1]));
        return on_screen(X, Y) ? pixel_offset(X, Y) : -1;
    }
    case routine::Qlix_Bpixel:
    case routine::Qlix_Wpixel:
        return segm_video == video_segment && on_screen(c.args[0], c.args[1])
                   ? pixel_offset(std::uint16_t(c.args[0]), std::uint16_t(c.args[1]))
                   : -1;
    default: return -1;
    }
}

// Whether a routine writes display memory itself (rather than through the ones
// it calls), and which page: -1 for none.
int written_page(const call& c)
{
    switch (c.what) {
    case routine::line:
    case routine::printf:
    case routine::clrscr: return 0;
    case routine::disp_bmp: return c.args[0] >= 0 && c.args[0] < page_count ? c.args[0] : -1;
    default: return -1;
    }
}

} // namespace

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

    const std::uint8_t* ram = running_device().memory.ram;
    if (const int b = pixel_byte(c); b >= 0) {
        before_offset_ = b;
        before_byte_ = ram[b];
    } else if (const int page = written_page(c); page >= 0) {
        std::memcpy(before_page_, ram + page_bytes * page, page_bytes);
    }
}

void trace::end(const call& c, int depth, std::uint64_t cycles)
{
    step_tracker::end(c, depth, cycles);
    const std::uint32_t index = open_.back();
    open_.pop_back();
    traced_call& t = calls_[index];
    t.cost = std::uint32_t(cycles - t.begin);
    const std::uint8_t* ram = running_device().memory.ram;
    if (const int b = pixel_byte(c); b >= 0) {
        if (ram[b] != before_byte_)
            changes_.push_back({index, std::uint16_t(b), before_byte_, ram[b]});
    } else if (const int page = written_page(c); page >= 0) {
        // Eight bytes at a time: a line changes a few dozen bytes of the 1024.
        const std::uint8_t* now = ram + page_bytes * page;
        for (int w = 0; w < page_bytes; w += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, now + w, 8);
            std::memcpy(&b, before_page_ + w, 8);
            if (a == b)
                continue;
            for (int i = w; i < w + 8; i++)
                if (now[i] != before_page_[i])
                    changes_.push_back({index, std::uint16_t(page_bytes * page + i), before_page_[i], now[i]});
        }
    }
}

std::pair<std::size_t, std::size_t> trace::changes_of(std::size_t i) const
{
    // The calls inside call i follow it, each deeper, until the next call no
    // deeper than it.
    std::size_t last = i + 1;
    while (last < calls_.size() && calls_[last].depth > calls_[i].depth)
        last++;
    const auto lo = std::lower_bound(changes_.begin(), changes_.end(), i,
                                     [](const byte_change& ch, std::size_t k) { return ch.call < k; });
    const auto hi = std::lower_bound(lo, changes_.end(), last,
                                     [](const byte_change& ch, std::size_t k) { return ch.call < k; });
    return {std::size_t(lo - changes_.begin()), std::size_t(hi - changes_.begin())};
}

std::vector<std::size_t> trace::road(std::size_t i) const
{
    std::vector<std::size_t> road{i};
    for (std::size_t k = i; k-- > 0 && calls_[road.back()].depth > 0;)
        if (calls_[k].depth + 1 == calls_[road.back()].depth)
            road.push_back(k);
    std::reverse(road.begin(), road.end());
    return road;
}

long trace::position_at(std::uint64_t cycles) const
{
    long last = -1;
    for (std::size_t i = 0; i < calls_.size() && calls_[i].begin <= cycles; i++)
        if (calls_[i].end() <= cycles)
            last = long(i);
    return last;
}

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
        for (std::size_t k = b; k-- > a;)
            pages[changes_[k].offset] = changes_[k].before;
    }
}

std::vector<std::size_t> trace::pixel_history(int x, int y, long upto) const
{
    const std::uint16_t X = std::uint16_t(lcd_width - 1 - x), Y = std::uint16_t(lcd_height - 1 - y);
    const std::uint16_t offset = pixel_offset(X, Y);
    const std::uint8_t mask = pixel_mask(X);
    std::vector<std::size_t> history;
    for (std::size_t k = 0; k < changes_.size() && long(changes_[k].call) <= upto; k++)
        if (changes_[k].offset == offset && ((changes_[k].before ^ changes_[k].after) & mask))
            history.push_back(k);
    std::reverse(history.begin(), history.end());
    return history;
}

trace trace_show(const show_program& show, std::int64_t calendar)
{
    trace t(show);
    play_silently(show, calendar, t);
    return t;
}

} // namespace dev
