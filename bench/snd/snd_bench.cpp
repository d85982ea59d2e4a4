// Reading and writing a sound bank through the module, against moving the
// same bytes with one stdio call: the module's cost is the per-entry head.
// The writer puts each entry on the disk before the next (fdatasync), which
// write_entries pays 255 times and write_whole_file not at all.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/snd/snd.h"
#include "platform/hw.h"

namespace {

constexpr unsigned entries = 255;

// Owns a temporary bank of equal entries for one benchmark run: the constructor writes it through
// the module, the destructor deletes it. Each benchmark builds it before its timed loop, so
// neither step is measured.
struct BankFile {
    std::string path;
    size_t size = 0;
    std::vector<uint8_t> samples;
    explicit BankFile(uint16_t length) : samples(length) {
        // The cast keeps the value modulo 256, so sample 37 (259) becomes 3. As 7 is odd, the
        // pattern repeats only after 256 samples.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
        // The name depends on the length alone, so benchmarks of one length use the same path, one
        // after another.
        path = (std::filesystem::temp_directory_path() / ("zl_snd_bench_" + std::to_string(length) + ".snd")).string();
        SoundBank* bank = snd_open(path.c_str(), MODE_CREATE);
        for (unsigned i = 0; i < entries; ++i) snd_write_entry(bank, samples.data(), length, 0xA5);
        snd_close(bank);
        // Taken after the close, when the whole bank is in the file; it sizes the raw buffers and
        // the byte counts below.
        size = std::filesystem::file_size(path);
    }
    ~BankFile() { std::filesystem::remove(path); }
};

void read_entries(benchmark::State& state) {
    BankFile file(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        SoundBank* bank = snd_open(file.path.c_str(), MODE_READ);
        for (unsigned i = 0; i < bank->count; ++i) {
            // The size has to be asked for before the read, because it decides how large a block
            // the entry is read into.
            const uint32_t size = snd_entry_size(bank);
            auto* entry = static_cast<SoundEntry*>(far_malloc(size));
            snd_read_entry(bank, entry);
            benchmark::DoNotOptimize(entry[size - 1]);
            far_free(entry);
        }
        snd_close(bank);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void read_whole_file(benchmark::State& state) {
    BankFile file(static_cast<uint16_t>(state.range(0)));
    // Allocated once outside the loop, unlike the block per entry in read_entries, so the loop
    // times only the file calls.
    std::vector<uint8_t> buffer(file.size);
    for (auto _ : state) {
        FILE* f = std::fopen(file.path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void write_entries(benchmark::State& state) {
    const auto length = static_cast<uint16_t>(state.range(0));
    BankFile file(length);
    for (auto _ : state) {
        SoundBank* bank = snd_open(file.path.c_str(), MODE_CREATE);
        for (unsigned i = 0; i < entries; ++i) snd_write_entry(bank, file.samples.data(), length, 0xA5);
        snd_close(bank);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void write_whole_file(benchmark::State& state) {
    BankFile file(static_cast<uint16_t>(state.range(0)));
    std::vector<uint8_t> buffer(file.size, 0x80);
    for (auto _ : state) {
        FILE* f = std::fopen(file.path.c_str(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

// The append's walk over the counted entries, in memory (no disk, no lock,
// no sync): against read_whole_file, the bytes it need not read.
void append_walk(benchmark::State& state) {
    BankFile file(static_cast<uint16_t>(state.range(0)));
    std::vector<uint8_t> bytes(file.size);
    FILE* f = std::fopen(file.path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    for (auto _ : state) {
        // The stream works directly on bytes, and r+b keeps their contents while allowing writes.
        // No entry is added before the close, so every iteration walks the same counted entries.
        SoundBank* bank = snd_open_stream(fmemopen(bytes.data(), bytes.size(), "r+b"), MODE_APPEND);
        benchmark::DoNotOptimize(bank);
        snd_close(bank);
    }
    // Counts the whole file, although the walk passes over samples, so that the rate compares
    // directly with read_whole_file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

}  // namespace

// The argument is the samples per entry: 256 gives 255 * 256 = 65,280 in the bank, where the heads
// weigh most, and 65535 is the largest length a uint16_t holds.
BENCHMARK(read_entries)->Arg(256)->Arg(8000)->Arg(65535);
BENCHMARK(read_whole_file)->Arg(256)->Arg(8000)->Arg(65535);
BENCHMARK(append_walk)->Arg(256)->Arg(8000)->Arg(65535);
BENCHMARK(write_entries)->Arg(256)->Arg(8000)->Arg(65535);
BENCHMARK(write_whole_file)->Arg(256)->Arg(8000)->Arg(65535);

BENCHMARK_MAIN();
