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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZL_RLE_SSSE3 1
// Built for any x86-64, used where the processor has them.
#define ZL_RLE_SSSE3_TARGET __attribute__((target("ssse3,popcnt")))
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)  // it is C, which clang's C++ refuses
#include <sys/platform/x86.h>  // the C library's own record of the processor
#endif
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSSE3__)
// WebAssembly SIMD, onto which the compiler maps these intrinsics: a module
// built with it runs only where it is there, so no test at run time.
#include <tmmintrin.h>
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
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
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

// Read from what the C library found at start-up where it can: asking the
// processor again costs a trap to the host under a hypervisor.
inline bool have_ssse3() {
#if defined(__EMSCRIPTEN__)
    static const bool have = true;
#elif defined(CPU_FEATURE_ACTIVE)
    static const bool have = CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(POPCNT);
#else
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    }();
#endif
    return have;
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

}  // namespace zl::media
