// The run-length code that group file images and PCX pictures share
// (internal, C++ only), and its rule in three plain forms: code a row,
// decode a row, pass over rows. A byte 0x00-0xBF is one pixel of that
// value, a byte 0xC0-0xFF a run whose low six bits give its length,
// followed by the value.
// The writers code each row on its own: runs never pass the row's end, runs
// of 2-63 equal pixels below 192 take a pair, a single one of them its own
// byte, and every pixel of 192 and above the pair 0xC1, value.
// These forms are the ones every faster kernel (run_length_kernels.h) is
// held against; the codecs call the kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/common/byte_reader.h"

namespace zl::media {

constexpr uint8_t rle_marker = 0xC0;
constexpr uint8_t rle_length_mask = 0x3F;
constexpr uint32_t rle_longest_run = 63;

inline bool rle_is_run(uint8_t b) { return (b & rle_marker) == rle_marker; }

// Room for the code of a row of `width` pixels: at most a pair per pixel,
// and 8 bytes a coder may store past the code's end.
constexpr size_t rle_row_bound(uint32_t width) { return 2 * static_cast<size_t>(width) + 8; }

// Codes the `width` pixels at `row` into `out`, which has room for
// rle_row_bound(width) bytes; returns the end of the code.
inline uint8_t* rle_encode_row_plain(const uint8_t* row, uint32_t width, uint8_t* out) {
    for (uint32_t x = 0; x < width;) {
        const uint8_t v = row[x];
        uint32_t n = 1;
        if (v < rle_marker)
            while (n < rle_longest_run && x + n < width && row[x + n] == v) ++n;
        if (n >= 2 || v >= rle_marker) *out++ = static_cast<uint8_t>(rle_marker + n);
        *out++ = v;
        x += n;
    }
    return out;
}

// Decodes items from the code at `at` (up to `end`) into a row of `width`
// pixels at `row`, from position `i` on, until the items reach the row's
// end or the code holds no whole item more. A run's pixels at or past the
// row's end are not stored. Leaves `at` on the next item and `i` where the
// items reach (past `width` when the last run passed it).
inline void rle_decode_row_plain(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i, int32_t width) {
    while (i < width && at < end) {
        uint8_t v = at[0];
        int32_t n = 1;
        if (rle_is_run(v)) {
            if (end - at < 2) break;  // the run's value is not there yet
            n = v & rle_length_mask;
            v = at[1];
            ++at;
        }
        ++at;
        for (; n > 0; --n, ++i)
            if (i < width) row[i] = v;
    }
}

// Passes over `rows` rows of `row_length` positions (both above 0) without
// decoding a pixel. False when the file ends inside them: past the end every
// byte counts as 255, so the rest is known and the pass stops there.
inline bool rle_skip_rows_plain(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    for (uint32_t x = 0;;) {
        const uint8_t b = in.next();
        if (rle_is_run(b)) {
            in.next();
            x += b & rle_length_mask;
        } else {
            ++x;
        }
        if (in.past()) return false;
        if (x >= row_length) {
            x = 0;
            if (--rows == 0) return true;
        }
    }
}

}  // namespace zl::media
