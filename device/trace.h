// A trace of the show: every toolkit routine and device service it calls, in
// order and nested as they nest, with its arguments, the place in the show's
// source it was called from, the step of the timeline it belongs to, what it
// cost in device time, each byte of display memory it changed and every pixel
// it wrote (a pixel written with the value it had is written all the same: a
// picture copied over itself, a line drawn twice). Off by
// default: a trace is recorded by a device of its own (trace_show), which plays
// the show silently, so that the show that a person watches pays nothing for it.
//
// From a trace, display memory at any call is known without playing again: the
// display at power-on (blank) with the byte changes of every call up to it. So
// the study of the show steps call by call, both ways, on the trace, and the
// road of any pixel (which calls drew it, from main down to the bit) is a lookup.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/calls.h"
#include "device/console.h"
#include "device/program.h"
#include "device/steps.h"
#include "device/video.h"

namespace dev {

// One byte of display memory that a call changed. `offset` counts from the start
// of the pages (page p's byte b is 1024 * p + b).
struct byte_change {
    std::uint32_t call;  // the call that changed it (the innermost one)
    std::uint16_t offset;
    std::uint8_t before, after;
};

// Pixels of display memory that a call wrote, whether or not they changed: the
// bits `mask` of the byte at `offset`, or, for a picture copy, a clear or a
// console scroll, the whole page that begins at `offset` as one mark.
struct pixel_write {
    std::uint32_t call;  // the call that wrote them (the innermost one)
    std::uint16_t offset;
    std::uint8_t mask;
    bool whole_page;

    bool covers(std::uint16_t byte, std::uint8_t bit) const
    {
        return whole_page ? byte / page_bytes == offset / page_bytes : byte == offset && (mask & bit);
    }
};

// Whether a routine writes display memory itself (rather than only through the
// routines it calls): inv_pixel, Qlix_Bpixel, Qlix_Wpixel, line, disp_bmp,
// clrscr and printf.
bool writes_display(routine r);

// One write of one pixel, as its history lists it: the call, and the pixel's
// value before and after it (the same for a write that changed nothing).
struct pixel_event {
    std::uint32_t call;
    bool before, after;
};

// One call, as small as it can be kept: the whole show makes about 215,000.
struct traced_call {
    std::uint32_t begin;  // device time as it began, in cycles
    std::uint32_t cost;   // device time it took, in cycles (a sleep's seconds too)
    std::int16_t args[4];
    std::uint16_t site;   // where it was called from: trace::site_of
    std::uint16_t data;   // the text or picture it was given: trace::data_of, or no_data
    routine what;
    std::uint8_t depth;   // 0: called by the show itself; 1: by the routine of depth 0 before it...
    std::uint8_t step;    // the step of the timeline, 1 to 31
    std::uint8_t arg_count;

    static constexpr std::uint16_t no_data = 0xFFFF;
    std::uint32_t end() const { return begin + cost; }
};

class trace final : public step_tracker {
public:
    explicit trace(const show_program& show);

    // The calls, the byte changes and the writes in the order they happened.
    const std::vector<traced_call>& calls() const { return calls_; }
    const std::vector<byte_change>& changes() const { return changes_; }
    const std::vector<pixel_write>& writes() const { return writes_; }
    const call_site& site_of(const traced_call& c) const { return sites_[c.site]; }
    // printf's text, disp_bmp's picture, or nullptr.
    const void* data_of(const traced_call& c) const { return c.data == traced_call::no_data ? nullptr : data_[c.data]; }
    const show_program& program() const { return show_; }

    // The byte changes of call i and of every call it made: [first, last).
    std::pair<std::size_t, std::size_t> changes_of(std::size_t i) const;
    // The writes of call i and of every call it made: [first, last).
    std::pair<std::size_t, std::size_t> writes_of(std::size_t i) const;
    // The last call of call i's own: i, or the last of the calls it made.
    std::size_t last_inside(std::size_t i) const;
    // The calls that call i is inside, the outermost first, and i last.
    std::vector<std::size_t> road(std::size_t i) const;
    // The last call that has ended by device time `cycles`, or -1 for none.
    long position_at(std::uint64_t cycles) const;

    // Moves `pages` (all display pages, as display_memory::ram) from the display
    // after call `from` to the display after call `to` (-1: at power-on), by the
    // byte changes between them, forwards or backwards.
    void move(std::uint8_t* pages, long from, long to) const;

    // Every write of screen pixel (x, y) by the calls up to call `upto`, the
    // last one first, with its value before and after.
    std::vector<pixel_event> pixel_history(int x, int y, long upto) const;
    // The bytes of the trace in memory.
    std::size_t bytes() const;

    // The watcher's side.
    void begin(const call& c, int depth, std::uint64_t cycles) override;
    void end(const call& c, int depth, std::uint64_t cycles) override;

private:
    void stepped(int step, int pending_count) override;
    std::uint16_t intern_site(const call_site& at);
    std::uint16_t intern_data(const void* p);
    void note_byte(std::uint32_t call, int offset, std::uint8_t before, std::uint8_t after, std::uint8_t written);
    void note_changes(std::uint32_t call, int page, const std::uint8_t* now);
    void note_cells(std::uint32_t call, const std::array<std::uint32_t, console_rows>& cells);

    const show_program& show_;
    std::vector<traced_call> calls_;
    std::vector<byte_change> changes_;
    std::vector<pixel_write> writes_;
    std::vector<call_site> sites_;
    std::array<std::uint16_t, 256> site_by_line_{};
    std::vector<const void*> data_;
    std::vector<std::uint32_t> open_;         // the calls under way, innermost last
    std::size_t first_pending_ = 0;           // the first call whose step is not yet known
    int known_step_ = 1;
    // What a writing call's bytes were as it began: one byte for a pixel, a page
    // for the rest; and the console's scrolls, for a printf.
    std::uint8_t before_page_[page_bytes] = {};
    std::uint8_t before_byte_ = 0;
    std::uint64_t before_scrolls_ = 0;
};

// Plays the show silently from power-on with the calendar clock `calendar` on a
// device of its own, recording the trace of every call up to the final key wait.
trace trace_show(const show_program& show, std::int64_t calendar);

} // namespace dev
