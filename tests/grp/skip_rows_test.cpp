// Every form of the row skipper here against the item-by-item rule, on random
// and on made-up worst cases: runs across 8/16/32/64-byte boundaries, code
// cut anywhere, rows ending inside a run, the buffer's end mid-chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/common/run_length.h"
#include "media/common/run_length_kernels.h"
#include "tests/pcx/kernel_check.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zl::test::kernel_check::skip_walk;

void expect_same(const Bytes& code, uint32_t row_length, uint32_t rows, const char* what) {
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{61}, size_t{4096}}) {
        const auto want = skip_walk(zl::media::rle_skip_rows_plain, code, row_length, rows, piece);
        for (const auto& f : zl::media::rle_forms().skip) {
            EXPECT_EQ(skip_walk(f.run, code, row_length, rows, piece), want)
                << f.name << ", " << what << ", row length " << row_length << ", rows " << rows << ", pieces of "
                << piece << ", " << code.size() << " bytes";
        }
    }
}

// Random code: `marker_share` of the bytes look like markers, some of them
// empty or short runs, so that stretches of markers of every parity occur.
Bytes random_code(std::mt19937& rng, size_t size, unsigned marker_share) {
    Bytes b(size);
    for (auto& v : b) {
        const unsigned r = rng() % 100;
        if (r < marker_share) {
            const unsigned k = rng() % 4;
            v = static_cast<uint8_t>(k == 0 ? 0xC0 : k == 1 ? 0xC1 + rng() % 3 : 0xC0 + rng() % 64);
        } else {
            v = static_cast<uint8_t>(rng() % 0xC0);
        }
    }
    return b;
}

TEST(SkipRows, RandomCodeAgreesWithTheRule) {
    std::mt19937 rng(18);
    for (int round = 0; round < 300; ++round) {
        const unsigned share = std::vector<unsigned>{0, 5, 25, 50, 80, 95, 100}[round % 7];
        const Bytes code = random_code(rng, 1 + rng() % 3000, share);
        const uint32_t row_length = std::vector<uint32_t>{1, 2, 3, 8, 63, 64, 65, 127, 320, 1000, 65535}[rng() % 11];
        const uint32_t rows = 1 + rng() % 40;
        expect_same(code, row_length, rows, "random");
    }
}

// Made-up cases: a pair placed with its start on the last byte of each
// 8, 16, 32 and 64, long stretches of markers of both parities, a row that
// ends inside a long run, and the same code cut at each length.
TEST(SkipRows, PairsAcrossBoundariesAndCutCode) {
    std::vector<Bytes> cases;
    for (const size_t at : {7u, 15u, 31u, 63u, 64u, 127u}) {
        Bytes b(200, 0x11);
        b[at] = 0xFF;
        b[at + 1] = 0xC5;  // a value that looks like a marker
        cases.push_back(b);
    }
    for (const size_t n : {63u, 64u, 65u, 128u, 129u}) {
        cases.push_back(Bytes(n, 0xC3));        // alternate start, value
        cases.push_back(Bytes(n, 0xC0));        // empty runs
        Bytes b(n + 70, 0xC1);
        b[0] = 0x05;
        cases.push_back(b);
    }
    Bytes runs;  // long runs only: rows end inside them
    for (int i = 0; i < 200; ++i) runs.insert(runs.end(), {0xFF, 0x07});
    cases.push_back(runs);
    for (const Bytes& whole : cases)
        for (size_t cut = 0; cut <= whole.size(); cut += (cut < 140 ? 1 : 9)) {
            const Bytes code(whole.begin(), whole.begin() + static_cast<long>(cut));
            for (const uint32_t row_length : {1u, 3u, 5u, 62u, 63u, 64u, 100u, 320u})
                expect_same(code, row_length, 3, "made up");
        }
}

}  // namespace
