// Every run-length kernel this processor runs against the plain forms of
// run_length.h, for the three operations, on code of every mix: what the
// kernel test runs natively and page_loop --check runs under node. Returns
// one line per disagreement (at most a few per form), none when all agree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/common/byte_reader.h"
#include "media/common/run_length.h"
#include "media/common/run_length_kernels.h"

namespace zl::test {

namespace kernel_check {

using Bytes = std::vector<uint8_t>;

// Rows for the coders: few values, so that runs are common, every value
// now and then, long runs, and the edges of 16-pixel blocks and 63-pixel runs.
inline std::vector<Bytes> rows_to_code() {
    std::vector<Bytes> r;
    for (const size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 62u, 63u, 64u, 65u, 126u, 127u, 320u})
        for (const uint8_t v : {uint8_t{3}, uint8_t{191}, uint8_t{192}, uint8_t{255}}) r.emplace_back(n, v);
    std::mt19937 rng(7);
    for (int i = 0; i < 1500; ++i) {
        Bytes row(rng() % (i % 3 ? 60 : 400));
        const unsigned kinds = 1 + rng() % 6;
        for (auto& v : row) v = static_cast<uint8_t>(i % 4 == 0 ? rng() : 186 + rng() % kinds);
        if (i % 5 == 0)
            for (size_t x = 1; x < row.size(); ++x)
                if (rng() % 8) row[x] = row[x - 1];
        r.push_back(row);
    }
    return r;
}

// Code for the decoders and skippers: any byte; pixels below 192 with runs
// of 0-3 (as in photo-like pictures), alone and with a few runs of 4-7
// among them; many long runs; long stretches of pairs.
inline std::vector<Bytes> code_to_read() {
    std::vector<Bytes> c;
    std::mt19937 rng(9);
    for (int i = 0; i < 1200; ++i) {
        const int mode = i % 5;
        Bytes code(1 + rng() % (i % 4 ? 900 : 90));
        for (auto& b : code) {
            const unsigned r = rng();
            const unsigned length = mode == 1 ? (r >> 8) % 4 : (r >> 8) % 8 ? (r >> 11) % 4 : 4 + (r >> 11) % 4;
            b = static_cast<uint8_t>(mode == 0   ? r
                                     : mode == 2 ? (r % 3 == 0 ? 0xC0 + (r >> 8) % 64 : (r >> 8) % 256)
                                     : mode == 3 ? (r % 4 ? 0xC1 + (r >> 8) % 3 : r >> 16)
                                                 : (r % 4 == 0 ? 0xC0 + length : (r >> 16) % 192));
        }
        c.push_back(code);
    }
    return c;
}

struct Faults {
    std::vector<std::string> lines;
    void add(const char* form, const std::string& what) {
        if (std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(form, 0) == 0; }) < 3)
            lines.push_back(std::string(form) + ": " + what);
    }
};

// The code of `row` in a buffer of exactly the bound, with guard bytes after
// it that must stay as they were; empty with `guard_broken` set otherwise.
inline Bytes code_of(media::RleEncodeRow encode, const Bytes& row, bool& guard_broken) {
    constexpr size_t guard = 32;
    const auto width = static_cast<uint32_t>(row.size());
    Bytes buffer(media::rle_row_bound(width) + guard, 0x5A);
    const uint8_t* end = encode(row.data(), width, buffer.data());
    guard_broken = false;
    for (size_t i = media::rle_row_bound(width); i < buffer.size(); ++i) guard_broken |= buffer[i] != 0x5A;
    buffer.resize(static_cast<size_t>(end - buffer.data()));
    return buffer;
}

// One decoding of the row from `skip` code bytes and `first` pixels on:
// the form, then the plain form for whatever it left. The row's bytes from
// `width` on are guard bytes, which neither may store over; those below
// `first` must stay as they were too.
struct Decoded {
    Bytes row;
    long used;
    int32_t reach;
    bool operator==(const Decoded&) const = default;
};
inline Decoded decode_with(media::RleDecodeRow decode, const Bytes& code, size_t skip, int32_t first, int32_t width) {
    Decoded d{Bytes(static_cast<size_t>(width) + 80, 0x5A), 0, first};
    const uint8_t* at = code.data() + skip;
    const uint8_t* const end = code.data() + code.size();
    decode(at, end, d.row.data(), d.reach, width);
    media::rle_decode_row_plain(at, end, d.row.data(), d.reach, width);
    d.used = at - code.data();
    // Bytes between the items' reach and the row's end are the next items'
    // room, which a kernel may have stored over.
    for (int32_t k = std::max(d.reach, first); k < width; ++k) d.row[static_cast<size_t>(k)] = 0x5A;
    return d;
}

// Hands out the code `piece` bytes at a time, so that buffers end anywhere.
struct Pieces {
    const Bytes* code;
    size_t at = 0;
    size_t piece;
};

inline size_t give_piece(void* user, uint8_t* buffer, size_t size) {
    auto* s = static_cast<Pieces*>(user);
    const size_t n = std::min({size, s->piece, s->code->size() - s->at});
    if (n) std::memcpy(buffer, s->code->data() + s->at, n);
    s->at += n;
    return n;
}

