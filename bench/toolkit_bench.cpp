// The toolkit's hot paths, measured on the 128 x 64 display.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include <unistd.h>

#include "device/console.h"
#include "device/player.h"
#include "device/trace.h"
#include "host/record/gif_writer.h"
#include "host/linux/session.h"
#include "host/terminal/terminal_frame.h"
#include "host/terminal/terminal_graphics.h"
#include "device/video.h"
#include "pictures/pictures.h"
#include "display/display.h"
#include "show/show.h"

// The benchmarks' device: powered on with nothing driving it, so nothing waits.
static dev::device& bench_machine()
{
    static dev::device m;
    return m;
}

static void setup()
{
    bench_machine().power_on(0);
    segm_video = 0x1A20;
    bench_machine().memory.reset();
}

// Reports the time per pixel, for runs of `pixels` pixels an iteration.
static void per_pixel(benchmark::State& state, std::size_t pixels)
{
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * double(pixels),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

static void bm_inv_pixel(benchmark::State& state)
{
    setup();
    std::uint16_t x = 0, y = 0;
    for (auto _ : state) {
        inv_pixel(x, y);
        x = std::uint16_t((x + 1) & 127);
        y = std::uint16_t((y + 3) & 63);
    }
    benchmark::DoNotOptimize(bench_machine().memory.ram);
}
BENCHMARK(bm_inv_pixel);

static void bm_fill_pass(benchmark::State& state)
{
    setup();
    for (auto _ : state)
        show::Fill();
    benchmark::DoNotOptimize(bench_machine().memory.ram);
    per_pixel(state, 8001);
}
BENCHMARK(bm_fill_pass);

static void bm_disp_bmp(benchmark::State& state)
{
    setup();
    BMPTabType picture;
    std::memset(picture, 0x5A, sizeof picture);
    for (auto _ : state) {
        disp_bmp(picture, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_disp_bmp);

// Random lines on the display, the way the fans draw them, against setting the
// same pixels alone, from a list of their coordinates made beforehand, with the
// same address arithmetic: the difference is the cost of the line's stepping.
// A third case sets them from a list of ready byte offsets and masks, the bare
// cost of the stores. A million lines (some 51 million pixels), none drawn twice
// in a pass: a few thousand lines repeated would be learnt by the branch
// predictor, which the show's lines never are.
namespace {

constexpr int line_count = 1 << 20;

struct random_lines {
    std::vector<std::array<std::int16_t, 4>> ends;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> pixels;  // offset and mask
    std::vector<std::pair<std::uint8_t, std::uint8_t>> points;   // device x and y
    random_lines()
    {
        std::mt19937 gen(7);
        ends.reserve(line_count);
        for (int i = 0; i < line_count; i++)
            ends.push_back({std::int16_t(gen() % 128), std::int16_t(gen() % 64),
                            std::int16_t(gen() % 128), std::int16_t(gen() % 64)});
        // The pixels each line sets, found by drawing it on a blank display and
        // reading back the bytes of its bounding box.
        setup();
        std::uint8_t* page = bench_machine().memory.ram;
        for (const auto& e : ends) {
            line(e[0], e[1], e[2], e[3]);
            const int left = std::min(e[0], e[2]) / 8, right = std::max(e[0], e[2]) / 8;
            const int top = std::min(e[1], e[3]), bottom = std::max(e[1], e[3]);
            for (int column = left; column <= right; column++)
                for (int y = top; y <= bottom; y++) {
                    std::uint8_t& b = page[column * 64 + y];
                    for (int bit = 0; b && bit < 8; bit++)
                        if (b >> bit & 1) {
                            pixels.push_back({std::uint16_t(column * 64 + y), std::uint8_t(1 << bit)});
                            points.push_back({std::uint8_t(column * 8 + bit), std::uint8_t(y)});
                        }
                    b = 0;
                }
        }
    }
};

const random_lines& sample()
{
    static const random_lines s;
    return s;
}

} // namespace

static void bm_line(benchmark::State& state)
{
    const random_lines& s = sample();
    setup();
    for (auto _ : state)
        for (const auto& e : s.ends)
            line(e[0], e[1], e[2], e[3]);
    benchmark::DoNotOptimize(bench_machine().memory.ram);
    per_pixel(state, s.pixels.size());
}
BENCHMARK(bm_line);

static void bm_line_pixels_alone(benchmark::State& state)
{
    const random_lines& s = sample();
    setup();
    for (auto _ : state)
        for (const auto& [x, y] : s.points)
            bench_machine().memory.ram[std::uint16_t(y + ((x & ~7u) << 3))] |= std::uint8_t(1u << (x & 7));
    benchmark::DoNotOptimize(bench_machine().memory.ram);
    per_pixel(state, s.points.size());
}
BENCHMARK(bm_line_pixels_alone);

static void bm_line_stores_alone(benchmark::State& state)
{
    const random_lines& s = sample();
    setup();
    for (auto _ : state)
        for (const auto& [offset, mask] : s.pixels)
            bench_machine().memory.ram[offset] |= mask;
    benchmark::DoNotOptimize(bench_machine().memory.ram);
    per_pixel(state, s.pixels.size());
}
BENCHMARK(bm_line_stores_alone);

// The console: one character, and one scroll of the whole display.
static void bm_console_char(benchmark::State& state)
{
    setup();
    bench_machine().con.reset();
    for (auto _ : state) {
        bench_machine().con.set_cursor(3, 3);
        bench_machine().con.put('A');
    }
    benchmark::DoNotOptimize(bench_machine().memory.ram);
}
BENCHMARK(bm_console_char);

static void bm_console_scroll(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        bench_machine().con.set_cursor(0, dev::console_rows - 1);
        bench_machine().con.put('\n');
    }
    benchmark::DoNotOptimize(bench_machine().memory.ram);
}
BENCHMARK(bm_console_scroll);

// Frames of a terminal picture, `t` encoding one page after the other: the
// honeycomb with one pixel changed, or with everything (its negative) in turn.
// Reports the bytes a frame takes.
template <class picture>
static void terminal_frames(benchmark::State& state, picture& t, bool everything)
{
    BMPTabType a, b;
    std::memcpy(a, hexa, 1024);
    for (int i = 0; i < 1024; i++)
        b[i] = everything ? std::uint8_t(~hexa[i]) : hexa[i];
    b[500] ^= 1;
    std::string out;
    t.encode(a, out);
    std::size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        out.clear();
        t.encode(flip ? a : b, out);
        flip = !flip;
        bytes += out.size();
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
}

// One terminal frame in half blocks: little changed and everything changed.
static void bm_terminal_frame(benchmark::State& state)
{
    koopwind::terminal_frame t;
    t.relayout(140, 40);
    terminal_frames(state, t, state.range(0) != 0);
}
BENCHMARK(bm_terminal_frame)->Arg(0)->Arg(1)->ArgNames({"everything_changed"});

// One terminal picture in pixels: sixel or kitty (protocol 0 or 1), at 3x (an
// 80 x 24 xterm) or 17x (140 x 40 cells of 16 x 32 pixels), one pixel changed or
// everything.
static void bm_terminal_pixels(benchmark::State& state)
{
    const auto protocol = state.range(0) ? koopwind::image_protocol::kitty : koopwind::image_protocol::sixel;
    koopwind::terminal_image t(protocol, dev::palette_of(dev::colour_scheme::lcd));
    if (state.range(1))
        t.relayout(140, 40, 16, 32);
    else
        t.relayout(80, 24, 6, 13);
    terminal_frames(state, t, state.range(2) != 0);
    state.counters["scale"] = t.scale();
}
BENCHMARK(bm_terminal_pixels)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"kitty", "large", "everything_changed"});

