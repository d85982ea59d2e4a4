// The run-length code that group file images and PCX pictures share, its
// row coder and the fast start of its row decoder (internal, C++ only): a
// byte 0x00-0xBF is one pixel of that value, a byte 0xC0-0xFF a run whose
// low six bits give its length, followed by the value.
// The writers code each row on its own: runs never pass the row's end, runs
// of 2-63 equal pixels below 192 take a pair, a single one of them its own
// byte, and every pixel of 192 and above the pair 0xC1, value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZL_RLE_SSSE3 1
// Built for any x86-64, used where the processor has them.
#define ZL_RLE_SSSE3_TARGET __attribute__((target("ssse3,popcnt")))
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)  // it is C, which clang's C++ refuses
#include <sys/platform/x86.h>  // the C library's own record of the processor
#endif
// Whether the processor has both features (their names as the C library's
// record and as the compiler's test spell them). Read from what the C
// library found at start-up where it can: asking the processor again costs
// a trap to the host under a hypervisor.
#if defined(CPU_FEATURE_ACTIVE)
#define ZL_CPU_HAS_BOTH(a, b, name_a, name_b) (CPU_FEATURE_ACTIVE(a) && CPU_FEATURE_ACTIVE(b))
#else
#define ZL_CPU_HAS_BOTH(a, b, name_a, name_b) \
    (__builtin_cpu_init(), __builtin_cpu_supports(name_a) && __builtin_cpu_supports(name_b))
#endif
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSSE3__)
// WebAssembly SIMD, onto which the compiler maps these intrinsics: a module
// built with it runs only where it is there, so no test at run time.
#include <tmmintrin.h>
#include <wasm_simd128.h>
#define ZL_RLE_SSSE3 1
#define ZL_RLE_SSSE3_TARGET
#endif

namespace zl::media {

constexpr uint8_t rle_marker = 0xC0;
constexpr uint8_t rle_length_mask = 0x3F;
constexpr uint32_t rle_longest_run = 63;

// Room for the code of a row of `width` pixels: at most a pair per pixel,
// and 8 bytes the coder may store past the code's end.
constexpr size_t rle_row_bound(uint32_t width) { return 2 * static_cast<size_t>(width) + 8; }

// ---- Decoding ------------------------------------------------------------

// A code item: a run of n pixels of value v, n being 1 for a single pixel.
struct RleItem {
    int32_t n;
    uint8_t v;
};

// Takes the item at `at`, whose two bytes must both be there, without a
// branch on its kind: pictures with many pixels of 192 and above mix the
// two kinds unpredictably.
inline RleItem rle_take_item(const uint8_t*& at) {
    const uint8_t b = at[0];
    const int run = (b & rle_marker) == rle_marker;
    const RleItem item{run ? b & rle_length_mask : 1, at[run]};
    at += 1 + run;
    return item;
}

// How many of the 8 bytes from `at` come before the first run marker.
inline int32_t rle_literal_stretch(const uint8_t* at) {
    uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    // Bit 7 of each byte whose two top bits are set (little-endian order).
    const uint64_t markers = bytes & (bytes << 1) & UINT64_C(0x8080808080808080);
    return markers ? std::countr_zero(markers) / 8 : 8;
}

// Stores the item at `out`, never more than `room` pixels of it (at least
// 16). Bytes go in stores of 8, 16 at least and 64 for a long run where
// there is room, so that items need no branch on their exact length; the
// bytes stored past the item are overwritten by what follows.
inline void rle_put_item(uint8_t* out, RleItem item, int32_t room) {
    const uint64_t pattern = item.v * UINT64_C(0x0101010101010101);
    std::memcpy(out, &pattern, sizeof pattern);
    std::memcpy(out + 8, &pattern, sizeof pattern);
    if (item.n <= 16) return;
    if (room >= 64) {
        for (int k = 2; k < 8; ++k) std::memcpy(out + 8 * k, &pattern, sizeof pattern);
    } else {
        std::memset(out + 16, item.v, static_cast<size_t>((item.n < room ? item.n : room) - 16));
    }
}

// ---- Coding --------------------------------------------------------------

namespace rle_detail {

// Item by item, for any machine.
inline uint8_t* encode_row_plain(const uint8_t* row, uint32_t width, uint8_t* out) {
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

#if defined(ZL_RLE_SSSE3)
// For each 8-bit mask, the byte shuffle that packs the selected bytes of 8
// to the front, in order.
struct PackTable {
    alignas(16) uint8_t shuffle[256][16];
    constexpr PackTable() : shuffle() {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned k = 0;
            for (unsigned i = 0; i < 8; ++i)
                if (m >> i & 1) shuffle[m][k++] = static_cast<uint8_t>(i);
            while (k < 16) shuffle[m][k++] = 0x80;  // a zero byte
        }
    }
};
inline constexpr PackTable pack_table{};

// Stores the bytes of the low 8 of `bytes` that `keep` selects at `out`
// (8 bytes are stored); returns the end of the kept ones.
ZL_RLE_SSSE3_TARGET inline uint8_t* pack8(__m128i bytes, unsigned keep, uint8_t* out) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(pack_table.shuffle[keep]));
#if defined(__wasm_simd128__)
    // The table's zero bytes are out of range for the swizzle as well, so
    // that it needs no masking of its indices first.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), wasm_i8x16_swizzle(bytes, shuffle));
#else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
#endif
    return out + __builtin_popcount(keep);
}