// Each outcome of skipping images of `rows` rows until the code ends: where
// each pass stopped, and whether it found the end. `piece` 0: the code whole
// in memory.
inline std::vector<long> skip_walk(media::RleSkipRows skip, const Bytes& code, uint32_t row_length, uint32_t rows,
                                   size_t piece) {
    Pieces source{&code, 0, piece};
    std::vector<uint8_t> buffer(std::max<size_t>(piece, 130));
    media::ByteReader whole(code.data(), code.size());
    media::ByteReader pieces(give_piece, &source, buffer.data(), buffer.size());
    media::ByteCursor in(piece ? pieces : whole);
    std::vector<long> out;
    for (;;) {
        const bool ok = skip(in, row_length, rows);
        out.push_back(ok ? in.used() : -1 - in.used());
        if (!ok || in.past() || out.size() > 100000) return out;
    }
}

}  // namespace kernel_check

// The decoders' rule over whole rows, by the plain form: rows of
// `row_length` positions, of which the first `width` go to `out`; past the
// end of the code every byte is 255. Returns the code bytes used and sets
// `whole` to the rows before the one the code ended inside (`rows` when it
// did not).
inline size_t decode_rows_plain(const std::vector<uint8_t>& code, int32_t width, int32_t row_length, int32_t rows,
                                std::vector<uint8_t>& out, int32_t& whole) {
    std::vector<uint8_t> padded(code);
    padded.resize(code.size() + 2 * static_cast<size_t>(row_length / 63 + 2), 0xFF);
    std::vector<uint8_t> line(static_cast<size_t>(row_length));
    const uint8_t* at = padded.data();
    const uint8_t* const code_end = padded.data() + code.size();
    for (whole = 0; whole < rows; ++whole) {
        int32_t i = 0;
        media::rle_decode_row_plain(at, padded.data() + padded.size(), line.data(), i, row_length);
        std::copy(line.begin(), line.begin() + width, out.begin() + static_cast<long>(whole) * width);
        if (at > code_end) break;
    }
    return static_cast<size_t>(std::min(at, code_end) - padded.data());
}

inline std::vector<std::string> run_length_kernel_faults() {
    using namespace kernel_check;
    const media::RleForms forms = media::rle_forms();
    Faults f;

    for (const Bytes& row : rows_to_code()) {
        bool broken = false;
        const Bytes want = code_of(media::rle_encode_row_plain, row, broken);
        for (const auto& form : forms.encode) {
            const Bytes got = code_of(form.run, row, broken);
            if (got != want || broken)
                f.add(form.name, "codes a row of " + std::to_string(row.size()) + " pixels otherwise" +
                                     (broken ? ", past its bound" : ""));
        }
    }

    int case_number = 0;
    for (const Bytes& code : code_to_read()) {
        ++case_number;
        const auto width = static_cast<int32_t>(1 + (code[0] * 7 + code.size()) % 400);
        for (const size_t skip : {size_t{0}, size_t{1}})
            for (const int32_t first : {0, 5}) {
                if (skip >= code.size() || first >= width) continue;
                const Decoded want = decode_with(media::rle_decode_row_plain, code, skip, first, width);
                for (const auto& form : forms.decode)
                    if (!(decode_with(form.run, code, skip, first, width) == want))
                        f.add(form.name, "decodes code " + std::to_string(case_number) + " otherwise (row of " +
                                             std::to_string(width) + ", from byte " + std::to_string(skip) +
                                             ", pixel " + std::to_string(first) + ")");
            }
        if (case_number % 3) continue;  // the skippers on every third, whole and in pieces
        for (const uint32_t row_length : {1u, 3u, 63u, 64u, 65u, 320u})
            for (const size_t piece : {size_t{0}, size_t{1}, size_t{61}, size_t{4096}}) {
                const uint32_t rows = 1 + code.size() % 5;
                const auto want = skip_walk(media::rle_skip_rows_plain, code, row_length, rows, piece);
                for (const auto& form : forms.skip)
                    if (skip_walk(form.run, code, row_length, rows, piece) != want)
                        f.add(form.name, "passes over code " + std::to_string(case_number) +
                                             " otherwise (rows of " + std::to_string(row_length) + ", pieces of " +
                                             std::to_string(piece) + ")");
            }
    }
    // The densest code a vector step expands (pairs of 3 and a few single
    // pixels), in rows of every width up to 130: a step that stores past
    // the row's end shows in some of them.
    std::mt19937 rng(11);
    for (int c = 0; c < 12; ++c) {
        Bytes code;
        while (code.size() < 300) {
            if (rng() % (c % 3 ? 8 : 3)) code.push_back(static_cast<uint8_t>(0xC1 + (c % 2 ? 2 : rng() % 3)));
            code.push_back(static_cast<uint8_t>(rng() % 192));
        }
        for (int32_t width = 1; width <= 130; ++width)
            for (const size_t skip : {size_t{0}, size_t{1}}) {
                const Decoded want = decode_with(media::rle_decode_row_plain, code, skip, 0, width);
                for (const auto& form : forms.decode)
                    if (!(decode_with(form.run, code, skip, 0, width) == want))
                        f.add(form.name, "decodes dense code " + std::to_string(c) + " otherwise (row of " +
                                             std::to_string(width) + ", from byte " + std::to_string(skip) + ")");
            }
    }
    return f.lines;
}

}  // namespace zl::test
