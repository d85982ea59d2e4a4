// Every fast form of the run-length operations, their tables and the
// processor tests, and the table of kernels the codecs call through
// (run_length_kernels.h). Each form does what its plain form in
// run_length.h does; the kernel tests hold them against those.
#include "media/common/run_length_kernels.h"

#include <bit>
#include <cstring>

#include "media/common/image_code.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define ZL_RLE_SSE 1
#define ZL_RLE_AVX2 1
// Built for any x86-64, chosen where the processor has them.
#define ZL_RLE_SSSE3_TARGET __attribute__((target("ssse3,popcnt")))
#define ZL_RLE_AVX2_TARGET __attribute__((target("avx2,bmi")))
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
// WebAssembly SIMD, onto which the compiler maps the SSE intrinsics: a
// module built with it runs only where it is there, so no test at run time.
#include <tmmintrin.h>
#include <wasm_simd128.h>
#define ZL_RLE_SSE 1
#define ZL_RLE_WASM 1
#define ZL_RLE_SSSE3_TARGET
#endif

namespace zl::media {
namespace {

// ---- Decoding, 8 bytes at a time with no vector unit ----------------------

// The start of a row while 24 bytes from the position lie within it (8
// single pixels, then 16 of a run): the part of a run past the row's end is
// all that needs cutting. The tail of every vector decoder too.
void decode_row_words(const uint8_t*& in_at, const uint8_t* end, uint8_t* row, int32_t& in_i, int32_t width) {
    // Locals, so that stores into the row cannot be taken to move them.
    const uint8_t* at = in_at;
    int32_t i = in_i;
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

#if defined(ZL_RLE_SSE)
// ---- Coding and decoding with SSSE3 (or WebAssembly SIMD) ---------------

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

// The run whose marker is at `at`, where the row has room for 16 pixels.
inline void take_run(const uint8_t*& at, uint8_t* row, int32_t& i, int32_t width) {
    const RleItem item = rle_take_item(at);
    rle_put_item(row + i, item, width - i);
    i += item.n;
}

// The bytes of the step's first 8 that `keep` selects, expanded by their
// counts (all 3 or less) in two shuffles of four.
ZL_RLE_SSSE3_TARGET inline void expand_ssse3(__m128i code, const RunStep& step, uint32_t keep, uint8_t* row,
                                             int32_t& i) {
    const auto low32 = static_cast<uint32_t>(step.low()) & keep, high32 = static_cast<uint32_t>(step.high()) & keep;
    const unsigned first = counts_of(low32, high32, 0), second = counts_of(low32, high32, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                     _mm_shuffle_epi8(code, _mm_load_si128(reinterpret_cast<const __m128i*>(expand_table.shuffle[first]))));
    i += expand_table.count[first];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                     _mm_shuffle_epi8(_mm_srli_si128(code, 4),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(expand_table.shuffle[second]))));
    i += expand_table.count[second];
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
// step's bytes are read before this one is done. In a step with a longer
// run, the items before it are expanded so and the run taken on its own;
// a step that begins with one is taken item by item (flat areas).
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
        if (!step.has_long()) [[likely]] {
            expand_ssse3(code, step, 0xFF, row, i);
            at += 8;
            value_first = step.begins_pair() >> 7;
            continue;
        }
        const int run = std::countr_zero(step.values & step.longer);  // the first long run's value
        if (run <= 1) {
            // The step item by item, starting with the pair begun before it.
            if (value_first) --at;
            take_items(at, at + 8, row, i, width);
            value_first = 0;
            continue;
        }
        // The items before that run's marker, then the run.
        expand_ssse3(code, step, (1u << (run - 1)) - 1, row, i);
        at += run - 1;
        take_run(at, row, i, width);
        value_first = 0;
    }
    // Back to the beginning of an item.
    in_at = at - value_first;
    in_i = i;
}
#endif

#if defined(ZL_RLE_WASM)
// The `n` bytes (0 to 15) at `out` set to `v`, in two overlapping stores
// of the widest size that fits; `out[0]` is stored even for 0 (a run of
// length 0), as the row has room there.
inline void fill_short_wasm(uint8_t* out, uint8_t v, int32_t n) {
    if (n >= 8) {
        const uint64_t pattern = v * UINT64_C(0x0101010101010101);
        std::memcpy(out, &pattern, 8);
        std::memcpy(out + n - 8, &pattern, 8);
    } else if (n >= 4) {
        const uint32_t pattern = v * 0x01010101u;
        std::memcpy(out, &pattern, 4);
        std::memcpy(out + n - 4, &pattern, 4);
    } else {
        out[0] = v;
        out[n >> 1] = v;
        out[n > 0 ? n - 1 : 0] = v;
    }
}