// 16 pixels at a time, with no branch on the kind of each pixel: photo-like
// rows mix singles, pairs and short runs unpredictably. In a block, a pixel
// below 192 equal to the next one is not the end of its run ("equal"); each
// pixel's run ends at the first such end from it, found by a running
// minimum, and that gives a run's length byte, while pixels of 192 and
// above always end their own one-pixel run (0xC1). Every pixel then has a
// length byte and its value, and keeps the value when it begins an item and
// the length byte when that item is a pair; the kept bytes are packed 8 at a
// time. A run that goes on past the block is left whole to the item-by-item
// way, and so are long runs, and the row's last pixels go through a copy
// padded with a value that ends their last run.
ZL_RLE_SSSE3_TARGET inline uint8_t* encode_row_ssse3(const uint8_t* row, uint32_t width, uint8_t* out) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i high_bits = _mm_set1_epi8(static_cast<char>(rle_marker));
    const __m128i pair_base = _mm_set1_epi8(static_cast<char>(rle_marker + 1));
    uint32_t x = 0;
    while (x < width) {
        const uint32_t left = width - x;
        __m128i pixels, next;
        int lanes = 16;  // pixels of the block in the row
        if (left >= 17) {
            pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
        } else {
            alignas(16) uint8_t tail[32];
            std::memset(tail, static_cast<uint8_t>(~row[width - 1]), sizeof tail);
            std::memcpy(tail, row + x, left);
            pixels = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
            next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + 1));
            lanes = static_cast<int>(left < 16 ? left : 16);
        }
        const __m128i in_row = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(lanes)));
        const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(pixels, high_bits), high_bits);
        const __m128i equal = _mm_and_si128(_mm_andnot_si128(high, _mm_cmpeq_epi8(pixels, next)), in_row);
        const auto equal_mask = static_cast<uint32_t>(_mm_movemask_epi8(equal));
        // The block's pixels up to the start of a run that goes on past it.
        int done = lanes;
        if (equal_mask & 0x8000) {
            const uint32_t ends = ~equal_mask & 0x7FFF;
            done = ends ? 32 - std::countl_zero(ends) : 0;
        }
        if (done > 0) {
            // Where each pixel's run ends: its own lane if it is an end.
            __m128i end = _mm_or_si128(equal, index);
            end = _mm_min_epu8(end, _mm_alignr_epi8(ones, end, 1));
            end = _mm_min_epu8(end, _mm_alignr_epi8(ones, end, 2));
            end = _mm_min_epu8(end, _mm_alignr_epi8(ones, end, 4));
            end = _mm_min_epu8(end, _mm_alignr_epi8(ones, end, 8));
            const __m128i length_byte = _mm_add_epi8(_mm_sub_epi8(end, index), pair_base);
            const __m128i taken = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(done)));
            const __m128i begins = _mm_andnot_si128(_mm_slli_si128(equal, 1), taken);
            const __m128i pair = _mm_and_si128(begins, _mm_or_si128(high, equal));
            const auto keep_low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(pair, begins)));
            const auto keep_high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(pair, begins)));
            const __m128i items_low = _mm_unpacklo_epi8(length_byte, pixels);
            const __m128i items_high = _mm_unpackhi_epi8(length_byte, pixels);
            out = pack8(items_low, keep_low & 0xFF, out);
            out = pack8(_mm_srli_si128(items_low, 8), keep_low >> 8, out);
            out = pack8(items_high, keep_high & 0xFF, out);
            out = pack8(_mm_srli_si128(items_high, 8), keep_high >> 8, out);
            x += static_cast<uint32_t>(done);
        }
        if (done < lanes) {
            // The run that goes on past the block, up to 63 pixels.
            const uint8_t v = row[x];
            const uint32_t most = width - x < rle_longest_run ? width - x : rle_longest_run;
            const uint64_t pattern = v * UINT64_C(0x0101010101010101);
            uint32_t n = 1;
            while (n < most) {
                if (x + n + 8 <= width) {
                    uint64_t bytes;
                    std::memcpy(&bytes, row + x + n, sizeof bytes);
                    const uint64_t differ = bytes ^ pattern;
                    if (differ) {
                        n += static_cast<uint32_t>(std::countr_zero(differ)) / 8;
                        break;
                    }
                    n += 8;
                } else {
                    if (row[x + n] != v) break;
                    ++n;
                }
            }
            if (n > most) n = most;
            out[0] = n >= 2 ? static_cast<uint8_t>(rle_marker + n) : v;
            out[1] = v;
            out += n >= 2 ? 2 : 1;
            x += n;
        }
    }
    return out;
}

