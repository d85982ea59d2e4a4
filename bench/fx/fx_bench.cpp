// Transitions and fades per frame / per step. The clock is virtual, so a wait
// costs only the polling reads of the stand-in's ports, and the frame period
// is 0 ms, so wait_frame returns at once: what is left is the work of a frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/fx/transition.h"
#include "media/gfx/gfx.h"
#include "platform/hw.h"
#include "platform/machine.h"

namespace {

void need_library() {
    static const bool ready = [] {
        zl::platform::use_virtual_clock();
        gfx_init();
        for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) frame_buffer[i] = static_cast<uint8_t>(i * 7 % 16);
        set_frame_rate(2000);  // 0 ms frames
        set_fade_delay(0);
        return true;
    }();
    (void)ready;
}

void test_palette(Palette p) {
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) p[i] = static_cast<uint8_t>(i * 13 % 64);
}

// Frames of a whole run, for the per-frame counter.
void per_frame(benchmark::State& state, double frames_per_run) {
    state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames_per_run,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_wave_page(benchmark::State& state) {
    need_library();
    int16_t a = 0;
    for (auto _ : state) {
        wave_page(a);
        a = static_cast<int16_t>((a + 1) % 80);
        benchmark::ClobberMemory();
    }
    per_frame(state, 1);
}
BENCHMARK(BM_wave_page);

void BM_drop_wipe_page(benchmark::State& state) {
    need_library();
    for (auto _ : state) drop_wipe(0, 0, 0, 0, 319, 199, 255);
    per_frame(state, 200);
}
BENCHMARK(BM_drop_wipe_page)->Unit(benchmark::kMillisecond);

void BM_random_dissolve_page(benchmark::State& state) {
    need_library();
    // The waits (one a 322 passes) counted from the clock: each is a 0 ms
    // frame, so the passes are counted through a real frame period once.
    set_frame_rate(100);
    const uint64_t t0 = zl::platform::now_ns();
    random_dissolve(0, 0, 0, 0, 319, 199, 255);
    const double frames = static_cast<double>(zl::platform::now_ns() - t0) / 10e6;
    set_frame_rate(2000);
    for (auto _ : state) random_dissolve(0, 0, 0, 0, 319, 199, 255);
    per_frame(state, frames);
}
BENCHMARK(BM_random_dissolve_page)->Unit(benchmark::kMillisecond);

void BM_cross_fade16(benchmark::State& state) {
    need_library();
    Palette from, to;
    for (auto _ : state) {
        state.PauseTiming();
        test_palette(from);
        std::memset(to, 0, sizeof to);
        to[0] = 63;  // 63 steps
        state.ResumeTiming();
        cross_fade16(from, to);
    }
    per_frame(state, 64);  // the first palette write and 63 steps
}
BENCHMARK(BM_cross_fade16)->Unit(benchmark::kMillisecond);

template <void (*Fade)(const Palette, uint8_t, uint8_t)>
void BM_fade(benchmark::State& state) {
    need_library();
    Palette p;
    test_palette(p);
    for (auto _ : state) Fade(p, 0, 255);
    per_frame(state, FADE_STEPS);
}
BENCHMARK_TEMPLATE(BM_fade, fade_to_black);
BENCHMARK_TEMPLATE(BM_fade, fade_from_black);
BENCHMARK_TEMPLATE(BM_fade, fade_to_white);
BENCHMARK_TEMPLATE(BM_fade, fade_from_white);
BENCHMARK_TEMPLATE(BM_fade, fade_to_grey);
BENCHMARK_TEMPLATE(BM_fade, fade_from_grey);

// One whole-palette DAC write, the floor of every fade step.
void BM_set_palette(benchmark::State& state) {
    need_library();
    Palette p;
    test_palette(p);
    for (auto _ : state) set_palette(p);
}
BENCHMARK(BM_set_palette);

}  // namespace

BENCHMARK_MAIN();
