// The row coder that PCX pictures and group files share, against the rule
// it keeps, written out the plain way: rows of every kind, the fast and the
// item-by-item coders alike, and no byte stored past the room it is given.
#include "media/common/run_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using zl::media::rle_row_bound;

// Runs never pass the row's end; 2-63 equal pixels below 192 take a pair,
// a single one its own byte; every pixel of 192 and above is (0xC1, value).
Bytes reference_code(const Bytes& row) {
    Bytes code;
    for (size_t x = 0; x < row.size();) {
        const uint8_t v = row[x];
        size_t n = 1;
        if (v < 0xC0)
            while (n < 63 && x + n < row.size() && row[x + n] == v) ++n;
        if (n >= 2 || v >= 0xC0) code.push_back(static_cast<uint8_t>(0xC0 + n));
        code.push_back(v);
        x += n;
    }
    return code;
}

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

TEST(RunLength, CodesEveryRowAsTheRuleSays) {
    for (const auto& [what, row] : rows()) {
        const Bytes expected = reference_code(row);
        EXPECT_EQ(code_of(zl::media::rle_encode_row, row), expected) << what;
        EXPECT_EQ(code_of(zl::media::rle_detail::encode_row_plain, row), expected) << what;
    }
}

}  // namespace
