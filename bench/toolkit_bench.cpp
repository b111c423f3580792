// The toolkit's hot paths, measured on the 128 x 64 display.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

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
