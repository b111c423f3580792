// The toolkit's hot paths, measured on the 128 x 64 display.
#include <benchmark/benchmark.h>

#include <cstring>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "device/video.h"
#include "display/display.h"
#include "show/show.h"

static void setup()
{
    segm_video = 0x1A20;
    dev::video_reset();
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
    benchmark::DoNotOptimize(dev::video_ram);
}
BENCHMARK(bm_inv_pixel);

static void bm_fill_pass(benchmark::State& state)
{
    setup();
    for (auto _ : state)
        show::Fill();
    benchmark::DoNotOptimize(dev::video_ram);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * 8001, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
// same pixels alone from a list made beforehand: the difference is the cost of
// the line's stepping.
namespace {

struct random_lines {
    std::vector<std::array<std::int16_t, 4>> ends;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> pixels;  // offset and mask
    random_lines()
    {
        std::mt19937 gen(7);
        for (int i = 0; i < 4096; i++)
            ends.push_back({std::int16_t(gen() % 128), std::int16_t(gen() % 64),
                            std::int16_t(gen() % 128), std::int16_t(gen() % 64)});
        // The pixels each line sets, found by drawing it on a blank page.
        segm_video = 0x1A20;
        for (const auto& e : ends) {
            dev::video_reset();
            line(e[0], e[1], e[2], e[3]);
            for (int b = 0; b < 1024; b++)
                for (int bit = 0; bit < 8; bit++)
                    if (dev::video_ram[b] >> bit & 1)
                        pixels.push_back({std::uint16_t(b), std::uint8_t(1 << bit)});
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
    benchmark::DoNotOptimize(dev::video_ram);
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * double(s.pixels.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_line);

static void bm_line_pixels_alone(benchmark::State& state)
{
    const random_lines& s = sample();
    setup();
    for (auto _ : state)
        for (const auto& [offset, mask] : s.pixels)
            dev::video_ram[offset] |= mask;
    benchmark::DoNotOptimize(dev::video_ram);
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * double(s.pixels.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_line_pixels_alone);
