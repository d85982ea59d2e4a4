// Moving through and writing group files in memory (fmemopen: no disk, no
// lock, no sync), against copying the same bytes once: the append's walk
// over 250 photo-like pictures, skipping them, and coding one into the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "media/common/image_code.h"
#include "media/grp/grp.h"

namespace {

constexpr unsigned pictures = 250;

// A 320 x 200 page like a dithered photo: a gradient with noise, a quarter
// of its pixels 192 or above (each a pair in the code), few runs.
std::vector<uint8_t> photo_block(unsigned variant) {
    std::vector<uint8_t> b(IMAGE_BLOCK_HEAD + 320 * 200);
    b[0] = 320 & 0xFF;
    b[1] = 320 >> 8;
    b[2] = 200;
    b[3] = 0;
    std::mt19937 rng(variant);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            b[IMAGE_BLOCK_HEAD + y * 320 + x] = static_cast<uint8_t>((x * 255 / 320 + y / 4 + rng() % 24) & 0xFF);
    return b;
}

// The bytes of a group file holding `pictures` such pages.
const std::vector<uint8_t>& group_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> memory(pictures * 80000 + GRP_HEADER_SIZE);
        FILE* stream = fmemopen(memory.data(), memory.size(), "w+b");
        GroupFile* f = grp_open_stream(stream, MODE_CREATE);
        for (unsigned i = 0; i < pictures; ++i) {
            const auto block = photo_block(i % 8);
            grp_write_image(f, block.data());
            ++f->count;
        }
        const long size = std::ftell(f->stream);
        grp_close(f);
        memory.resize(static_cast<size_t>(size));
        return memory;
    }();
    return bytes;
}

void append_walk(benchmark::State& state) {
    std::vector<uint8_t> bytes = group_bytes();
    for (auto _ : state) {
        GroupFile* f = grp_open_stream(fmemopen(bytes.data(), bytes.size(), "r+b"), MODE_APPEND);
        benchmark::DoNotOptimize(f);
        grp_close(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void skip_images(benchmark::State& state) {
    std::vector<uint8_t> bytes = group_bytes();
    for (auto _ : state) {
        GroupFile* f = grp_open_stream(fmemopen(bytes.data(), bytes.size(), "rb"), MODE_READ);
        for (unsigned i = 0; i < pictures; ++i) grp_skip_image(f);
        grp_close(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The row skipper alone, over the images held in memory (no stream).
void skip_rows_memory(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = group_bytes();
    for (auto _ : state) {
        zl::media::ByteReader whole(bytes.data() + GRP_HEADER_SIZE, bytes.size() - GRP_HEADER_SIZE);
        zl::media::ByteCursor in(whole);
        for (unsigned i = 0; i < pictures; ++i) {
            in.at += IMAGE_BLOCK_HEAD;
            benchmark::DoNotOptimize(zl::media::rle_skip_rows(in, 320, 200));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The floor: the same bytes read once through the same kind of stream.
void read_bytes(benchmark::State& state) {
    std::vector<uint8_t> bytes = group_bytes();
    std::vector<uint8_t> copy(65536);
    for (auto _ : state) {
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        while (std::fread(copy.data(), 1, copy.size(), f) == copy.size()) benchmark::DoNotOptimize(copy[0]);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void write_image(benchmark::State& state) {
    const auto block = photo_block(1);
    std::vector<uint8_t> memory(GRP_HEADER_SIZE + 2 * block.size());
    for (auto _ : state) {
        GroupFile* f = grp_open_stream(fmemopen(memory.data(), memory.size(), "w+b"), MODE_CREATE);
        grp_write_image(f, block.data());
        ++f->count;
        grp_close(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

// The floor of a write: the same number of coded bytes in one call.
void write_bytes(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = group_bytes();
    const size_t one = (bytes.size() - GRP_HEADER_SIZE) / pictures + GRP_HEADER_SIZE;
    std::vector<uint8_t> memory(one + 16);
    for (auto _ : state) {
        FILE* f = fmemopen(memory.data(), memory.size(), "w+b");
        std::fwrite(bytes.data(), 1, one, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (320 * 200 + IMAGE_BLOCK_HEAD)));
}

}  // namespace

BENCHMARK(append_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(skip_images)->Unit(benchmark::kMillisecond);
BENCHMARK(skip_rows_memory)->Unit(benchmark::kMillisecond);
BENCHMARK(read_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(write_image)->Unit(benchmark::kMicrosecond);
BENCHMARK(write_bytes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