// The items that begin in the bytes from `p` (bit k of `starts` for the
// byte at p + k, which with the byte after it must be in the code), up to
// the row's end; leaves `at` on the first item not taken. The starts are
// known from a step's masks, so that finding each item does not wait for
// the one before it (flat pictures' rows are a few runs and single pixels,
// one after the other). A run is stored 16 bytes at a time, 64 for one
// above 16 where the row has room, else up to the row's end and no further.
inline void take_starts_wasm(const uint8_t* p, uint32_t starts, const uint8_t*& at, uint8_t* row, int32_t& i,
                             int32_t width) {
    int32_t x = i;
    const uint8_t* next = at;
    while (starts != 0 && x < width) {
        const uint8_t* const item_at = p + std::countr_zero(starts);
        starts &= starts - 1;
        const uint8_t b = item_at[0];
        const int run = (b & rle_marker) == rle_marker;
        const int32_t n = run ? b & rle_length_mask : 1;
        const v128_t pattern = wasm_v128_load8_splat(item_at + run);
        uint8_t* const out = row + x;
        const int32_t room = width - x;
        if (room >= 64) [[likely]] {
            wasm_v128_store(out, pattern);
            if (n > 16) {
                wasm_v128_store(out + 16, pattern);
                wasm_v128_store(out + 32, pattern);
                wasm_v128_store(out + 48, pattern);
            }
        } else if (room >= 16) {
            wasm_v128_store(out, pattern);
            const int32_t m = n < room ? n : room;
            if (m > 16) {
                if (m > 32) wasm_v128_store(out + 16, pattern);
                if (m > 48) wasm_v128_store(out + 32, pattern);
                wasm_v128_store(out + m - 16, pattern);
            }
        } else {
            fill_short_wasm(out, item_at[run], n < room ? n : room);
        }
        x += n;
        next = item_at + 1 + run;
    }
    at = next;
    i = x;
}

// The bytes of the step's 16 that `keep` selects, expanded by their counts
// (all 3 or less) in four swizzles of four.
// With `Half`, the first 8 alone, in two.
template <bool Half = false>
inline void expand_wasm(v128_t code, const RunStep& step, uint32_t keep, uint8_t* row, int32_t& i) {
    const auto low32 = static_cast<uint32_t>(step.low()) & keep, high32 = static_cast<uint32_t>(step.high()) & keep;
    const unsigned q0 = counts_of(low32, high32, 0), q1 = counts_of(low32, high32, 4),
                   q2 = counts_of(low32, high32, 8), q3 = counts_of(low32, high32, 12);
    const auto expand = [](unsigned q) { return wasm_v128_load(expand_table.shuffle[q]); };
    wasm_v128_store(row + i, wasm_i8x16_swizzle(code, expand(q0)));
    i += expand_table.count[q0];
    wasm_v128_store(row + i, wasm_i8x16_swizzle(wasm_u64x2_shr(code, 32), expand(q1)));
    i += expand_table.count[q1];
    if constexpr (Half) return;
    const v128_t upper = wasm_i64x2_shuffle(code, code, 1, 1);
    wasm_v128_store(row + i, wasm_i8x16_swizzle(upper, expand(q2)));
    i += expand_table.count[q2];
    wasm_v128_store(row + i, wasm_i8x16_swizzle(wasm_u64x2_shr(upper, 32), expand(q3)));
    i += expand_table.count[q3];
}