inline bool have_ssse3() {
#if defined(__EMSCRIPTEN__)
    static const bool have = true;
#else
    static const bool have = ZL_CPU_HAS_BOTH(SSSE3, POPCNT, "ssse3", "popcnt");
#endif
    return have;
}

// For each four code bytes' pixel counts of 0 to 3 (their low bits in bits
// 0-3, their high bits in bits 4-7, the first byte lowest), the byte
// shuffle that repeats each byte that many times, and how many pixels that
// makes.
struct ExpandTable {
    alignas(16) uint8_t shuffle[256][16];
    uint8_t count[256];
    constexpr ExpandTable() : shuffle(), count() {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned k = 0;
            for (unsigned b = 0; b < 4; ++b)
                for (unsigned c = 0; c < ((m >> b & 1) | (m >> (b + 4) & 1) << 1); ++c)
                    shuffle[m][k++] = static_cast<uint8_t>(b);
            count[m] = static_cast<uint8_t>(k);
            while (k < 16) shuffle[m][k++] = 0x80;
        }
    }
};
inline constexpr ExpandTable expand_table{};

// The counts of the four bytes from `first` (bit 0 of each byte's count in
// `low`, bit 1 in `high`), as an ExpandTable index.
inline unsigned counts_of(uint32_t low, uint32_t high, int first) {
    return ((low >> first) & 0xF) | ((high >> first) & 0xF) << 4;
}

// What a step of the decoders below learns of its code bytes from their
// masks (bit k for byte k): which are a pair's value, which begin a pair,
// and each byte's pixel count of 0 to 3 (its bit 0 in `low`, bit 1 in
// `high`) unless `has_long`, a run above 3 among them. The bits of a byte's
// length, and whether that is above 3, count for the byte after it, the
// value; `before` is the byte before the step when its first is a value.
struct RunStep {
    uint64_t markers, values, bit0, bit1, longer, step;
    uint64_t begins_pair() const { return markers & ~values & step; }
    uint64_t low() const { return (~markers & ~values & step) | (values & bit0); }
    uint64_t high() const { return values & bit1; }
    bool has_long() const { return (values & longer) != 0; }
};

inline RunStep run_step(uint64_t markers, uint64_t bit0s, uint64_t bit1s, uint64_t longs, uint64_t value_first,
                        uint8_t before, uint64_t step) {
    constexpr uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;
    const uint64_t may_begin = markers & ~value_first;
    const uint64_t paired = (((may_begin << 1) | odd_bits) - may_begin) ^ odd_bits;
    return {markers,
            (paired ^ (markers | value_first)) & step,
            bit0s << 1 | (before & 1u),
            bit1s << 1 | (before >> 1 & 1u),
            longs << 1 | ((before & 0x3C) != 0),
            step};
}

