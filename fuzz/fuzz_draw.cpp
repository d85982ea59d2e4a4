// Drawing, blocks and scaling with arguments taken from the input: a
// sequence of operations on the page, checked against the clip window
// (nothing outside it changes), blocks read back as they were put, and
// scaled blocks against nearest-neighbour sampling.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "platform/machine.h"

namespace {

using zl::fuzz::Bytes;

constexpr int W = GFX_PAGE_WIDTH, H = GFX_PAGE_HEIGHT;
std::unique_ptr<uint8_t[]> page;  // the frame buffer, sized exactly so that ASan sees a stray write
uint8_t before[GFX_PAGE_SIZE];     // the page just before an operation whose checks need it
uint8_t run_start[GFX_PAGE_SIZE];  // the page as the operations under the current clip window began
uint8_t start_page[GFX_PAGE_SIZE];  // something on it, so that get_block and flood_fill meet edges

// Mostly near the page, where the pixels are; one in eight anywhere in the
// 16-bit range, which is as often as the edge cases of the range need.
int16_t coordinate(Bytes& in) {
    const uint16_t v = in.u16();
    if ((v & 0xE000) == 0xE000) return static_cast<int16_t>(v << 3 | (v & 7));
    return static_cast<int16_t>(v % 420 - 50);
}

ZL_FUZZ_UNCOVERED bool inside_clip(int x, int y) {
    return x >= clip_window.left && x <= clip_window.right && y >= clip_window.top && y <= clip_window.bottom;
}


using Block = std::unique_ptr<uint8_t[]>;

// A block of the page's rectangle, with the 255 that get_block leaves
// outside the clip window; null when no block describes the rectangle.
ZL_FUZZ_UNCOVERED Block take_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, size_t* bytes) {
    const int64_t w = int32_t{x2} - x1 + 1, h = int32_t{y2} - y1 + 1;
    if (w < 0 || h < 0 || w * h + IMAGE_BLOCK_HEAD > 0xFFFF) return nullptr;
    *bytes = static_cast<size_t>(w * h + IMAGE_BLOCK_HEAD);
    ZL_FUZZ_CHECK(block_size(x1, y1, x2, y2) == *bytes);
    Block block(new uint8_t[*bytes]);
    get_block(x1, y1, x2, y2, block.get());
    ZL_FUZZ_CHECK(image_block_width(block.get()) == w && image_block_height(block.get()) == h);
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i) {
            const int64_t x = x1 + i, y = y1 + j;
            const uint8_t expected = inside_clip(static_cast<int>(x), static_cast<int>(y)) ? page[y * W + x] : 255;
            ZL_FUZZ_CHECK(block[IMAGE_BLOCK_HEAD + j * w + i] == expected);
        }
    return block;
}

// Block pixel (i, j) is at (x + i, y + j) wherever that is in the clip
// window; with a key, pixels equal to it left the page as it was.
ZL_FUZZ_UNCOVERED void check_put(int16_t x, int16_t y, const uint8_t* block, const int* key) {
    const int w = image_block_width(block), h = image_block_height(block);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int px = x + i, py = y + j;
            if (!inside_clip(px, py)) continue;
            const uint8_t v = block[IMAGE_BLOCK_HEAD + j * w + i];
            const uint8_t expected = key && v == *key ? before[py * W + px] : v;
            ZL_FUZZ_CHECK(page[py * W + px] == expected);
        }
}

// The box within the clip window is all colour c, the rest of the page as
// before: each row is three pieces, left of the box, the box, right of it.
ZL_FUZZ_UNCOVERED void check_box(int x1, int y1, int x2, int y2, uint8_t c) {
    uint8_t colour_row[W];
    std::memset(colour_row, c, W);
    const int left = std::max(x1, int{clip_window.left}), right = std::min(x2, int{clip_window.right});
    for (int y = 0; y < H; ++y) {
        const uint8_t* now = page.get() + y * W;
        const uint8_t* was = before + y * W;
        if (y < y1 || y > y2 || y < clip_window.top || y > clip_window.bottom || left > right) {
            ZL_FUZZ_CHECK(zl::fuzz::same_bytes(now, was, W));
            continue;
        }
        ZL_FUZZ_CHECK(zl::fuzz::same_bytes(now, was, size_t(left)));
        ZL_FUZZ_CHECK(zl::fuzz::same_bytes(now + left, colour_row, size_t(right - left + 1)));
        ZL_FUZZ_CHECK(zl::fuzz::same_bytes(now + right + 1, was + right + 1, size_t(W - right - 1)));
    }
}

