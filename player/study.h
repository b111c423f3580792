// The study of the show in words, for every host: a call as the show wrote it
// ("hline(8, 11, 2)"), where display memory lies ("1A20:02B5"), the road of a
// pixel from main down to its bit, and its history, as `--explain` prints them
// and the study views show them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/trace.h"

namespace player {

// A call as the show wrote it, with its arguments: "hline(8, 11, 2)",
// "printf(\"\\n      by Brevlund\")", "disp_bmp(hexa, 0)", "sleep(4)".
std::string call_text(const dev::trace& t, const dev::traced_call& c);

// The frame a call's coordinates are in, as the study names it: "screen frame",
// "device frame", or "" for a call without coordinates.
const char* frame_words(dev::routine r);
// The call as the show wrote it with its frame: "hline(8, 11, 2), screen frame".
std::string call_with_frame(const dev::trace& t, const dev::traced_call& c);

// When a call began and ended: "from 0:59.32 to 1:09.32", or for one shorter
// than the hundredths show, "at 0:13.42 for 13 us".
std::string call_span(const dev::traced_call& c);
// A length of device time: "13 us", "4.1 ms", "5.2 s".
std::string duration_words(std::uint64_t cycles);

// The source file a call was made from, from the project's root: "show/opening.cpp".
std::string source_file(const char* file);
// Where a call was made: "show/opening.cpp:54".
std::string call_place(const dev::trace& t, const dev::traced_call& c);

// A byte of display memory as the device addresses it: segment 1A20 and the
// offset in four hex digits, "1A20:02B5".
std::string segment_offset(std::uint32_t offset);

// Where screen pixel (x, y) lies in display memory: its byte (0 to 1023) and
// the bit's mask in it. The one address for every view of the study.
struct pixel_place {
    std::uint16_t offset;
    std::uint8_t bit;  // 0 to 7
};
pixel_place place_of_pixel(int x, int y);
// The other way: the screen pixel of bit `bit` of byte `offset` (0 to 1023), as
// {x, y}, for a click on a byte of the memory view.
std::pair<int, int> pixel_of_place(pixel_place p);

// The road of call `call` to screen pixel (x, y): "main", the step, the
// routines and calls in between with the lines they were called from, and the
// byte and bit.
std::vector<std::string> road_words(const dev::trace& t, std::size_t call, int x, int y);

// What a write did to a pixel: "white to black", "black to white", "wrote black
// over black (no change)".
std::string write_words(const dev::pixel_event& e);

// Screen pixel (x, y) in both frames and in display memory, its value after
// call `position` and the call that value came from: "screen (40, 10), device
// (87, 53): byte 64 * (87 div 8) + 53 = 693, 1A20:02B5, bit 87 mod 8 = 7;
// black, drawn black by line(87, 53, 90, 10) at 0:13.42, step 12, the fans".
std::string pixel_words(const dev::trace& t, int x, int y, long position);

// Where device time `at` lies among the calls, `position` being the last call
// ended by then: "during sleep(10) at show/timeline.cpp:77, 5.2 s of 10 in",
// "in a counted wait after printf(\"1 1\") at show/ones.cpp:18, 41.3 ms of
// 82.5 in", "after disp_bmp(tits, 0) at show/timeline.cpp:80", "at power-on".
std::string moment_words(const dev::trace& t, long position, std::uint64_t at);

// All of it, as --explain prints it: the pixel at device time `at` and where
// the show is then, then every call that wrote it up to then (up to the last
// call ended by then), the last one first, each with its span, step, what it
// did to the pixel, and its road.
std::string explain(const dev::trace& t, int x, int y, std::uint64_t at);
// The same after call `position` (-1: power-on), said to be at device time `at`.
std::string explain_after(const dev::trace& t, int x, int y, long position, std::uint64_t at);

} // namespace player