// A step with a run longer than 3, item by item: from `at`, the beginning
// of an item, to `stop` or past it by a pair's value, while the row has
// room for 40 more pixels.
inline void take_items(const uint8_t*& at, const uint8_t* stop, uint8_t* row, int32_t& i, int32_t width) {
    while (at < stop && i <= width - 40) {
        const RleItem item = rle_take_item(at);
        rle_put_item(row + i, item, width - i);
        i += item.n;
    }
}

// Decodes 8 code bytes at a time without a branch on their kinds, while the
// row has room for 40 more pixels and the input holds 17 bytes: in photo-like
// pictures single pixels, pairs and short runs follow one another
// unpredictably. Which bytes are a pair's value follows from the markers
// and whether the first byte is one (the odd-bit subtraction pairs each
// beginning marker with the byte after it), so each byte's pixel count is
// known at once: 1 for a single pixel, 0 for a marker, the marker's length
// for a value (a pair begun in the eighth byte is expanded with its value,
// in the next step). While every count is 3 or less, four bytes are
// expanded by one shuffle and the steps take 8 bytes each, so that the next
// step's bytes are read before this one is done; bytes with a longer run
// are taken item by item.
ZL_RLE_SSSE3_TARGET inline void decode_runs_ssse3(const uint8_t*& in_at, const uint8_t* end, uint8_t* row, int32_t& in_i,
                                           int32_t width) {
    const uint8_t* at = in_at;
    int32_t i = in_i;
    const __m128i marker = _mm_set1_epi8(static_cast<char>(rle_marker));
    const __m128i long_bits = _mm_set1_epi8(0x3C);  // a length above 3
    const __m128i zero = _mm_setzero_si128();
    uint64_t value_first = 0;  // 1 when the byte at `at` is the value of the pair begun before it
    while (i <= width - 40 && end - at >= 17) {
        const __m128i code = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const RunStep step = run_step(
            static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(code, marker), marker))),
            static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(code, 7))),
            static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(code, 6))),
            static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(code, long_bits), zero)) & 0xFFFF),
            value_first, value_first ? at[-1] : 0, 0xFF);  // no byte before the first step's
        if (step.has_long()) {
            // The step item by item, starting with the pair begun before it.
            if (value_first) --at;
            take_items(at, at + 8, row, i, width);
            value_first = 0;
            continue;
        }
        const auto low32 = static_cast<uint32_t>(step.low()), high32 = static_cast<uint32_t>(step.high());
        const unsigned first = counts_of(low32, high32, 0), second = counts_of(low32, high32, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                         _mm_shuffle_epi8(code, _mm_load_si128(reinterpret_cast<const __m128i*>(expand_table.shuffle[first]))));
        i += expand_table.count[first];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                         _mm_shuffle_epi8(_mm_srli_si128(code, 4),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(expand_table.shuffle[second]))));
        i += expand_table.count[second];
        at += 8;
        value_first = step.begins_pair() >> 7;
    }
    // Back to the beginning of an item.
    in_at = at - value_first;
    in_i = i;
}
#endif

