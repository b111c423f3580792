// The libretro core as a frontend calls it, through the test frontend
// (tests/libretro_frontend.h): the CPU of a frame of the show, of both threads,
// the core's and the show's; saving a state; and a step of rewind (a state of
// the frame before loaded and one frame played), which plays the show again
// silently from power-on.
#include <benchmark/benchmark.h>

#include "tests/libretro_frontend.h"

namespace {

std::unique_ptr<retro_test::frontend> started()
{
    auto f = std::make_unique<retro_test::frontend>(KOOPWIND_LIBRETRO_CORE);
    f->options["koopwind_clock"] = "2000-01-01";
    f->keep_frames = false;
    f->load();
    return f;
}

// The show's frames from the title to the closing picture, over and over: the
// show started again once it has stood a second at the closing picture.
void bm_frame_of_the_show(benchmark::State& state)
{
    auto f = started();
    const std::uint64_t frames = retro_test::reference_show(retro_test::y2000).device.closing_cycles() / retro_test::frame + 60;
    std::uint64_t n = 0;
    for (auto _ : state) {
        f->run();
        if (++n == frames) {
            f->core.reset();
            n = 0;
        }
    }
    state.counters["frames_a_show"] = double(frames);
}
BENCHMARK(bm_frame_of_the_show)->MeasureProcessCPUTime()->UseRealTime();

void bm_serialize(benchmark::State& state)
{
    auto f = started();
    f->run(1200);
    std::vector<std::uint8_t> s(f->core.serialize_size());
    for (auto _ : state)
        benchmark::DoNotOptimize(f->core.serialize(s.data(), s.size()));
}
BENCHMARK(bm_serialize);

// Rewinding at `seconds` into the show: each step loads the state of the frame
// before and plays one frame.
void bm_rewind_step(benchmark::State& state)
{
    auto f = started();
    f->run(int(state.range(0) * 60));
    const std::vector<std::uint8_t> before = f->serialize();
    f->run();
    for (auto _ : state) {
        f->unserialize(before);
        f->run();
    }
}
BENCHMARK(bm_rewind_step)->Arg(20)->Arg(50)->Arg(90)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
