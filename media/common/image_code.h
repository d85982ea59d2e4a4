// The row decoder and the row skipper of the run-length code (internal, C++
// only), over a ByteCursor: what the PCX codec and the group file read
// images with. Rows are coded each on its own; an item that passes a row's
// end ends that row, the rest of its run dropped.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "media/common/byte_reader.h"
#include "media/common/run_length.h"

namespace zl::media {

// Where a row decoded in pieces stands between them. Its items are taken
// until they reach the row's length, and at least one; the last may pass
// it, and a run cut at a piece's end goes on in the next piece.
struct RleRow {
    int32_t at = 0;      // row position of the next pixel to hand out
    int32_t reach = 0;   // row position the items taken so far reach
    uint8_t value = 0;   // of the pixels from `at` to `reach`: a run's rest
    bool begun = false;  // an item has been taken
    // Every item is taken and every pixel handed out.
    bool done(int32_t row_length) const { return begun && at == reach && reach >= row_length; }
};

// Decodes the row's next pixels into `out`, at most `room` of them, up to
// the end of its last item; returns how many. Past the end of the file
// every byte counts as 255 (a run of 63 of 255). With `spare` 16 bytes past
// `room` (and room for a run) may be stored over, which lets the fast start
// run up to the row's end: a row's last item may pass it.
[[gnu::always_inline]] inline int32_t rle_decode_piece(ByteCursor& in, RleRow& row, uint8_t* out, int32_t room,
                                                       int32_t row_length, bool spare = false) {
    // Locals, so that stores into `out` cannot be taken to move them.
    int32_t pos = row.at, reach = row.reach, k = 0;
    uint8_t value = row.value;
    bool begun = row.begun;
    if (reach > pos) {  // the rest of a run the last piece had no room for
        k = reach - pos < room ? reach - pos : room;
        std::memset(out, value, static_cast<size_t>(k));
        pos += k;
    }
    // As much as the room and the row hold safely at once; an item that
    // passes `limit` is a run, whose value is then the last one stored
    // below it.
    const int32_t limit = room - k < row_length - pos ? room - k : row_length - pos;
    if (reach == pos && spare) {
        // The single pixels before the next run marker, up to 8 and no
        // further than the row's end, then that run, while the input holds
        // 9 bytes and a run's 63 pixels and 8 more fit in the spare room.
        const uint8_t* at = in.at;
        const uint8_t* const end = in.end;
        uint8_t* o = out + k;
        uint8_t* const last_start = out + room - rle_longest_run;
        int32_t i = pos;  // row position
        if (i < row_length && o <= last_start && end - at >= 9) do {
            if ((at[0] & rle_marker) == rle_marker) {
                // Runs and pairs in a row, as in flat areas and areas of
                // colours from 192 on, taken without the stretch.
                const RleItem item = rle_take_item(at);
                rle_put_item(o, item, 64);
                o += item.n;
                i += item.n;
                continue;
            }
            const int32_t singles = std::min(rle_literal_stretch(at), std::max(row_length - i, 1));
            std::memcpy(o, at, 8);
            at += singles;
            o += singles;
            i += singles;
            if (singles == 0 || (singles < 8 && i < row_length)) {
                const RleItem item = rle_take_item(at);
                rle_put_item(o, item, 64);
                o += item.n;
                i += item.n;
            }
        } while (i < row_length && o <= last_start && end - at >= 9);
        begun = begun || at != in.at;
        in.at = at;
        reach = i;
        k = static_cast<int32_t>(o - out);
        if (k > room) {  // a run passes the room's end
            value = out[room - 1];
            k = room;
        }
        pos = reach - (static_cast<int32_t>(o - out) - k);
        if (pos == reach && reach >= row_length && begun) {  // the row is done
            row.at = pos;
            row.reach = reach;
            row.begun = true;
            return k;
        }
    } else if (reach == pos && limit >= 24) {
        const uint8_t* at = in.at;
        int32_t i = 0;
        rle_decode_row_start(at, in.end, out + k, i, limit);
        if (at != in.at) begun = true;
        in.at = at;
        reach = pos + i;
        if (i > limit) {
            value = out[k + limit - 1];
            i = limit;
        }
        pos += i;
        k += i;
    }
    // Then item by item, with a test for the end of each.
    for (;;) {
        if (reach > pos) {
            const int32_t n = reach - pos < room - k ? reach - pos : room - k;
            std::memset(out + k, value, static_cast<size_t>(n));
            k += n;
            pos += n;
            if (reach > pos) break;
        }
        if ((begun && reach >= row_length) || k == room) break;
        const uint8_t b = in.next();
        begun = true;
        if ((b & rle_marker) != rle_marker) {
            out[k++] = b;
            reach = ++pos;
            continue;
        }
        value = in.next();
        reach = pos + (b & rle_length_mask);
    }
    row.at = pos;
    row.reach = reach;
    row.value = value;
    row.begun = begun;
    return k;
}

// Decodes `rows` rows of `row_length` positions each, the first `width` (at
// most `row_length`, above 0) of each going to the next `width` bytes from
// `pixels`. Returns the number of rows before the one the file ended inside,
// `rows` when it did not: that row is then decoded as runs of 255 from where
// the file ended, and the rows after it are not touched.
inline int32_t rle_decode_rows(ByteCursor& cursor, uint8_t* pixels, int32_t width, int32_t row_length, int32_t rows) {
    // A copy of the cursor, as a local of this loop of its own (see
    // ByteCursor), taken once and put back at the end.
    ByteCursor in = cursor;
    int32_t j = 0;
    for (uint8_t* line = pixels; j < rows; ++j, line += width) {
        RleRow row;
        rle_decode_piece(in, row, line, width, row_length);
        // The positions from `width` on are dropped: the rest of a run,
        // then the items of any pad.
        uint8_t dropped[64];
        for (;;) {
            row.at = row.reach;
            if (row.done(row_length)) break;
            rle_decode_piece(in, row, dropped, static_cast<int32_t>(sizeof dropped), row_length);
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
// items are walked only in the eight bytes where a row ends.
struct Chunk {
    uint32_t pixels;      // pixels the items beginning here add
    uint64_t values;      // the bytes that are a pair's value
    bool value_follows;   // the last byte begins a pair: the next is its value
    uint64_t part[8];     // pixels of the items beginning in each 8 bytes
};

inline constexpr uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;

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

inline uint32_t item_pixels(uint8_t b) { return (b & rle_marker) == rle_marker ? b & rle_length_mask : 1u; }

// Byte by byte: the rule the vector forms below must agree with.
struct PlainChunks {
    static void read(const uint8_t* p, bool value_first, Chunk& c) {
        uint64_t markers = 0;
        for (int i = 0; i < 64; ++i) markers |= static_cast<uint64_t>((p[i] & rle_marker) == rle_marker) << i;
        c.values = value_bytes(markers, value_first, &c.value_follows);
        c.pixels = 0;
        for (int g = 0; g < 8; ++g) {
            uint32_t n = 0;
            for (int i = 8 * g; i < 8 * g + 8; ++i)
                if (!(c.values >> i & 1)) n += item_pixels(p[i]);
            c.part[g] = n;
            c.pixels += n;
        }
    }
};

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

struct Sse2Chunks {
    static void read(const uint8_t* p, bool value_first, Chunk& c) {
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
        c.values = value_bytes(markers, value_first, &c.value_follows);
        const uint64_t starts = ~c.values;
        __m128i sum = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i pixels = _mm_or_si128(_mm_and_si128(is_run[k], _mm_and_si128(bytes[k], length)),
                                                _mm_andnot_si128(is_run[k], one));
            const auto m = static_cast<uint32_t>(starts >> (16 * k));
            const __m128i chosen = _mm_set_epi64x(static_cast<long long>(byte_masks.of[(m >> 8) & 0xFF]),
                                                  static_cast<long long>(byte_masks.of[m & 0xFF]));
            const __m128i parts = _mm_sad_epu8(_mm_and_si128(pixels, chosen), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c.part + 2 * k), parts);
            sum = _mm_add_epi64(sum, parts);
        }
        c.pixels = static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
    }
};
#endif

#if defined(__wasm_simd128__) && defined(__SSE2__)
// The SSE2 reader as WebAssembly: its sums of 8 bytes (_mm_sad_epu8) have
// no operation there and are mapped to a dozen; here they are a pairwise
// sum of bytes, one of 16-bit pairs and a shift.
struct WasmChunks {
    static void read(const uint8_t* p, bool value_first, Chunk& c) {
        const v128_t marker_least = wasm_u8x16_splat(rle_marker);
        const v128_t length = wasm_u8x16_splat(rle_length_mask);
        const v128_t one = wasm_u8x16_splat(1);
        const v128_t ones = wasm_i16x8_splat(1);
        const v128_t low_half = wasm_i64x2_splat(0xFFFFFFFF);
        v128_t bytes[4], is_run[4];
        uint64_t markers = 0;
        for (int k = 0; k < 4; ++k) {
            bytes[k] = wasm_v128_load(p + 16 * k);
            is_run[k] = wasm_u8x16_ge(bytes[k], marker_least);
            markers |= static_cast<uint64_t>(wasm_i8x16_bitmask(is_run[k])) << (16 * k);
        }
        c.values = value_bytes(markers, value_first, &c.value_follows);
        const uint64_t starts = ~c.values;
        v128_t sum = wasm_i64x2_splat(0);
        for (int k = 0; k < 4; ++k) {
            const v128_t pixels = wasm_v128_bitselect(wasm_v128_and(bytes[k], length), one, is_run[k]);
            const auto m = static_cast<uint32_t>(starts >> (16 * k));
            const v128_t chosen = wasm_i64x2_make(static_cast<int64_t>(byte_masks.of[m & 0xFF]),
                                                  static_cast<int64_t>(byte_masks.of[(m >> 8) & 0xFF]));
            // At most 8 x 63 in each half: the 32-bit sums of pairs, added
            // to their neighbour in the 64-bit lane.
            const v128_t pairs =
                wasm_i32x4_dot_i16x8(wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_and(pixels, chosen)), ones);
            const v128_t parts = wasm_v128_and(wasm_i32x4_add(pairs, wasm_u64x2_shr(pairs, 32)), low_half);
            wasm_v128_store(c.part + 2 * k, parts);
            sum = wasm_i64x2_add(sum, parts);
        }
        c.pixels = static_cast<uint32_t>(wasm_i64x2_extract_lane(sum, 0) + wasm_i64x2_extract_lane(sum, 1));
    }
};
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define ZL_SKIP_AVX2 1
#define ZL_SKIP_AVX2_TARGET __attribute__((target("avx2,bmi")))

// Two 32-byte halves; a half's start bits become byte masks by one shuffle
// of the broadcast mask, instead of table look-ups per 8 bytes.
struct Avx2Chunks {
    ZL_SKIP_AVX2_TARGET static __m256i byte_mask(uint32_t bits) {
        const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                                2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
        const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
        return _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
    }
    ZL_SKIP_AVX2_TARGET static void read(const uint8_t* p, bool value_first, Chunk& c) {
        const __m256i marker = _mm256_set1_epi8(static_cast<char>(rle_marker));
        const __m256i length = _mm256_set1_epi8(static_cast<char>(rle_length_mask));
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i run_lo = _mm256_cmpeq_epi8(_mm256_and_si256(lo, marker), marker);
        const __m256i run_hi = _mm256_cmpeq_epi8(_mm256_and_si256(hi, marker), marker);
        const uint64_t markers = static_cast<uint32_t>(_mm256_movemask_epi8(run_lo)) |
                                 static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(run_hi))) << 32;
        c.values = value_bytes(markers, value_first, &c.value_follows);
        const uint64_t starts = ~c.values;
        const __m256i pix_lo = _mm256_blendv_epi8(one, _mm256_and_si256(lo, length), run_lo);
        const __m256i pix_hi = _mm256_blendv_epi8(one, _mm256_and_si256(hi, length), run_hi);
        const __m256i part_lo = _mm256_sad_epu8(_mm256_and_si256(pix_lo, byte_mask(static_cast<uint32_t>(starts))),
                                                _mm256_setzero_si256());
        const __m256i part_hi = _mm256_sad_epu8(
            _mm256_and_si256(pix_hi, byte_mask(static_cast<uint32_t>(starts >> 32))), _mm256_setzero_si256());
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.part), part_lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.part + 4), part_hi);
        const __m256i s = _mm256_add_epi64(part_lo, part_hi);
        const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        c.pixels = static_cast<uint32_t>(_mm_cvtsi128_si32(t) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(t, t)));
    }
};

