// The study of the show in words, for every host: a call as the show wrote it
// ("hline(8, 11, 2)"), where display memory lies ("1A20:02B5"), the road of a
// pixel from main down to its bit, and its history, as `--explain` prints them
// and the study views show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/trace.h"

namespace player {

// A call as the show wrote it, with its arguments: "hline(8, 11, 2)",
// "printf(\"\\n      by Brevlund\")", "disp_bmp(hexa, 0)", "sleep(4)".
std::string call_text(const dev::trace& t, const dev::traced_call& c);

// The source file a call was made from, from the project's root: "show/opening.cpp".
std::string source_file(const char* file);

// A byte of display memory as the device addresses it: segment 1A20 and the
// offset in four hex digits, "1A20:02B5".
std::string segment_offset(std::uint32_t offset);

// The road of the call that made byte change `change`, from main down to the bit
// of the screen pixel in column x of that byte: "main", the step, the routines and
// calls in between with the lines they were called from, and the byte and bit.
std::vector<std::string> road_words(const dev::trace& t, std::size_t change, int x);

// Screen pixel (x, y) in both frames and in display memory, and its value after
// call `position`: "screen (40, 10), device (87, 53): byte 64 * (87 div 8) + 53
// = 693, 1A20:02B5, bit 87 mod 8 = 7; black".
std::string pixel_words(const dev::trace& t, int x, int y, long position);

// All of it, as --explain prints it: the pixel at device time `at`, then every
// call that changed it up to then (up to the last call ended by then), the last
// one first, each with its device time, step, value before and after, and its
// road.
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

    // Goes to device time `cycles`: after the last call that had ended by then.
    void open_at(std::uint64_t cycles);
    // Goes to the place after call `position` (-1: power-on), within the trace.
    void go_to(long position);
    long position() const { return position_; }

    // One call forward or back.
    void step_forward() { go_to(position_ + 1); }
    void step_back() { go_to(position_ - 1); }
    // To the end of the call of the show's own (depth 0) that the next call is in.
    void to_routine_end();
    // To the last call before the next step of the timeline begins.
    void to_next_step();

    // Display memory at the place: all pages, page 0 first.
    const std::uint8_t* pages() const { return pages_.data(); }
    // The device time at the place: when the call there ended.
    std::uint64_t cycles() const;
    // The call at the place and the bytes it changed, for lighting them.
    const dev::traced_call* current() const;
    std::vector<std::uint16_t> current_changes() const;

    // The calls around the place, for a list to choose from: up to `before`
    // before it and `after` after it, each as "0:13.42  step 14  pixel(40, 10)".
    struct listed_call {
        long position;
        std::string text;
    };
    std::vector<listed_call> calls_around(int before, int after) const;

    // A screen pixel, as the view describes it: the pixel in both frames and
    // memory, then its history up to the place, the last first, each with its
    // road (player::explain's lines).
    std::string describe_pixel(int x, int y) const;
    // The source place of the call at the place ("show/opening.cpp", line).
    std::string source_file_now() const;
    unsigned source_line_now() const;

private:
    dev::trace trace_;
    long position_ = -1;
    std::vector<std::uint8_t> pages_;
};

} // namespace player
