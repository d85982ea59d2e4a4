// random_dissolve, drop_wipe, wave_page and cross_fade16.
//
// The screen is the 65,536-byte video memory window, whose first 64,000 bytes
// are shown in the page's own layout, so row_table gives row starts there too.
#include "media/fx/transition.h"

#include <algorithm>
#include <cstring>

#include "media/fx/fx.h"
#include "media/gfx/gfx.h"
#include "platform/hw.h"

namespace {

// A source rectangle and the screen point its top-left pixel goes to.
struct Area {
    int32_t dx, dy, x1, y1, x2, y2;
};

// Keeps the source within the page, moving the destination along so every
// pixel that remains still lands where it would have. A rectangle that fits
// the page is left as it is.
Area clamp_to_page(int16_t dx, int16_t dy, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Area a{dx, dy, x1, y1, x2, y2};
    if (a.x1 < 0) {
        a.dx -= a.x1;
        a.x1 = 0;
    }
    if (a.y1 < 0) {
        a.dy -= a.y1;
        a.y1 = 0;
    }
    a.x2 = std::min<int32_t>(a.x2, GFX_PAGE_WIDTH - 1);
    a.y2 = std::min<int32_t>(a.y2, GFX_PAGE_HEIGHT - 1);
    return a;
}

inline bool on_screen(int32_t x, int32_t y) { return x >= 0 && x < GFX_PAGE_WIDTH && y >= 0 && y < GFX_PAGE_HEIGHT; }

// Copies count bytes except those equal to key.
inline void copy_masked(uint8_t* dst, const uint8_t* src, size_t count, uint8_t key, bool has_key) {
    if (!has_key) {
        std::memcpy(dst, src, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        if (src[i] != key) dst[i] = src[i];
}

}  // namespace

extern "C" {

void random_dissolve(int16_t dx, int16_t dy, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t key) {
    // Reversed columns have no pixels; taken as an unsigned width they would
    // send picks far past the column table.
    if (x2 < x1 || !frame_buffer) return;
    const Area a = clamp_to_page(dx, dy, x1, y1, x2, y2);
    if (a.x2 < a.x1) return;
    const auto width = static_cast<uint16_t>(a.x2 - a.x1 + 1);
    int16_t next_row[DISSOLVE_COLUMNS];  // by page column: next row to reveal, or done
    std::fill(next_row, next_row + DISSOLVE_COLUMNS, static_cast<int16_t>(a.y1));
    uint8_t* screen = video_memory();
    uint16_t done = 0;
    uint16_t pace = 0;
    while (done < width) {
        // Pacing per batch of passes, not per pixel, so a frame shows hundreds.
        if (pace++ > 320) {
            wait_frame();
            pace = 0;
        }
        const int32_t x = a.x1 + gfx_rand() % width;
        int16_t& row = next_row[x];
        if (row == DISSOLVE_DONE) continue;
        if (row > a.y2) {
            row = DISSOLVE_DONE;
            ++done;
            continue;
        }
        const uint8_t p = frame_buffer[row_table[row] + x];
        const int32_t sx = a.dx + x - a.x1;
        const int32_t sy = a.dy + row - a.y1;
        if (p != key && on_screen(sx, sy)) screen[row_table[sy] + sx] = p;
        ++row;
    }
}

int drop_wipe(int16_t dx, int16_t dy, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t key) {
    if (!frame_buffer) return 0;  // no page before gfx_init
    auto* old_screen = static_cast<uint8_t*>(far_malloc(GFX_PAGE_SIZE));
    auto* new_page = static_cast<uint8_t*>(far_malloc(GFX_PAGE_SIZE));
    if (!old_screen || !new_page) {
        far_free(old_screen);
        far_free(new_page);
        return 0;
    }
    std::memcpy(old_screen, video_memory(), GFX_PAGE_SIZE);
    std::memcpy(new_page, frame_buffer, GFX_PAGE_SIZE);
    std::memcpy(frame_buffer, old_screen, GFX_PAGE_SIZE);  // the page now stands for the screen

    const Area a = clamp_to_page(dx, dy, x1, y1, x2, y2);
    // Source columns whose destination lies on the screen.
    const int32_t first_col = std::max(a.x1, a.x1 - a.dx);
    const int32_t last_col = std::min(a.x2, a.x1 + (GFX_PAGE_WIDTH - 1) - a.dx);
    const int32_t columns = last_col - first_col + 1;
    const int32_t dest_col = a.dx + first_col - a.x1;

    for (int32_t r = a.y1; r <= a.y2; ++r) {
        wait_frame();
        if (columns > 0) {
            const auto count = static_cast<size_t>(columns);
            const uint8_t* src = new_page + row_table[r] + first_col;
            const bool has_key = std::memchr(src, key, count) != nullptr;
            // Row r drawn over rows r..y2 of the destination: the blind.
            for (int32_t k = r; k <= a.y2; ++k) {
                const int32_t sy = a.dy + k - a.y1;
                if (sy >= 0 && sy < GFX_PAGE_HEIGHT)
                    copy_masked(frame_buffer + row_table[sy] + dest_col, src, count, key, has_key);
            }
        }
        show_page(0, 1);
        if (columns > 0) {
            // Take the stretched part back to the old screen below row r.
            for (int32_t k = r + 1; k <= a.y2; ++k) {
                const int32_t sy = a.dy + k - a.y1;
                if (sy < 0 || sy >= GFX_PAGE_HEIGHT) continue;
                const size_t at = row_table[sy] + static_cast<size_t>(dest_col);
                std::memcpy(frame_buffer + at, old_screen + at, static_cast<size_t>(columns));
            }
        }
    }

    std::memcpy(frame_buffer, new_page, GFX_PAGE_SIZE);
    far_free(old_screen);
    far_free(new_page);
    return 1;
}

void wave_page(int16_t a) {
    if (!frame_buffer) return;  // no page before gfx_init
    // 9 x a stays below 720 for a in 0-79, where one subtraction of 360 is
    // the same as the remainder; other amplitudes keep the phase in the table.
    int32_t deg = (9 * int32_t{a}) % 360;
    if (deg < 0) deg += 360;
    uint8_t* screen = video_memory();
    for (int32_t r = 0; r < GFX_PAGE_HEIGHT; ++r) {
        // One truncating division of the whole: floor-like for rows 1-199,
        // toward zero for row 0.
        const int32_t start = (32000 * r + int32_t{sine_table[deg]} * a) / 100;
        // Offsets are 16-bit: a row running past the window's end goes on at 0.
        const auto offset = static_cast<uint16_t>(start);
        const uint8_t* src = frame_buffer + row_table[r];
        const size_t before_end = std::min<size_t>(GFX_PAGE_WIDTH, 65536u - offset);
        std::memcpy(screen + offset, src, before_end);
        if (before_end < GFX_PAGE_WIDTH) std::memcpy(screen, src + before_end, GFX_PAGE_WIDTH - before_end);
        deg += 9;
        if (deg > 359) deg -= 360;
    }
}

int cross_fade16(Palette from, Palette to) {
    if (!frame_buffer) return 0;  // no page before gfx_init
    auto* saved = static_cast<uint8_t*>(far_malloc(GFX_PAGE_SIZE));
    if (!saved) return 0;
    std::memcpy(saved, frame_buffer, GFX_PAGE_SIZE);

    // Each byte becomes 16 x new colour + old colour.
    const uint8_t* screen = video_memory();
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i)
        frame_buffer[i] = static_cast<uint8_t>(static_cast<uint8_t>(frame_buffer[i] << 4) | screen[i]);

    // Under from every combined index shows its old colour; under to its new
    // one (entries 0-15 stay, for pixels whose new colour is 0).
    for (unsigned k = 1; k < 16; ++k) std::memcpy(from + 48 * k, from, 48);
    for (unsigned k = 15; k >= 1; --k)
        for (unsigned j = 0; j < 16; ++j) std::memcpy(to + 48 * k + 3 * j, to + 3 * k, 3);

    set_palette(from);
    show_page(0, 1);
    bool same;
    do {
        wait_frame();
        same = true;
        for (unsigned i = 0; i < PALETTE_SIZE; ++i) {
            if (from[i] > to[i]) {
                --from[i];
            } else if (from[i] < to[i]) {
                ++from[i];
            }
            same = same && from[i] == to[i];
        }
        set_palette(from);
    } while (!same);

    std::memcpy(frame_buffer, saved, GFX_PAGE_SIZE);
    far_free(saved);
    return 1;
}

}  // extern "C"