inline bool have_avx2() {
    static const bool have = ZL_CPU_HAS_BOTH(AVX2, BMI1, "avx2", "bmi");
    return have;
}
#endif

// One item through the cursor, its pixels added to `x`; false when that
// went past the end of the file.
inline bool take_item_checked(ByteCursor& in, uint32_t& x) {
    const uint8_t b = in.next();
    if ((b & rle_marker) == rle_marker) {
        in.next();
        x += b & rle_length_mask;
    } else {
        ++x;
    }
    return !in.past();
}

// The pass of rle_skip_rows below with the chunks read by `Chunks`.
template <class Chunks>
inline bool skip_rows_with(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    uint32_t x = 0;
    for (;;) {
        const uint8_t* p = in.at;
        const uint8_t* const end = in.end;
        // Whole chunks while the value of a pair begun in the last byte is
        // in the buffer too; `p` stays on an item's first byte.
        bool value_next = false;
        while (end - p > 64) {
            Chunk c;
            Chunks::read(p, value_next, c);
            if (x + c.pixels < row_length) {
                x += c.pixels;
                p += 64;
                value_next = c.value_follows;
                continue;
            }
            // A row ends in this chunk: in which 8 bytes of it, then the
            // items beginning there by their start bits.
            const uint32_t x0 = x;
            int g = 0;
            for (; g < 7 && x + c.part[g] < row_length; ++g) x += static_cast<uint32_t>(c.part[g]);
            const uint8_t* const q = p + 8 * g;
            uint32_t starts = static_cast<uint32_t>(~c.values >> (8 * g)) & 0xFF;
            const uint8_t* after;
            for (;;) {
                const int i = std::countr_zero(starts);
                const uint8_t b = q[i];
                const bool run = (b & rle_marker) == rle_marker;
                x += run ? (b & rle_length_mask) : 1u;
                if (x >= row_length) {
                    after = q + i + (run ? 2 : 1);
                    break;
                }
                starts &= starts - 1;
            }
            if (--rows == 0) {
                in.at = after;
                return true;
            }
            // The next row begins with the rest of this chunk's items; only
            // when it ends here as well is the chunk read again from there.
            const uint32_t rest = c.pixels - (x - x0);
            if (rest < row_length) {
                x = rest;
                p += 64;
                value_next = c.value_follows;
            } else {
                x = 0;
                p = after;
                value_next = false;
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
        if (!take_item_checked(in, x)) return false;
        if (x >= row_length) {
            x = 0;
            if (--rows == 0) return true;
        }
    }
}

#if defined(ZL_SKIP_AVX2)
// Everything inlined into it, so that the chunk reader is built for AVX2.
[[gnu::flatten]] ZL_SKIP_AVX2_TARGET inline bool skip_rows_avx2(ByteCursor& in, uint32_t row_length,
                                                                 uint32_t rows) {
    return skip_rows_with<Avx2Chunks>(in, row_length, rows);
}
#endif

}  // namespace rle_detail

// The rule, item by item: what rle_skip_rows does, without its shortcuts.
inline bool rle_skip_rows_plain(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    uint32_t x = 0;
    for (;;) {
        if (!rle_detail::take_item_checked(in, x)) return false;
        if (x >= row_length) {
            x = 0;
            if (--rows == 0) return true;
        }
    }
}

// Passes over `rows` rows of `row_length` positions (both above 0) without
// decoding a pixel. False when the file ends inside them: past the end every
// byte counts as 255, so the rest is known and the pass stops there.
inline bool rle_skip_rows(ByteCursor& in, uint32_t row_length, uint32_t rows) {
#if defined(ZL_SKIP_AVX2)
    if (rle_detail::have_avx2()) return rle_detail::skip_rows_avx2(in, row_length, rows);
#endif
#if defined(__wasm_simd128__) && defined(__SSE2__)
    return rle_detail::skip_rows_with<rle_detail::WasmChunks>(in, row_length, rows);
#elif defined(__SSE2__)
    return rle_detail::skip_rows_with<rle_detail::Sse2Chunks>(in, row_length, rows);
#else
    return rle_detail::skip_rows_with<rle_detail::PlainChunks>(in, row_length, rows);
#endif
}

}  // namespace zl::media
