// The frame buffer and its tables: one off-screen page, shown by copying it
// into the VGA's video memory window.
#include "media/gfx/gfx.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "media/common/row_sink.h"
#include "platform/hw.h"

extern "C" {
FrameBuffer* frame_buffer = nullptr;
RowTable row_table;
ClipWindow clip_window = {0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1};
SineTable sine_table;
TextSettings text_settings;
}

namespace {

constexpr uint8_t mode_graphics = 0x13;
constexpr uint8_t mode_text = 0x03;

uint32_t random_state = 1;

// 100 x sin(n degrees) for n = 0..90, truncated, with pi taken as 3.141596
// (deliberately: 90 degrees comes out as 99). A table, not a computation:
// the first calls of sin in a program take tens of microseconds.
constexpr int16_t quarter_sine[91] = {
    0,  1,  3,  5,  6,  8,  10, 12, 13, 15, 17, 19, 20, 22, 24, 25, 27, 29, 30, 32, 34, 35, 37,
    39, 40, 42, 43, 45, 46, 48, 50, 51, 52, 54, 55, 57, 58, 60, 61, 62, 64, 65, 66, 68, 69, 70,
    71, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 89, 90, 91, 92, 92,
    93, 93, 94, 95, 95, 96, 96, 97, 97, 97, 98, 98, 98, 99, 99, 99, 99, 99, 99, 99, 99, 99};

void build_sine_table() {
    for (int n = 0; n <= 90; ++n) sine_table[n] = quarter_sine[n];
    // The second quarter repeats 90..0, one degree off the exact mirror.
    for (int n = 91; n <= 181; ++n) sine_table[n] = quarter_sine[181 - n];
    for (int j = 0; j < 180; ++j) sine_table[180 + j] = static_cast<int16_t>(-sine_table[j]);
}

int16_t clamp16(int16_t v, int16_t lo, int16_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

extern "C" {

void gfx_srand(uint32_t start) { random_state = start; }

uint16_t gfx_rand(void) {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<uint16_t>((random_state / 65536u) % 32768u);
}

int gfx_init(void) {
    bios_set_video_mode(mode_graphics);
    for (uint16_t y = 0; y < GFX_PAGE_HEIGHT; ++y) row_table[y] = static_cast<uint16_t>(y * GFX_PAGE_WIDTH);
    build_sine_table();

    // A second init would otherwise lose the page it had.
    far_free(frame_buffer);
    frame_buffer = static_cast<FrameBuffer*>(far_calloc(GFX_PAGE_SIZE));
    if (!frame_buffer) return 0;

    text_settings.style = 0;
    text_settings.ascii_advance = 8;
    text_settings.hangul_advance = 16;
    text_settings.line_height = 16;
    text_settings.wrap = 0;
    text_settings.on_page_full = nullptr;
    set_clip(0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1);

    gfx_srand(static_cast<uint32_t>(std::time(nullptr)) & 0xFFFFu);
    return 1;
}

void gfx_shutdown(void) {
    far_free(frame_buffer);
    frame_buffer = nullptr;
    bios_set_video_mode(mode_text);
}

void clear_page(uint8_t colour) {
    if (frame_buffer) std::memset(frame_buffer, colour, GFX_PAGE_SIZE);
}

void put_pixel(int16_t x, int16_t y, uint8_t colour) {
    if (x < clip_window.left || x > clip_window.right || y < clip_window.top || y > clip_window.bottom) return;
    if (!frame_buffer) return;
    frame_buffer[row_table[y] + x] = colour;
}

void put_pixel_row(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count) {
    if (y < clip_window.top || y > clip_window.bottom || !frame_buffer || count == 0) return;
    const int32_t first = std::max<int32_t>(x, clip_window.left);
    const int32_t last = std::min<int32_t>(int32_t{x} + count - 1, clip_window.right);
    if (first > last) return;
    std::memcpy(frame_buffer + row_table[y] + first, pixels + (first - x), static_cast<size_t>(last - first + 1));
}

// Tells the decoders that put_pixel has a row form (row_sink.h).
[[maybe_unused]] const bool row_sink_named = [] {
    zl::media::library_row_sink = {put_pixel, put_pixel_row};
    return true;
}();

uint8_t get_pixel(int16_t x, int16_t y) {
    if (x < clip_window.left || x > clip_window.right || y < clip_window.top || y > clip_window.bottom) return 0;
    if (!frame_buffer) return 0;
    return frame_buffer[row_table[y] + x];
}

void set_clip(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // Kept within the page, so a pixel inside the window is always a pixel of
    // the page and the row table is never indexed past its end.
    clip_window.left = clamp16(left, 0, GFX_PAGE_WIDTH);
    clip_window.top = clamp16(top, 0, GFX_PAGE_HEIGHT);
    clip_window.right = clamp16(right, -1, GFX_PAGE_WIDTH - 1);
    clip_window.bottom = clamp16(bottom, -1, GFX_PAGE_HEIGHT - 1);
}

uint16_t block_size(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Unsigned, so that products past 31 bits wrap instead of overflowing.
    const auto w = static_cast<uint32_t>(int32_t{x2} - x1 + 1);
    const auto h = static_cast<uint32_t>(int32_t{y2} - y1 + 1);
    return static_cast<uint16_t>(w * h + IMAGE_BLOCK_HEAD);  // modulo 65,536
}

void get_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ImageBlock* block) {
    const int32_t w = int32_t{x2} - x1 + 1;
    const int32_t h = int32_t{y2} - y1 + 1;
    // A rectangle an ImageBlock cannot describe would be written past the
    // block that block_size sized (its size wrapped): leave the block alone.
    // (Either side may reach 65,536, so the product is taken in 64 bits.)
    const int64_t bytes = int64_t{w} * h + IMAGE_BLOCK_HEAD;
    if (w < 0 || h < 0 || bytes > 0xFFFF) return;

    std::memset(block, 255, static_cast<size_t>(bytes));
    block[0] = static_cast<uint8_t>(w & 0xFF);
    block[1] = static_cast<uint8_t>(w >> 8);
    block[2] = static_cast<uint8_t>(h & 0xFF);
    block[3] = static_cast<uint8_t>(h >> 8);
    if (!frame_buffer) return;

    // Only the part inside the clip window is copied; the rest stays 255.
    const int32_t left = std::max<int32_t>(x1, clip_window.left);
    const int32_t right = std::min<int32_t>(x2, clip_window.right);
    const int32_t top = std::max<int32_t>(y1, clip_window.top);
    const int32_t bottom = std::min<int32_t>(y2, clip_window.bottom);
    if (left > right) return;
    const size_t run = static_cast<size_t>(right - left + 1);
    for (int32_t y = top; y <= bottom; ++y) {
        uint8_t* to = block + IMAGE_BLOCK_HEAD + (y - y1) * w + (left - x1);
        std::memcpy(to, frame_buffer + row_table[y] + left, run);
    }
}

void show_page(int16_t from, int16_t to) {
    if (!frame_buffer) return;
    if (from == 0 && to == 1)
        std::memcpy(video_memory(), frame_buffer, GFX_PAGE_SIZE);
    else
        std::memcpy(frame_buffer, video_memory(), GFX_PAGE_SIZE);
}

}  // extern "C"
