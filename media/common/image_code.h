// The row decoder of the run-length code over a ByteCursor (internal, C++
// only): what the PCX codec and the group file read images with, in pieces
// of a row or whole rows. Rows are coded each on its own; an item that
// passes a row's end ends that row, the rest of its run dropped.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "media/common/byte_reader.h"
#include "media/common/run_length.h"
#include "media/common/run_length_kernels.h"

namespace zl::media {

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

// Stores `n` bytes of `v` at `out`: short runs, the most of a photo's,
// inline, longer ones by memset.
inline void rle_fill(uint8_t* out, uint8_t v, int32_t n) {
    if (n >= 8) {
        std::memset(out, v, static_cast<size_t>(n));
        return;
    }
    for (int32_t k = 0; k < n; ++k) out[k] = v;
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
        rle_fill(out, value, k);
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
            rle_fill(out + k, value, n);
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

}  // namespace zl::media
