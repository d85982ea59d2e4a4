// The row decoder and the row skipper of the run-length code (internal, C++
// only), over a ByteCursor: what the PCX codec and the group file read
// images with. Rows are coded each on its own; an item that passes a row's
// end ends that row, the rest of its run dropped.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/common/byte_reader.h"
#include "media/common/run_length.h"

namespace zl::media {

// Decodes `rows` rows of `row_length` positions each, the first `width` (at
// most `row_length`) of each going to the next `width` bytes from `pixels`.
// Returns the number of rows before the one the file ended inside, `rows`
// when it did not: that row is then decoded as runs of 255 from where the
// file ended, and the rows after it are not touched.
inline int32_t rle_decode_rows(ByteCursor& cursor, uint8_t* pixels, int32_t width, int32_t row_length, int32_t rows) {
    // A copy of the cursor, as a local of this loop of its own (see
    // ByteCursor), taken once and put back at the end.
    ByteCursor in = cursor;
    int32_t j = 0;
    for (uint8_t* row = pixels; j < rows; ++j, row += width) {
        // As much of the row as the buffer holds safely at once, then the
        // rest and any item whose bytes the buffer does not hold yet one by
        // one. The start's position goes through locals of their own, whose
        // address the fast kernel takes, so that the cursor stays in
        // registers.
        const uint8_t* at = in.at;
        int32_t start = 0;
        rle_decode_row_start(at, in.end, row, start, width);
        in.at = at;
        int32_t i = start;
        while (i < row_length) {
            const uint8_t b = in.next();
            if ((b & rle_marker) != rle_marker) {
                if (i < width) row[i] = b;
                ++i;
                continue;
            }
            const int32_t n = b & rle_length_mask;
            const uint8_t v = in.next();
            if (i < width) std::memset(row + i, v, static_cast<size_t>(n < width - i ? n : width - i));
            i += n;
        }
        if (in.past()) break;
    }
    cursor.at = in.at;
    cursor.end = in.end;
    cursor.over = in.over;
    return j;
}

namespace rle_detail {

// Image code 64 bytes at a time. A byte is a pair's value exactly when the
// byte before it begins an item and is a marker, so within a stretch of
// marker-looking bytes starts and values alternate, and any byte after one
// below 0xC0 begins an item. That settles every byte of a chunk from the
// chunk's markers and one bit carried in, without walking the items; the
// items are walked only in the chunks where a row ends.
struct Chunk {
    uint32_t pixels;      // pixels the items beginning here add
    uint64_t values;      // the bytes that are a pair's value
    bool value_follows;   // the last byte begins a pair: the next is its value
};

inline constexpr uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;

#if defined(__SSE2__)
// Eight mask bits as eight bytes of 0x00 or 0xFF, lowest bit first.
struct ByteMasks {
    uint64_t of[256];
    constexpr ByteMasks() : of() {
        for (unsigned m = 0; m < 256; ++m)
            for (unsigned i = 0; i < 8; ++i)
                if (m >> i & 1) of[m] |= 0xFFull << (8 * i);
    }
};
inline constexpr ByteMasks byte_masks;

// The pixels the items beginning at the bytes of the 16 at `p` selected by
// `starts` add: a literal one, a pair its length.
inline uint32_t item_pixels16(const uint8_t* p, uint32_t starts) {
    const __m128i marker = _mm_set1_epi8(static_cast<char>(rle_marker));
    const __m128i length = _mm_set1_epi8(static_cast<char>(rle_length_mask));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i chosen = _mm_set_epi64x(static_cast<long long>(byte_masks.of[(starts >> 8) & 0xFF]),
                                          static_cast<long long>(byte_masks.of[starts & 0xFF]));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i is_run = _mm_cmpeq_epi8(_mm_and_si128(v, marker), marker);
    const __m128i pixels = _mm_or_si128(_mm_and_si128(is_run, _mm_and_si128(v, length)), _mm_andnot_si128(is_run, one));
    const __m128i sum = _mm_sad_epu8(_mm_and_si128(pixels, chosen), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
}
#else
inline uint64_t marker_mask(const uint8_t* p) {
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) m |= static_cast<uint64_t>((p[i] & rle_marker) == rle_marker) << i;
    return m;
}

inline uint32_t item_pixels16(const uint8_t* p, uint32_t starts) {
    uint32_t sum = 0;
    for (starts &= 0xFFFF; starts; starts &= starts - 1) {
        const uint8_t b = p[std::countr_zero(starts)];
        sum += (b & rle_marker) == rle_marker ? b & rle_length_mask : 1u;
    }
    return sum;
}
#endif

// Which of the chunk's bytes are a pair's value, from its markers and
// whether its first byte is one; `last_starts_pair` tells whether its last
// byte begins a pair. Where a stretch of markers alternates start, value,
// start ...: the odd-bit subtraction pairs each start with the byte after it.
inline uint64_t value_bytes(uint64_t markers, bool value_first, bool* last_starts_pair) {
    const uint64_t carried = value_first ? 1 : 0;
    const uint64_t may_start = markers & ~carried;
    const uint64_t paired = (((may_start << 1) | odd_bits) - may_start) ^ odd_bits;
    *last_starts_pair = ((paired & markers) >> 63) != 0;
    return paired ^ (markers | carried);
}

// The 64 bytes at `p`, the first of them a value when `value_first`.
#if defined(__SSE2__)
inline Chunk read_chunk(const uint8_t* p, bool value_first) {
    const __m128i marker = _mm_set1_epi8(static_cast<char>(rle_marker));
    const __m128i length = _mm_set1_epi8(static_cast<char>(rle_length_mask));
    const __m128i one = _mm_set1_epi8(1);
    __m128i bytes[4], is_run[4];
    uint64_t markers = 0;
    for (int k = 0; k < 4; ++k) {
        bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        is_run[k] = _mm_cmpeq_epi8(_mm_and_si128(bytes[k], marker), marker);
        markers |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is_run[k]))) << (16 * k);
    }
    Chunk c;
    c.values = value_bytes(markers, value_first, &c.value_follows);
    const uint64_t starts = ~c.values;
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i pixels =
            _mm_or_si128(_mm_and_si128(is_run[k], _mm_and_si128(bytes[k], length)), _mm_andnot_si128(is_run[k], one));
        const auto m = static_cast<uint32_t>(starts >> (16 * k));
        const __m128i chosen = _mm_set_epi64x(static_cast<long long>(byte_masks.of[(m >> 8) & 0xFF]),
                                              static_cast<long long>(byte_masks.of[m & 0xFF]));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(pixels, chosen), _mm_setzero_si128()));
    }
    c.pixels = static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
    return c;
}
#else
inline Chunk read_chunk(const uint8_t* p, bool value_first) {
    Chunk c;
    c.values = value_bytes(marker_mask(p), value_first, &c.value_follows);
    const uint64_t starts = ~c.values;
    c.pixels = 0;
    for (int k = 0; k < 4; ++k) c.pixels += item_pixels16(p + 16 * k, static_cast<uint32_t>(starts >> (16 * k)));
    return c;
}
#endif

}  // namespace rle_detail