namespace player {

// The study of the show as a view holds it: a trace of the whole show for the
// calendar clock, a place in it (after one call), display memory there, and a
// chosen pixel. The page and the window build their panels on it; everything it
// says is in the words above.
class study {
public:
    // Traces the whole show for the calendar clock (a few tens of milliseconds).
    study(const dev::show_program& show, std::int64_t calendar);

    const dev::trace& traced() const { return trace_; }

    // Goes to device time `cycles`, the shown time: after the last call that
    // had ended by then, within whatever call or wait is under way then. The
    // display on view may have been drawn further, to device time `drawn_to`
    // (the pacing presents each frame as device time reaches it, up to a frame
    // ahead of the shown time): the place is then after the last call that drew
    // in it too, at that call's end, or within the printf that was drawing at
    // `drawn_to`, so that it shows the display on view.
    void open_at(std::uint64_t cycles, std::uint64_t drawn_to = 0);
    // Goes to the moment after call `position` (-1: power-on), within the trace.
    void go_to(long position);
    long position() const { return position_; }

    // One call forward or back.
    void step_forward() { go_to(position_ + 1); }
    void step_back() { go_to(position_ - 1); }
    // To the end of the show's routine that the place is in: the innermost
    // function of the show's own (draw_runs inside the title's O, flipflop)
    // that the next call is made from or inside; for main's own calls, to the
    // end of the step.
    void to_routine_end();
    // To the last call before the next step of the timeline begins.
    void to_next_step();

    // Display memory at the place: all pages, page 0 first. Opened within a
    // printf, the text it had drawn by then too, as the show showed it.
    const std::uint8_t* pages() const { return at_moment_.empty() ? pages_.data() : at_moment_.data(); }
    // The device time at the place: the shown time it was opened at (or, past
    // it, where the display on view was drawn to), or the end of the call it
    // was moved to.
    std::uint64_t cycles() const { return moment_; }
    // The call at the place and the bytes it wrote, for lighting them.
    const dev::traced_call* current() const;
    std::vector<std::uint16_t> current_writes() const;
    // The innermost call under way at the place's moment (a sleep the show
    // was paused in), or -1 when the place is between calls.
    long under_way() const;
    // Where the place is, in words: "after call 3 of 211,540, hline(8, 11, 2)
    // at show/opening.cpp:54, screen frame" and moment_words' "during ...".
    std::string place_words() const;

    // The calls around the place, for a list to choose from: up to `before`
    // before it and `after` after it, each as "0:13.42 for 13 us  step 14
    // pixel(40, 10)".
    struct listed_call {
        long position;
        std::string text;
    };
    std::vector<listed_call> calls_around(int before, int after) const;

    // A screen pixel's history up to the place, the last first: every call
    // that wrote it, kept by `filter` (history_filters), each with its words
    // and road.
    struct history_entry {
        long position;              // the call, for going to the moment after it
        std::string what;           // "1:26.33 for 3 us, step 28: wrote white over white (no change)"
        std::vector<std::string> road;
    };
    std::vector<history_entry> history(int x, int y, int filter = 0) const;
    // The filters of a pixel's history: 0 keeps every write; then one for each
    // step and each routine the history holds, as "step 28" and "disp_bmp".
    std::vector<std::string> history_filters(int x, int y) const;

    // A screen pixel, as the view describes it: the pixel in both frames and
    // memory, then its history up to the place, the last first, each with its
    // road (player::explain's lines).
    std::string describe_pixel(int x, int y) const;
    // The source place of the call at the place ("show/opening.cpp", line).
    std::string source_file_now() const;
    unsigned source_line_now() const;

private:
    dev::trace trace_;
    std::int64_t calendar_;
    long position_ = -1;
    std::uint64_t moment_ = 0;
    std::vector<std::uint8_t> pages_;      // after the call at the place, moved along the trace
    std::vector<std::uint8_t> at_moment_;  // as opened within a printf; else empty
};

} // namespace player
