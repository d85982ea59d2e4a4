// pcx_decode against the library's plain decoder, on code
// of every mix: single pixels, pairs, short and long runs, runs of length 0,
// runs that pass a row's end, padded rows, files cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/pcx/pcx.h"
#include "tests/pcx/kernel_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    PcxStatus status;
    Bytes pixels;
};

// Each row is `row_length` positions of items; its first `width` pixels are
// kept (the library's plain decoder). A byte past the file's end reads as
// 255 and cuts it short, as does a missing palette tail.
Decoded reference_decode(const Bytes& file, int width, int rows, int row_length) {
    Decoded d{PCX_OK, Bytes(static_cast<size_t>(width) * rows)};
    int32_t whole = 0;
    const size_t at = 128 + zl::test::decode_rows_plain(Bytes(file.begin() + 128, file.end()), width, row_length,
                                                        rows, d.pixels, whole);
    if (whole < rows) return {PCX_CUT_SHORT, {}};
    if (file.size() - at < 769 || file[file.size() - 769] != 12) return {PCX_CUT_SHORT, {}};
    return d;
}

Bytes header(int width, int rows, int row_length) {
    Bytes h(128, 0);
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = 8, h[65] = 1;
    h[8] = static_cast<uint8_t>((width - 1) & 0xFF), h[9] = static_cast<uint8_t>((width - 1) >> 8);
    h[10] = static_cast<uint8_t>((rows - 1) & 0xFF), h[11] = static_cast<uint8_t>((rows - 1) >> 8);
    h[66] = static_cast<uint8_t>(row_length & 0xFF), h[67] = static_cast<uint8_t>(row_length >> 8);
    return h;
}

TEST(PcxDecode, DecodesEveryMixOfCodeAsTheRuleSays) {
    std::mt19937 random(3);
    int whole = 0;
    for (int t = 0; t < 3000; ++t) {
        const int width = 1 + static_cast<int>(random() % (t % 3 ? 90 : 330));
        const int rows = 1 + static_cast<int>(random() % 8);
        const int row_length = width + (t % 5 == 0 ? static_cast<int>(random() % 3) : 0);
        Bytes file = header(width, rows, row_length);
        // Enough code for the rows, or not quite.
        const auto code_bytes = static_cast<size_t>(row_length * rows * (0.4 + (random() % 100) / 80.0));
        const unsigned mix = random() % 4;
        for (size_t k = 0; k < code_bytes; ++k) {
            uint8_t b;
            switch (mix) {
            case 0: b = static_cast<uint8_t>(random()); break;
            case 1: b = static_cast<uint8_t>(random() % 3 ? random() % 192 : 0xC0 + random() % 4); break;  // short runs
            case 2: b = static_cast<uint8_t>(random() % 2 ? 0xC0 + random() % 64 : random()); break;     // long ones
            default: b = static_cast<uint8_t>(random() % 4 ? 0xC1 + random() % 3 : random()); break;     // pairs
            }
            file.push_back(b);
        }
        if (random() % 4) {
            file.push_back(12);
            for (int k = 0; k < 768; ++k) file.push_back(static_cast<uint8_t>(random()));
        }
        const Decoded expected = reference_decode(file, width, rows, row_length);
        Bytes pixels(64000);
        PcxInfo info{};
        uint8_t palette[768];
        const PcxStatus status = pcx_decode_memory(file.data(), file.size(), &info, palette, pixels.data(), pixels.size());
        ASSERT_EQ(status, expected.status) << "case " << t;
        if (status != PCX_OK) continue;
        ++whole;
        pixels.resize(expected.pixels.size());
        ASSERT_EQ(pixels, expected.pixels) << "case " << t;
    }
    EXPECT_GT(whole, 300);
}

}  // namespace
