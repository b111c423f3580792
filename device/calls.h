// The show's calls as the stand-in sees them: every toolkit routine and device
// service takes, as a defaulted last parameter, the place in the source it was
// called from, and opens a `traced` scope for the length of the call. Nobody
// watches by default, and then a scope costs one test of a pointer. A watcher
// (the player's map of the timeline, a trace of the show) hears of every call as
// it begins and ends, nested as the calls nest, with its arguments as passed.
#pragma once

#include <cstdint>

#include "device/running.h"

namespace dev {

// Where a call was made: the file, the function it was made from and the line.
// The compiler fills it in at each call site through the defaulted parameter, so
// the show's calls stay as they are written.
struct call_site {
    const char* file;
    const char* function;
    unsigned line;

    static constexpr call_site here(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                                    unsigned line = __builtin_LINE()) noexcept
    {
        return {file, function, line};
    }
};

// Every routine of the toolkit and service of the device that the show can call.
enum class routine : std::uint8_t {
    Qlix_Bpixel,
    Qlix_Wpixel,
    inv_pixel,
    hline,
    pixel,
    disp_bmp,
    drawPict,
    init_graph,
    set_video_page,
    line,
    nelio,
    putchar3,
    print3,
    printf,
    clrscr,
    sleep,
    getch,
    time,
    srand,
    rand,
    randomize,
    random,
};

// The routine's name as the show writes it.
const char* routine_name(routine r);

// The frame a routine's coordinates are in: the device's (display memory's
// layout: Qlix_Bpixel, Qlix_Wpixel, line, nelio), the screen's as the viewer
// sees it (inv_pixel, hline, pixel and the small font), or none (the picture
// copies, the console and the services take no coordinates).
enum class coordinate_frame : std::uint8_t { none, device, screen };

inline constexpr coordinate_frame frame_of(routine r)
{
    switch (r) {
    case routine::Qlix_Bpixel:
    case routine::Qlix_Wpixel:
    case routine::line:
    case routine::nelio: return coordinate_frame::device;
    case routine::inv_pixel:
    case routine::hline:
    case routine::pixel:
    case routine::putchar3:
    case routine::print3: return coordinate_frame::screen;
    default: return coordinate_frame::none;
    }
}

// One call as it begins: what, from where, with which arguments. `data` is the
// text of printf or print3 and the picture of disp_bmp and drawPict.
struct call {
    routine what;
    call_site at;
    std::int32_t args[4];
    int arg_count;
    const void* data;
};

// Every routine, as a set of routines a watcher hears of; the console, the
// pauses, the key wait and the picture copies alone (what tells the steps of the
// timeline apart: every step makes one of them, or lies between two pauses).
inline constexpr std::uint32_t routine_bit(routine r) { return 1u << unsigned(r); }
inline constexpr std::uint32_t all_routines = ~0u;
inline constexpr std::uint32_t services_and_pictures =
    routine_bit(routine::printf) | routine_bit(routine::clrscr) | routine_bit(routine::sleep) |
    routine_bit(routine::getch) | routine_bit(routine::disp_bmp) | routine_bit(routine::drawPict);

class call_watcher {
public:
    virtual ~call_watcher() = default;
    // The routines this watcher hears of; calls of the others cost it nothing.
    virtual std::uint32_t routines() const { return all_routines; }
    // `depth` is 0 for a call that the show made itself, 1 for one that a routine
    // made inside it (hline's inv_pixel), and so on. `cycles` is device time as
    // the call begins or ends.
    virtual void begin(const call& c, int depth, std::uint64_t cycles) = 0;
    virtual void end(const call& c, int depth, std::uint64_t cycles) = 0;
};

// Whether the running device's watcher hears of routine `r`.
inline bool watched(routine r) { return running.core.watched & routine_bit(r); }

// The scope of one call: tells the running device's watcher, if it hears of the
// routine, that the call began and, whichever way it is left (a seek throws out
// of the show), that it ended. `data` is what the call points at (a text, a picture),
// or nullptr.
class traced {
public:
    template <typename... A>
    traced(routine what, call_site at, const void* data, A... a)
    {
        static_assert(sizeof...(A) <= 4, "a call is traced with at most four arguments");
        if (running.core.watched & routine_bit(what)) [[unlikely]] {
            c = {what, at, {std::int32_t(a)...}, int(sizeof...(A)), data};
            open();
        }
    }
    ~traced()
    {
        if (opened) [[unlikely]]
            close();
    }
    traced(const traced&) = delete;
    traced& operator=(const traced&) = delete;

private:
    void open();
    void close() noexcept;

    bool opened = false;
    call c;
};

} // namespace dev
