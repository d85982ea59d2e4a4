// sb_play mixing 65,535 samples into a playing sound, against the plain loop;
// and the emulation's CPU time per second of sound played.
#include <benchmark/benchmark.h>

#include <vector>

#include "media/sb/sb.h"
#include "media/sb/sb_internal.h"
#include "platform/machine.h"
#include "platform/pc.h"

void plain_mix(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count);

namespace {

using namespace zl::platform;

std::vector<uint8_t> noise(size_t n, uint32_t state) {
    std::vector<uint8_t> v(n);
    for (auto& x : v) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<uint8_t>(state >> 24);
    }
    return v;
}

void fresh_pc() {
    use_virtual_clock();
    sb_stop();
    far_heap_reset();
    reset_interrupt_vectors();
    install_sound_card({0x220, 5, 1});
    pc_reset();
    sb_set_config(0x220, 5, 1);
    sb_start();
}

constexpr uint16_t full = 65535;

void BM_SbPlayMixesIntoPlayingSound(benchmark::State& state) {
    fresh_pc();
    const std::vector<uint8_t> a = noise(full, 1), b = noise(full, 2);
    // Same clamped results as the plain loop.
    std::vector<uint8_t> fast(full), plain(full);
    zl::sb::mix_samples(fast.data(), a.data(), b.data(), full);
    plain_mix(plain.data(), a.data(), b.data(), full);
    if (fast != plain) {
        state.SkipWithError("mix differs from the plain loop");
        return;
    }
    sb_play(a.data(), full);
    for (auto _ : state) {
        sb_play(b.data(), full);  // mixes the rest of the playing sound into its copy
        benchmark::ClobberMemory();
        audio_sink_clear();
    }
    if (!sb_is_playing()) state.SkipWithError("the sound was not playing");
    sb_stop();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * full);
}
BENCHMARK(BM_SbPlayMixesIntoPlayingSound);

void BM_PlainMixLoop(benchmark::State& state) {
    const std::vector<uint8_t> a = noise(full, 1), b = noise(full, 2);
    std::vector<uint8_t> out(full);
    for (auto _ : state) {
        plain_mix(out.data(), a.data(), b.data(), full);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * full);
}
BENCHMARK(BM_PlainMixLoop);

// One second of sound at the given time constant, emulated: DMA fetches,
// the end-of-transfer interrupts and the sink. The time per iteration is the
// core's share of one second of sound.
void BM_EmulateOneSecondOfSound(benchmark::State& state) {
    fresh_pc();
    const auto tc = static_cast<uint8_t>(state.range(0));
    const uint32_t rate = 1000000u / (256u - tc);
    const std::vector<uint8_t> sound = noise(rate, 3);
    sb_set_rate(static_cast<uint16_t>(rate));
    uint64_t samples = 0;
    for (auto _ : state) {
        sb_play(sound.data(), static_cast<uint16_t>(sound.size()));
        advance_clock_by(1000000000ull + 1000000ull);
        for (const AudioRun& r : audio_sink_runs()) samples += r.samples.size();
        audio_sink_clear();
    }
    sb_stop();
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EmulateOneSecondOfSound)->Arg(0x83)->Arg(0xD3)->Arg(0xEA)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
