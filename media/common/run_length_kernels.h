// The run-length kernels the codecs call (internal, C++ only): one table of
// the three operations of run_length.h, set on first use to the fastest
// forms this processor runs, each doing exactly what its plain form does.
// Every form, its tables and the processor tests are in
// run_length_kernels.cpp; building with ZL_PLAIN_KERNELS pins the plain
// forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "media/common/byte_reader.h"
#include "media/common/run_length.h"

namespace zl::media {

// As rle_encode_row_plain.
using RleEncodeRow = uint8_t* (*)(const uint8_t* row, uint32_t width, uint8_t* out);
// As rle_decode_row_plain, but a kernel may stop earlier, leaving the rest
// of the row to the plain form: it takes whole items only, stores nothing
// at or past `row + width`, and leaves `at` on an item's first byte.
using RleDecodeRow = void (*)(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i, int32_t width);
// As rle_skip_rows_plain.
using RleSkipRows = bool (*)(ByteCursor& in, uint32_t row_length, uint32_t rows);

struct RleKernels {
    RleEncodeRow encode_row;
    RleDecodeRow decode_row;
    RleSkipRows skip_rows;
};

// The table, chosen once.
const RleKernels& rle_kernels();

// The kernels the calls below go through: until the first call, forms that
// put the table's into their places and run them; a load each call.
namespace rle_detail {
extern std::atomic<RleEncodeRow> encode_row;
extern std::atomic<RleDecodeRow> decode_row;
extern std::atomic<RleSkipRows> skip_rows;
}  // namespace rle_detail

template <class Run>
struct RleForm {
    const char* name;
    Run run;
};

// Every form of each operation that this processor runs, the plain one
// first: what the kernel tests hold against the plain forms.
struct RleForms {
    std::vector<RleForm<RleEncodeRow>> encode;
    std::vector<RleForm<RleDecodeRow>> decode;
    std::vector<RleForm<RleSkipRows>> skip;
};
RleForms rle_forms();

// Codes the `width` pixels at `row` into `out`, which has room for
// rle_row_bound(width) bytes; returns the end of the code.
inline uint8_t* rle_encode_row(const uint8_t* row, uint32_t width, uint8_t* out) {
    return rle_detail::encode_row.load(std::memory_order_relaxed)(row, width, out);
}

// Decodes the start of a row of `width` pixels from the code at `at` (up to
// `end`) into `row`, from pixel `i` on, as far as the kernel goes; the
// caller's item-by-item loop takes the rest.
inline void rle_decode_row_start(const uint8_t*& at, const uint8_t* end, uint8_t* row, int32_t& i, int32_t width) {
    rle_detail::decode_row.load(std::memory_order_relaxed)(at, end, row, i, width);
}

// Passes over `rows` rows of `row_length` positions (both above 0) without
// decoding a pixel. False when the file ends inside them: past the end every
// byte counts as 255, so the rest is known and the pass stops there.
inline bool rle_skip_rows(ByteCursor& in, uint32_t row_length, uint32_t rows) {
    return rle_detail::skip_rows.load(std::memory_order_relaxed)(in, row_length, rows);
}

}  // namespace zl::media