#if defined(__wasm_simd128__) && defined(ZL_RLE_SSSE3)
// The same as decode_runs_ssse3, 16 code bytes a step: compiled to
// WebAssembly, a step's fixed work (the mask arithmetic, the loop's checks,
// the locals kept on the stack) costs about twice what it does natively, and
// a step of 16 bytes shares it over twice the pixels. Written with the
// WebAssembly operations themselves, as the SSE forms map to longer ones (a
// byte shuffle masks its indices first). Where the row has less room than a
// step needs, the 8-byte steps go on.
inline void decode_runs_wasm(const uint8_t*& in_at, const uint8_t* end, uint8_t* row, int32_t& in_i, int32_t width) {
    const uint8_t* at = in_at;
    int32_t i = in_i;
    const v128_t marker_least = wasm_u8x16_splat(rle_marker);
    const v128_t long_least = wasm_u8x16_splat(rle_marker + 4);  // a run above 3
    uint64_t value_first = 0;  // 1 when the byte at `at` is the value of the pair begun before it
    // Four pieces of at most 7 pixels, then the 16 bytes the last one stores.
    while (i <= width - 44 && end - at >= 17) {
        const v128_t code = wasm_v128_load(at);
        const RunStep step =
            run_step(static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_u8x16_ge(code, marker_least))),
                     static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_i16x8_shl(code, 7))),
                     static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_i16x8_shl(code, 6))),
                     static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_u8x16_ge(code, long_least))), value_first,
                     value_first ? at[-1] : 0, 0xFFFF);
        if (step.has_long()) {
            if (value_first) --at;
            take_items(at, at + 16, row, i, width);
            value_first = 0;
            continue;
        }
        const auto low32 = static_cast<uint32_t>(step.low()), high32 = static_cast<uint32_t>(step.high());
        const unsigned q0 = counts_of(low32, high32, 0), q1 = counts_of(low32, high32, 4),
                       q2 = counts_of(low32, high32, 8), q3 = counts_of(low32, high32, 12);
        const auto expand = [](unsigned q) { return wasm_v128_load(expand_table.shuffle[q]); };
        wasm_v128_store(row + i, wasm_i8x16_swizzle(code, expand(q0)));
        i += expand_table.count[q0];
        wasm_v128_store(row + i, wasm_i8x16_swizzle(wasm_u64x2_shr(code, 32), expand(q1)));
        i += expand_table.count[q1];
        const v128_t upper = wasm_i64x2_shuffle(code, code, 1, 1);
        wasm_v128_store(row + i, wasm_i8x16_swizzle(upper, expand(q2)));
        i += expand_table.count[q2];
        wasm_v128_store(row + i, wasm_i8x16_swizzle(wasm_u64x2_shr(upper, 32), expand(q3)));
        i += expand_table.count[q3];
        at += 16;
        value_first = step.begins_pair() >> 15;
    }
    // Back to the beginning of an item.
    in_at = at - value_first;
    in_i = i;
}
#endif

}  // namespace rle_detail

// Codes the `width` pixels at `row` into `out`, which has room for
// rle_row_bound(width) bytes; returns the end of the code.
inline uint8_t* rle_encode_row(const uint8_t* row, uint32_t width, uint8_t* out) {
#if defined(ZL_RLE_SSSE3)
    if (rle_detail::have_ssse3()) return rle_detail::encode_row_ssse3(row, width, out);
#endif
    return rle_detail::encode_row_plain(row, width, out);
}

// Decodes the start of a row of `width` pixels from the code at `at` (up to
// `end`) into `row`, from pixel `i` on: as far as it goes without a test at
// each item for the end of the input or of the row, which the caller's
// item-by-item loop then takes care of. Moves `at` and `i` on, `at` to the
// beginning of an item; stores nothing at or past `row + width`.
inline void rle_decode_row_start(const uint8_t*& in_at, const uint8_t* end, uint8_t* row, int32_t& in_i,
                                 int32_t width) {
#if defined(__wasm_simd128__) && defined(ZL_RLE_SSSE3)
    rle_detail::decode_runs_wasm(in_at, end, row, in_i, width);
#endif
#if defined(ZL_RLE_SSSE3)
    if (rle_detail::have_ssse3()) rle_detail::decode_runs_ssse3(in_at, end, row, in_i, width);
#endif
    // Locals, so that stores into the row cannot be taken to move them.
    const uint8_t* at = in_at;
    int32_t i = in_i;
    // While 24 bytes from the position lie within the row (8 single
    // pixels, then 16 of a run), the part of a run past the row's end is
    // all that needs cutting.
    while (i <= width - 24 && end - at >= 9) {
        if ((at[0] & rle_marker) == rle_marker) {
            const RleItem item = rle_take_item(at);
            rle_put_item(row + i, item, width - i);
            i += item.n;
            continue;
        }
        // The single pixels before the next run marker, up to 8 at once,
        // then that run.
        const int32_t singles = rle_literal_stretch(at);
        std::memcpy(row + i, at, 8);
        at += singles;
        i += singles;
        if (singles == 8) continue;
        const RleItem item = rle_take_item(at);
        rle_put_item(row + i, item, width - i);
        i += item.n;
    }
    in_at = at;
    in_i = i;
}

}  // namespace zl::media