// The row 16 code bytes a step while the code holds 17, as
// decode_runs_ssse3 does it 8 at a time: compiled to WebAssembly, a step's
// fixed work (the mask arithmetic, the loop's checks, the locals kept on
// the stack) costs about twice what it does natively, and a step of 16
// bytes shares it over twice the pixels. Written with the WebAssembly
// operations themselves, as the SSE forms map to longer ones (a byte
// shuffle masks its indices first). Where the row has less room than 16
// bytes' pixels need, 8 are expanded; a step with a longer run, or near the
// row's end, is taken item by item (take_starts_wasm) up to the row's end,
// so that the caller's loop, which costs node far more, is left nothing.
inline void decode_runs_wasm(const uint8_t*& in_at, const uint8_t* end, uint8_t* row, int32_t& in_i, int32_t width) {
    const uint8_t* at = in_at;
    int32_t i = in_i;
    const v128_t marker_least = wasm_u8x16_splat(rle_marker);
    const v128_t long_least = wasm_u8x16_splat(rle_marker + 4);  // a run above 3
    uint64_t value_first = 0;  // 1 when the byte at `at` is the value of the pair begun before it
    while (i < width && end - at >= 17) {
        const v128_t code = wasm_v128_load(at);
        if (!value_first && at[0] >= rle_marker + 4) {
            // A long run first, as in flat areas: the step item by item,
            // its starts found from its markers alone.
            const auto markers = static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_u8x16_ge(code, marker_least)));
            const RunStep step = run_step(markers, 0, 0, 0, 0, 0, 0xFFFF);
            take_starts_wasm(at, static_cast<uint32_t>(~step.values & 0xFFFF), at, row, i, width);
            continue;
        }
        const RunStep step =
            run_step(static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_u8x16_ge(code, marker_least))),
                     static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_i16x8_shl(code, 7))),
                     static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_i16x8_shl(code, 6))),
                     static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_u8x16_ge(code, long_least))), value_first,
                     value_first ? at[-1] : 0, 0xFFFF);
        // Room for the last piece's 16-byte store: the items of 12 code
        // bytes make at most 19 pixels (6 pairs of 3 and a single pixel,
        // after a pair's value), those of 4 bytes at most 7.
        const int32_t room = width - i;
        if (!step.has_long() && room >= 35) [[likely]] {
            expand_wasm(code, step, 0xFFFF, row, i);
            at += 16;
            value_first = step.begins_pair() >> 15;
            continue;
        }
        if ((step.values & step.longer & 0xFF) == 0 && room >= 23) {
            expand_wasm<true>(code, step, 0xFF, row, i);
            at += 8;
            value_first = step.begins_pair() >> 7 & 1;
            continue;
        }
        const int run = std::countr_zero(step.values & step.longer);  // the first long run's value, or 64
        if (run >= 2 && run < 16 && room >= 44) {
            // The items before that run's marker, then the run.
            expand_wasm(code, step, (1u << (run - 1)) - 1, row, i);
            at += run - 1;
            take_starts_wasm(at, 1, at, row, i, width);
        } else {
            // The step item by item, from the pair begun before it.
            const uint32_t starts = static_cast<uint32_t>(~step.values & 0xFFFF) << value_first | value_first;
            take_starts_wasm(at - value_first, starts, at, row, i, width);
        }
        value_first = 0;
    }
    // Back to the beginning of an item.
    in_at = at - value_first;
    in_i = i;
}

// Where the code holds less than a step: item by item, while both bytes of
// one are there.
inline void decode_tail_wasm(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i, int32_t width) {
    while (i < width && end - at >= 2) take_starts_wasm(at, 1, at, row, i, width);
}
#endif

// ---- Passing over rows, 64 bytes at a time -------------------------------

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


#if defined(ZL_RLE_SSE)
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

#if defined(ZL_RLE_WASM)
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

