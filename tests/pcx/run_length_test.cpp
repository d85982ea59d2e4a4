// The run-length code's plain forms on the format's own cases, and every
// kernel this processor runs against them: rows of every kind, code of
// every mix, no byte stored past the room each is given.
#include "media/common/run_length.h"
#include "media/common/run_length_kernels.h"
#include "tests/pcx/kernel_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using zl::media::rle_row_bound;

using Coder = uint8_t* (*)(const uint8_t*, uint32_t, uint8_t*);

// The code of `row` by `coder`, in a buffer of exactly the bound it asks
// for, followed by guard bytes that must stay as they were.
Bytes code_of(Coder coder, const Bytes& row) {
    constexpr size_t guard = 32;
    const auto width = static_cast<uint32_t>(row.size());
    Bytes buffer(rle_row_bound(width) + guard, 0x5A);
    const uint8_t* end = coder(row.data(), width, buffer.data());
    const auto used = static_cast<size_t>(end - buffer.data());
    EXPECT_LE(used, 2 * row.size());
    for (size_t i = rle_row_bound(width); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x5A) << "guard byte " << i;
    buffer.resize(used);
    return buffer;
}

Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::pair<std::string, Bytes>> rows() {
    std::vector<std::pair<std::string, Bytes>> r = {
        {"empty", {}},
        {"one pixel", {7}},
        {"one high pixel", {0xC0}},
        {"a pair of 191", repeat(2, 191)},
        {"a pair of 192", repeat(2, 192)},
        {"62 equal", repeat(62, 3)},
        {"63 equal", repeat(63, 3)},
        {"64 equal", repeat(64, 3)},
        {"65 equal", repeat(65, 3)},
        {"126 equal", repeat(126, 9)},
        {"127 equal", repeat(127, 9)},
        {"320 equal", repeat(320, 0)},
        {"320 equal high", repeat(320, 255)},
        {"a run across every 16th pixel", repeat(15, 1) + repeat(3, 2) + repeat(14, 1) + repeat(20, 4) + Bytes{5}},
        {"a run to the row's end", Bytes{1, 2, 3} + repeat(30, 8)},
        {"a long run to the row's end", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17} + repeat(70, 8)},
    };
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        const size_t width = random() % (i % 3 ? 48 : 330);
        Bytes row(width);
        // Values drawn from a few, so that runs are common; from every value
        // now and then, with pixels of 192 and above among them.
        const unsigned kinds = 1 + random() % 6;
        for (auto& v : row) v = static_cast<uint8_t>(i % 4 == 0 ? random() : 186 + random() % kinds);
        if (i % 5 == 0)
            for (size_t x = 1; x < width; ++x)
                if (random() % 8) row[x] = row[x - 1];  // long runs
        r.emplace_back("random " + std::to_string(i), row);
    }
    return r;
}

// The writers' rule by its cases, and the plain coder and the one the
// writers call on every row.
TEST(RunLength, CodesEveryRowAsTheRuleSays) {
    const std::vector<std::pair<Bytes, Bytes>> cases = {
        {{}, {}},
        {{7}, {7}},
        {{191}, {0xBF}},
        {{192}, {0xC1, 0xC0}},
        {repeat(3, 200), {0xC1, 200, 0xC1, 200, 0xC1, 200}},
        {repeat(2, 191), {0xC2, 191}},
        {repeat(63, 5), {0xFF, 5}},
        {repeat(64, 5), {0xFF, 5, 5}},
        {repeat(65, 5), {0xFF, 5, 0xC2, 5}},
        {repeat(127, 9), {0xFF, 9, 0xFF, 9, 9}},
        {Bytes{1, 2, 2} + repeat(3, 250), {1, 0xC2, 2, 0xC1, 250, 0xC1, 250, 0xC1, 250}},
    };
    for (const auto& [row, expected] : cases) {
        EXPECT_EQ(code_of(zl::media::rle_encode_row_plain, row), expected) << row.size() << " pixels";
        EXPECT_EQ(code_of(zl::media::rle_encode_row, row), expected) << row.size() << " pixels";
    }
    for (const auto& [what, row] : rows())
        EXPECT_EQ(code_of(zl::media::rle_encode_row, row), code_of(zl::media::rle_encode_row_plain, row)) << what;
}

// The plain decoder: a row's items until they reach its end, a run cut
// there, an empty run, and a stop before an item the code does not hold whole.
TEST(RunLength, DecodesARowAsTheRuleSays) {
    struct Case {
        Bytes code;
        int32_t width;
        Bytes row;     // the row's pixels stored, 0x5A where none was
        long used;     // code bytes taken
        int32_t reach; // where the items reach
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4}, 3, {1, 2, 3}, 3, 3},
        {{0xC5, 9, 1}, 3, {9, 9, 9}, 2, 5},
        {{0xC0, 9, 4, 5}, 2, {4, 5}, 4, 2},
        {{0xC2, 0xC8, 0xC1}, 4, {0xC8, 0xC8, 0x5A, 0x5A}, 2, 2},
        {{}, 2, {0x5A, 0x5A}, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes row(c.row.size(), 0x5A);
        const uint8_t* at = c.code.data();
        int32_t i = 0;
        zl::media::rle_decode_row_plain(at, c.code.data() + c.code.size(), row.data(), i, c.width);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(at - c.code.data(), c.used);
        EXPECT_EQ(i, c.reach);
    }
}

// Every coder, decoder and skipper this processor has, against the plain
// forms (the page's, built for WebAssembly, under node by page_loop --check).
TEST(RunLengthKernels, EveryKernelHereAgreesWithThePlainForms) {
    const auto forms = zl::media::rle_forms();
    std::string names;
    for (const auto& f : forms.encode) names += std::string(" encode:") + f.name;
    for (const auto& f : forms.decode) names += std::string(" decode:") + f.name;
    for (const auto& f : forms.skip) names += std::string(" skip:") + f.name;
    RecordProperty("kernels", names);
    for (const std::string& fault : zl::test::run_length_kernel_faults()) ADD_FAILURE() << fault;
}

}  // namespace
