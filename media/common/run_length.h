// The run-length code that group file images and PCX pictures share
// (internal, C++ only): a byte 0x00-0xBF is one pixel of that value, a byte
// 0xC0-0xFF a run whose low six bits give its length, followed by the value.
// The writers code each row on its own: runs never pass the row's end, runs
// of 2-63 equal pixels below 192 take a pair, a single one of them its own
// byte, and every pixel of 192 and above the pair 0xC1, value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zl::media {

constexpr uint8_t rle_marker = 0xC0;
constexpr uint8_t rle_length_mask = 0x3F;
constexpr uint32_t rle_longest_run = 63;

// The most bytes a row of `width` pixels codes to: a pair per pixel.
constexpr size_t rle_row_bound(uint32_t width) { return 2 * static_cast<size_t>(width); }

// Codes the `width` pixels at `row` into `out`, which has room for
// rle_row_bound(width) bytes; returns the end of the code.
inline uint8_t* rle_encode_row(const uint8_t* row, uint32_t width, uint8_t* out) {
    uint32_t x = 0;
    while (x < width) {
        const uint8_t v = row[x];
        if (v >= rle_marker || x + 1 == width || row[x + 1] != v) {
            // A single item, without a branch on its kind: the value's own
            // byte, or the pair for 192 and above. The second byte is stored
            // either way and overwritten by what follows; a single byte item
            // leaves room for it, as only pairs fill the bound.
            const bool pair = v >= rle_marker;
            out[0] = pair ? static_cast<uint8_t>(rle_marker + 1) : v;
            out[1] = v;
            out += 1 + pair;
            ++x;
            continue;
        }
        // A run: its length, 8 pixels at a time while they lie in the row.
        const uint32_t most = width - x < rle_longest_run ? width - x : rle_longest_run;
        uint32_t n = 2;
        const uint64_t pattern = v * UINT64_C(0x0101010101010101);
        while (std::endian::native == std::endian::little && n < most && x + n + 8 <= width) {
            uint64_t bytes;
            std::memcpy(&bytes, row + x + n, sizeof bytes);
            const uint64_t differ = bytes ^ pattern;
            if (differ) {
                n += static_cast<uint32_t>(std::countr_zero(differ)) / 8;  // the first byte is the lowest
                break;
            }
            n += 8;
        }
        while (n < most && x + n < width && row[x + n] == v) ++n;
        if (n > most) n = most;
        out[0] = static_cast<uint8_t>(rle_marker + n);
        out[1] = v;
        out += 2;
        x += n;
    }
    return out;
}

}  // namespace zl::media