#if defined(ZL_RLE_AVX2)
// Two 32-byte halves; a half's start bits become byte masks by one shuffle
// of the broadcast mask, instead of table look-ups per 8 bytes.
struct Avx2Chunks {
    ZL_RLE_AVX2_TARGET static __m256i byte_mask(uint32_t bits) {
        const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                                2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
        const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
        return _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
    }
    ZL_RLE_AVX2_TARGET static void read(const uint8_t* p, bool value_first, Chunk& c) {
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

// ---- The forms --------------------------------------------------------------

#if defined(ZL_RLE_SSE)
// The vector start, then the word-at-a-time one up to where the caller's
// item-by-item loop takes over.
ZL_RLE_SSSE3_TARGET void decode_row_ssse3(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i,
                                          int32_t width) {
    decode_runs_ssse3(at, end, row, i, width);
    decode_row_words(at, end, row, i, width);
}

bool skip_rows_sse2(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    return skip_rows_with<Sse2Chunks>(in, row_length, rows);
}
#endif

#if defined(ZL_RLE_WASM)
// 16 bytes a step (8 where the row has less room) to the row's end, then
// item by item where the code ends first.
void decode_row_wasm(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i, int32_t width) {
    decode_runs_wasm(at, end, row, i, width);
    decode_tail_wasm(at, end, row, i, width);
}

bool skip_rows_wasm(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    return skip_rows_with<WasmChunks>(in, row_length, rows);
}
#endif

#if defined(ZL_RLE_AVX2)
// Everything inlined into it, so that the chunk reader is built for AVX2.
[[gnu::flatten]] ZL_RLE_AVX2_TARGET bool skip_rows_avx2(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    return skip_rows_with<Avx2Chunks>(in, row_length, rows);
}
#endif

// What this processor runs beside the plain forms.
#if defined(ZL_RLE_SSE)
bool have_ssse3() {
#if defined(ZL_RLE_WASM)
    return true;
#else
    return ZL_CPU_HAS_BOTH(SSSE3, POPCNT, "ssse3", "popcnt");
#endif
}
#endif

#if defined(ZL_RLE_AVX2)
bool have_avx2() { return ZL_CPU_HAS_BOTH(AVX2, BMI1, "avx2", "bmi"); }
#endif

RleKernels choose() {
    RleKernels k{rle_encode_row_plain, decode_row_words, rle_skip_rows_plain};
#if defined(ZL_PLAIN_KERNELS)
    k.decode_row = rle_decode_row_plain;
    return k;
#endif
#if defined(ZL_RLE_SSE)
    k.skip_rows = skip_rows_sse2;  // SSE2 is in every x86-64, and mapped in WebAssembly
    if (have_ssse3()) {
        k.encode_row = encode_row_ssse3;
        k.decode_row = decode_row_ssse3;
    }
#endif
#if defined(ZL_RLE_WASM)
    k.decode_row = decode_row_wasm;
    k.skip_rows = skip_rows_wasm;
#endif
#if defined(ZL_RLE_AVX2)
    if (have_avx2()) k.skip_rows = skip_rows_avx2;
#endif
    return k;
}

// Each call's first form: the table's in all three places, then its own.
void install() {
    const RleKernels& k = rle_kernels();
    rle_detail::encode_row.store(k.encode_row, std::memory_order_relaxed);
    rle_detail::decode_row.store(k.decode_row, std::memory_order_relaxed);
    rle_detail::skip_rows.store(k.skip_rows, std::memory_order_relaxed);
}

uint8_t* encode_row_first(const uint8_t* row, uint32_t width, uint8_t* out) {
    install();
    return rle_encode_row(row, width, out);
}

void decode_row_first(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i, int32_t width) {
    install();
    rle_decode_row_start(at, end, row, i, width);
}

bool skip_rows_first(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    install();
    return rle_skip_rows(in, row_length, rows);
}

}  // namespace

const RleKernels& rle_kernels() {
    static const RleKernels kernels = choose();
    return kernels;
}

// Set before any code runs (constant initialisation), whatever the order in
// which the program's parts start.
std::atomic<RleEncodeRow> rle_detail::encode_row{encode_row_first};
std::atomic<RleDecodeRow> rle_detail::decode_row{decode_row_first};
std::atomic<RleSkipRows> rle_detail::skip_rows{skip_rows_first};

RleForms rle_forms() {
    RleForms f;
    f.encode.push_back({"plain", rle_encode_row_plain});
    f.decode.push_back({"plain", rle_decode_row_plain});
    f.skip.push_back({"plain", rle_skip_rows_plain});
    f.decode.push_back({"words", decode_row_words});
#if defined(ZL_RLE_SSE)
    f.skip.push_back({"sse2", skip_rows_sse2});
    if (have_ssse3()) {
        f.encode.push_back({"ssse3", encode_row_ssse3});
        f.decode.push_back({"ssse3", decode_row_ssse3});
    }
#endif
#if defined(ZL_RLE_WASM)
    f.decode.push_back({"wasm", decode_row_wasm});
    f.skip.push_back({"wasm", skip_rows_wasm});
#endif
#if defined(ZL_RLE_AVX2)
    if (have_avx2()) f.skip.push_back({"avx2", skip_rows_avx2});
#endif
    return f;
}

}  // namespace zl::media