// One GIF frame of a recording: a fan's line added, then the photograph and the
// closing picture in turn.
static void bm_gif_frame(benchmark::State& state)
{
    const bool everything = state.range(0) != 0;
    char path[] = "/tmp/koopwind-bench-XXXXXX.gif";
    const int fd = ::mkstemps(path, 4);
    ::close(fd);
    {
        koopwind::gif_writer gif(path, 1, dev::palette_of(dev::colour_scheme::lcd), 0);
        BMPTabType page;
        std::memcpy(page, tits, 1024);
        std::uint64_t t = 0;
        int i = 0;
        for (auto _ : state) {
            if (everything)
                std::memcpy(page, (i & 1) ? test : tits, 1024);
            else
                page[(i * 37) & 1023] ^= std::uint8_t(1 << (i & 7));
            i++;
            t += koopwind::record_sample_cycles;
            gif.add(page, t);
        }
        gif.finish(page, t + koopwind::record_sample_cycles);
    }
    ::unlink(path);
}
BENCHMARK(bm_gif_frame)->Arg(0)->Arg(1)->ArgNames({"everything_changed"});

// The whole show headless at --speed max, without and with a GIF recording at
// scale 1 and 3, finished and written. Reports device seconds per wall second;
// the recording writes to a temporary file that is removed afterwards.
static void bm_whole_show(benchmark::State& state)
{
    const int scale = int(state.range(0));
    char path[] = "/tmp/koopwind-bench-XXXXXX.gif";
    const int fd = ::mkstemps(path, 4);
    ::close(fd);
    koopwind::config cfg;
    cfg.display = player::display_kind::none;
    cfg.speed = dev::pace();
    cfg.keys_from_stdin = false;
    cfg.clock = 1000;
    cfg.key = 'q';
    if (scale > 0) {
        cfg.record = path;
        cfg.record_scale = scale;
    }
    double device_seconds = 0;
    for (auto _ : state) {
        // Starting runs the show once silently to find its scenes: not timed,
        // as --stats does not time it either.
        state.PauseTiming();
        koopwind::start(cfg);
        state.ResumeTiming();
        segm_video = 0x1A20;
        show::main();
        device_seconds += dev::running_device().seconds();
        koopwind::finish(0, false);
    }
    ::unlink(path);
    state.counters["device_s_per_wall_s"] = benchmark::Counter(device_seconds, benchmark::Counter::kIsRate);
}
// With repetitions, also the fastest: on a shared machine the slower runs
// measure the neighbours.
BENCHMARK(bm_whole_show)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->ArgNames({"record_scale"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// The whole show on a device of its own with no host, as fast as it runs, and
// the same with its trace recorded (device/trace.h): the trace's cost.
static void bm_show_alone(benchmark::State& state)
{
    for (auto _ : state) {
        dev::device m;
        m.power_on(1000);
        try {
            m.run(show::program);
        } catch (const dev::no_key_error&) {
        }
    }
}
BENCHMARK(bm_show_alone)->Unit(benchmark::kMillisecond);

static void bm_show_traced(benchmark::State& state)
{
    std::size_t bytes = 0, calls = 0, changes = 0, writes = 0;
    for (auto _ : state) {
        const dev::trace t = dev::trace_show(show::program, 1000);
        bytes = t.bytes();
        calls = t.calls().size(), changes = t.changes().size(), writes = t.writes().size();
    }
    state.counters["trace_bytes"] = double(bytes);
    state.counters["calls"] = double(calls);
    state.counters["changes"] = double(changes);
    state.counters["writes"] = double(writes);
}
BENCHMARK(bm_show_traced)->Unit(benchmark::kMillisecond);