// Only points of the colour found at the start point change, and to the new colour.
ZL_FUZZ_UNCOVERED void check_fill(uint8_t old, uint8_t c) {
    for (size_t row = 0; row < GFX_PAGE_SIZE; row += W) {
        if (zl::fuzz::same_bytes(page.get() + row, before + row, W)) continue;
        for (size_t i = row; i < row + W; ++i)
            if (page[i] != before[i]) ZL_FUZZ_CHECK(before[i] == old && page[i] == c);
    }
}

// Nearest-neighbour: destination (i, j) is source (i * sw / nw, j * sh / nh);
// a source without pixels gives 0s.
ZL_FUZZ_UNCOVERED void check_scaled(const uint8_t* scaled, const uint8_t* source) {
    const int nw = image_block_width(scaled), nh = image_block_height(scaled);
    const int sw = image_block_width(source), sh = image_block_height(source);
    // The source column of each destination column, worked out once per block.
    int column[128];
    ZL_FUZZ_CHECK(nw <= 128);
    for (int i = 0; i < nw; ++i) column[i] = i * sw / nw;
    for (int j = 0; j < nh; ++j) {
        const uint8_t* from = source + IMAGE_BLOCK_HEAD + (j * sh / nh) * sw;
        const uint8_t* to = scaled + IMAGE_BLOCK_HEAD + size_t(j) * size_t(nw);
        for (int i = 0; i < nw; ++i) ZL_FUZZ_CHECK(to[i] == (sw && sh ? from[column[i]] : 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zl::platform::reset_machine();
    ZL_FUZZ_CHECK(gfx_init() == 1);
    page.reset(new uint8_t[GFX_PAGE_SIZE]);
    frame_buffer = page.get();
    for (int i = 0; i < static_cast<int>(GFX_PAGE_SIZE); ++i)
        start_page[i] = static_cast<uint8_t>((i / 7) % 5 * 40 + (i / (W * 25)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    set_clip(0, 0, W - 1, H - 1);
    std::memcpy(page.get(), start_page, GFX_PAGE_SIZE);

    // The page outside the clip window is checked once for every run of
    // operations under one window, against the page as the run began: a
    // page copy per operation would cost more than the operations. Those
    // whose own checks need the page just before them copy it themselves.
    // The first run begins on start_page itself, so it needs no copy.
    const uint8_t* run_was = start_page;
    for (int step = 0; step < 24 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 12;
        // (A plain block put checks against the block alone, a masked one against the page.)
        if (op == 4 || op == 6 || op == 8) std::memcpy(before, page.get(), GFX_PAGE_SIZE);
        switch (op) {
        case 0: {
            const int16_t l = coordinate(in), t = coordinate(in), r = coordinate(in), b = coordinate(in);
            zl::fuzz::check_page_outside_clip(page.get(), run_was, clip_window);
            std::memcpy(run_start, page.get(), GFX_PAGE_SIZE);
            run_was = run_start;
            set_clip(l, t, r, b);
            // The window always lies within the page.
            ZL_FUZZ_CHECK(clip_window.left >= 0 && clip_window.top >= 0);
            ZL_FUZZ_CHECK(clip_window.right < W && clip_window.bottom < H);
            ZL_FUZZ_CHECK(zl::fuzz::same_bytes(run_start, page.get(), GFX_PAGE_SIZE));
            continue;
        }
        case 1: {
            const int16_t x = coordinate(in), y = coordinate(in);
            const uint8_t c = in.u8();
            put_pixel(x, y, c);
            if (inside_clip(x, y)) ZL_FUZZ_CHECK(page[y * W + x] == c && get_pixel(x, y) == c);
            else ZL_FUZZ_CHECK(get_pixel(x, y) == 0);
            break;
        }
        case 2: {
            const int16_t x1 = coordinate(in), y1 = coordinate(in), x2 = coordinate(in), y2 = coordinate(in);
            draw_line(x1, y1, x2, y2, in.u8());
            break;
        }
        case 3: {
            const int16_t x1 = coordinate(in), y1 = coordinate(in), x2 = coordinate(in), y2 = coordinate(in);
            draw_rect(x1, y1, x2, y2, in.u8());
            break;
        }
        case 4: {
            const int16_t x1 = coordinate(in), y1 = coordinate(in), x2 = coordinate(in), y2 = coordinate(in);
            const uint8_t c = in.u8();
            fill_box(x1, y1, x2, y2, c);
            check_box(x1, y1, x2, y2, c);
            break;
        }
        case 5: {
            const int16_t x = coordinate(in), y = coordinate(in), r = coordinate(in);
            if (r < 0) std::memcpy(before, page.get(), GFX_PAGE_SIZE);
            draw_circle(x, y, r, in.u8());
            if (r < 0) ZL_FUZZ_CHECK(zl::fuzz::same_bytes(before, page.get(), GFX_PAGE_SIZE));
            break;
        }
        case 6: {
            const int16_t x = coordinate(in), y = coordinate(in);
            const uint8_t c = in.u8();
            flood_fill(x, y, c);
            // Only points of the colour found at the start point change, and to the new colour.
            check_fill(inside_clip(x, y) ? before[y * W + x] : 0, c);
            break;
        }
        case 7:
        case 8: {
            // A block taken from one place and put at another, plain or masked.
            const int16_t x1 = coordinate(in), y1 = coordinate(in);
            const int16_t x2 = static_cast<int16_t>(x1 + in.u8() % 80), y2 = static_cast<int16_t>(y1 + in.u8() % 60);
            const int16_t x = coordinate(in), y = coordinate(in);
            const int key = in.u8();
            size_t bytes = 0;
            const Block block = take_block(x1, y1, x2, y2, &bytes);
            if (!block) break;
            if (op == 7) put_block(x, y, block.get());
            else put_block_masked(x, y, static_cast<uint8_t>(key), block.get());
            check_put(x, y, block.get(), op == 8 ? &key : nullptr);
            // Read back where it went, the block is what was put there.
            if (op == 7 && inside_clip(x, y) && inside_clip(x + (x2 - x1), y + (y2 - y1))) {
                size_t again_bytes = 0;
                const Block again = take_block(x, y, static_cast<int16_t>(x + (x2 - x1)),
                                               static_cast<int16_t>(y + (y2 - y1)), &again_bytes);
                ZL_FUZZ_CHECK(again && again_bytes == bytes && std::memcmp(again.get(), block.get(), bytes) == 0);
            }
            break;
        }
        case 9: {
            // Any source head (its pixels as far as the input goes) to any size.
            const uint16_t sw = in.u8() % 40, sh = in.u8() % 40;
            const auto nw = static_cast<int16_t>(static_cast<int8_t>(in.u8())),
                       nh = static_cast<int16_t>(static_cast<int8_t>(in.u8()) * 2);
            const size_t source_bytes = IMAGE_BLOCK_HEAD + size_t{sw} * sh;
            Block source(new uint8_t[source_bytes]);
            source[0] = static_cast<uint8_t>(sw);
            source[1] = 0;
            source[2] = static_cast<uint8_t>(sh);
            source[3] = 0;
            for (size_t i = IMAGE_BLOCK_HEAD; i < source_bytes; ++i) source[i] = in.u8();
            const size_t bytes = IMAGE_BLOCK_HEAD + (nw > 0 && nh > 0 ? size_t(nw) * size_t(nh) : 0);
            Block scaled(new uint8_t[bytes]);
            scale_block(scaled.get(), source.get(), nw, nh);
            ZL_FUZZ_CHECK(image_block_width(scaled.get()) == static_cast<uint16_t>(nw));
            ZL_FUZZ_CHECK(image_block_height(scaled.get()) == static_cast<uint16_t>(nh));
            if (nw <= 0 || nh <= 0) break;
            check_scaled(scaled.get(), source.get());
            break;
        }
        case 10: {
            // A row piece stores what a put_pixel per pixel would.
            const int16_t x = coordinate(in), y = coordinate(in);
            uint8_t pixels[64];
            const uint16_t count = in.u8() % 64;
            if (int32_t{x} + count - 1 > INT16_MAX) break;
            for (uint16_t k = 0; k < count; ++k) pixels[k] = in.u8();
            put_pixel_row(x, y, pixels, count);
            for (uint16_t k = 0; k < count; ++k)
                if (inside_clip(x + k, y)) ZL_FUZZ_CHECK(page[y * W + x + k] == pixels[k]);
            break;
        }
        case 11: {
            // Clearing is the one operation that covers the whole page: the
            // run so far is checked, and a new one begins.
            zl::fuzz::check_page_outside_clip(page.get(), run_was, clip_window);
            clear_page(in.u8());
            std::memcpy(run_start, page.get(), GFX_PAGE_SIZE);
            run_was = run_start;
            continue;
        }
        }
    }
    zl::fuzz::check_page_outside_clip(page.get(), run_was, clip_window);
    return 0;
}
