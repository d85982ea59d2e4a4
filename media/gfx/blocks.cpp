// put_block, put_block_masked and scale_block.
#include <cstdint>
#include <cstring>

#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"

namespace {

// The part of a w x h block at (x, y) that falls inside the clip window, in
// page coordinates, worked in 32 bits so a wide block near the right edge
// cannot wrap round to the left.
struct Visible {
    int32_t left, top, right, bottom;
    bool empty() const { return left > right || top > bottom; }
};

Visible visible_part(int16_t x, int16_t y, uint16_t w, uint16_t h) {
    Visible v{x, y, int32_t{x} + w - 1, int32_t{y} + h - 1};
    if (v.left < clip_window.left) v.left = clip_window.left;
    if (v.top < clip_window.top) v.top = clip_window.top;
    if (v.right > clip_window.right) v.right = clip_window.right;
    if (v.bottom > clip_window.bottom) v.bottom = clip_window.bottom;
    return v;
}

// The row table as gfx_init sets it: row y at y x 320.
struct UsualRows {
    RowTable offsets;
    constexpr UsualRows() : offsets() {
        for (uint16_t y = 0; y < GFX_PAGE_HEIGHT; ++y) offsets[y] = static_cast<uint16_t>(y * GFX_PAGE_WIDTH);
    }
};
constexpr UsualRows usual_rows;

// Whether page rows top to bottom follow one another in the frame buffer;
// only the usual layout is looked for, any other takes the row by row copy.
bool rows_follow_on(int32_t top, int32_t bottom) {
    return std::memcmp(row_table + top, usual_rows.offsets + top,
                       static_cast<size_t>(bottom - top + 1) * sizeof row_table[0]) == 0;
}

// Both blits: clip once, then one source index and one page address per pixel.
template <bool Masked>
void blit(int16_t x, int16_t y, uint8_t key, const ImageBlock* block) {
    if (!frame_buffer) return;  // no page before gfx_init
    const uint16_t w = image_block_width(block);
    const Visible v = visible_part(x, y, w, image_block_height(block));
    if (v.empty()) return;
    const auto count = static_cast<size_t>(v.right - v.left + 1);
    if constexpr (!Masked) {
        // Rows as wide as the page lie back to back in the block, and in the
        // page when the row table has its usual layout: one copy then does.
        if (count == w && count == GFX_PAGE_WIDTH && rows_follow_on(v.top, v.bottom)) {
            std::memcpy(frame_buffer + row_table[v.top],
                        block + IMAGE_BLOCK_HEAD + static_cast<size_t>(v.top - y) * w,
                        count * static_cast<size_t>(v.bottom - v.top + 1));
            return;
        }
    }
    for (int32_t py = v.top; py <= v.bottom; ++py) {
        const uint8_t* src = block + IMAGE_BLOCK_HEAD + static_cast<size_t>(py - y) * w + (v.left - x);
        uint8_t* dst = frame_buffer + row_table[py] + v.left;
        if constexpr (Masked) {
            for (size_t i = 0; i < count; ++i)
                if (src[i] != key) dst[i] = src[i];
        } else {
            std::memcpy(dst, src, count);
        }
    }
}

}  // namespace

extern "C" {

void put_block(int16_t x, int16_t y, const ImageBlock* block) { blit<false>(x, y, 0, block); }

void put_block_masked(int16_t x, int16_t y, uint8_t key, const ImageBlock* block) { blit<true>(x, y, key, block); }

void scale_block(ImageBlock* destination, const ImageBlock* source, int16_t new_width, int16_t new_height) {
    const uint16_t sw = image_block_width(source);
    const uint16_t sh = image_block_height(source);
    if (new_width > 0 && new_height > 0 && sw == static_cast<uint16_t>(new_width) &&
        sh == static_cast<uint16_t>(new_height)) {
        std::memcpy(destination, source, static_cast<size_t>(sw) * sh + IMAGE_BLOCK_HEAD);
        return;
    }
    destination[0] = static_cast<uint8_t>(new_width);
    destination[1] = static_cast<uint8_t>(static_cast<uint16_t>(new_width) >> 8);
    destination[2] = static_cast<uint8_t>(new_height);
    destination[3] = static_cast<uint8_t>(static_cast<uint16_t>(new_height) >> 8);
    if (new_width <= 0 || new_height <= 0) return;
    const auto W = static_cast<uint32_t>(new_width);
    const auto H = static_cast<uint32_t>(new_height);
    uint8_t* out = destination + IMAGE_BLOCK_HEAD;
    if (sw == 0 || sh == 0) {
        // No source pixel to sample: the new block is blank rather than read
        // from past the end of the source.
        std::memset(out, 0, static_cast<size_t>(W) * H);
        return;
    }
    // Source column of every destination column, (x * sw) / W. The products
    // are 32-bit, so sizes past the 16-bit range still sample the nearest
    // pixel; within it they are the same numbers.
    static uint16_t column[32768];
    for (uint32_t x = 0; x < W; ++x) column[x] = static_cast<uint16_t>(x * sw / W);
    const uint8_t* pixels = source + IMAGE_BLOCK_HEAD;
    uint32_t previous_sy = UINT32_MAX;
    for (uint32_t y = 0; y < H; ++y, out += W) {
        const uint32_t sy = y * sh / H;
        if (sy == previous_sy) {  // same source row as the row above: copy it
            std::memcpy(out, out - W, W);
            continue;
        }
        previous_sy = sy;
        const uint8_t* row = pixels + static_cast<size_t>(sy) * sw;
        for (uint32_t x = 0; x < W; ++x) out[x] = row[column[x]];
    }
}

}  // extern "C"