// Passes over `rows` rows of `row_length` positions (both above 0) without
// decoding a pixel. False when the file ends inside them: past the end every
// byte counts as 255, so the rest is known and the pass stops there.
inline bool rle_skip_rows(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    using namespace rle_detail;
    uint32_t x = 0;
    for (;;) {
        const uint8_t* p = in.at;
        const uint8_t* const end = in.end;
        // Whole chunks while the value of a pair begun in the last byte is
        // in the buffer too; `p` stays on an item's first byte.
        bool value_next = false;
        while (end - p > 64) {
            const Chunk c = read_chunk(p, value_next);
            if (x + c.pixels < row_length) {
                x += c.pixels;
                p += 64;
                value_next = c.value_follows;
                continue;
            }
            // A row ends in this chunk: in which 16 bytes of it, then its
            // items one by one from their start up to there.
            const uint64_t starts = ~c.values;
            int k = 0;
            for (; k < 3; ++k) {
                const uint32_t part = item_pixels16(p + 16 * k, static_cast<uint32_t>(starts >> (16 * k)));
                if (x + part >= row_length) break;
                x += part;
            }
            p += 16 * k;
            if ((c.values >> (16 * k)) & 1) ++p;
            value_next = false;
            for (;;) {
                const uint8_t b = *p;
                const bool run = (b & rle_marker) == rle_marker;
                x += run ? (b & rle_length_mask) : 1u;
                p += run ? 2 : 1;
                if (x >= row_length) break;
            }
            x = 0;
            if (--rows == 0) {
                in.at = p;
                return true;
            }
        }
        if (value_next) ++p;
        // The buffer's last bytes: whole items while a pair's value is there.
        while (end - p > 1) {
            const uint8_t b = *p;
            const bool run = (b & rle_marker) == rle_marker;
            x += run ? (b & rle_length_mask) : 1u;
            p += run ? 2 : 1;
            if (x >= row_length) {
                x = 0;
                if (--rows == 0) {
                    in.at = p;
                    return true;
                }
            }
        }
        in.at = p;
        // Its very last byte, or its end: one item the slow way.
        const uint8_t b = in.next();
        if ((b & rle_marker) == rle_marker) {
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
