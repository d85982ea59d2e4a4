// Lines, rectangles, boxes, circles and the flood fill.
//
// The outline primitives set their points with the same clip test as
// put_pixel, written inline here: a line or circle costs one test and one
// store per point rather than a call. Coordinates are worked in 32 bits so a
// shape reaching past the 16-bit range still lands every in-range point where
// it belongs instead of wrapping onto the page.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"

namespace {

inline bool inside(int32_t x, int32_t y) {
    return x >= clip_window.left && x <= clip_window.right && y >= clip_window.top && y <= clip_window.bottom;
}

// put_pixel's rule.
inline void plot(int32_t x, int32_t y, uint8_t colour) {
    if (inside(x, y)) frame_buffer[row_table[y] + x] = colour;
}

// get_pixel's rule: 0 outside the window.
inline uint8_t pixel(int32_t x, int32_t y) {
    return inside(x, y) ? frame_buffer[row_table[y] + x] : 0;
}

inline int32_t sign(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Eight pixels at a time for the fill's scans. The masks have bit 7 of a
// byte set exactly where the condition holds (no carry crosses a byte), so
// the lowest set bit names the first such pixel on a little-endian load.
constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t high1 = 0x8080808080808080ull;
constexpr uint64_t bytes_of(uint8_t v) { return 0x0101010101010101ull * v; }

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint64_t nonzero_bytes(uint64_t v) { return (((v & low7) + low7) | v) & high1; }
inline uint64_t zero_bytes(uint64_t v) { return ~(((v & low7) + low7) | v | low7); }
// The first pixel (lowest address) whose byte is flagged in the mask.
inline int32_t first_byte(uint64_t mask) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(mask) >> 3;
    return std::countl_zero(mask) >> 3;
}

// The last column of old colour in the run that starts at xl, scanning no
// further than the window's right edge.
int32_t run_end(const uint8_t* row, int32_t xl, uint8_t old) {
    const uint64_t olds = bytes_of(old);
    int32_t xr = xl;
    while (xr + 8 <= clip_window.right) {
        const uint64_t other = nonzero_bytes(load8(row + xr + 1) ^ olds);
        if (other) return xr + first_byte(other);
        xr += 8;
    }
    while (xr + 1 <= clip_window.right && row[xr + 1] == old) ++xr;
    return xr;
}

// One level of the fill: a run of row y and where its walk has got to.
struct FillFrame {
    int16_t y;
    int32_t xi;     // column of the walk (may step past a right edge of 32767)
    uint8_t phase;  // where to go on: 0 test the column, 1 the row below, 2 step right
};

}  // namespace

extern "C" {

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    if (!frame_buffer) return;  // no page before gfx_init
    const int32_t dx = int32_t{x2} - x1;
    const int32_t dy = int32_t{y2} - y1;
    const int32_t sx = sign(dx);
    const int32_t sy = sign(dy);
    const int32_t ax = dx < 0 ? -dx : dx;
    const int32_t ay = dy < 0 ? -dy : dy;
    const int32_t count = ax > ay ? ax : ay;
    const int32_t half = count / 2;
    int32_t x = x1;
    int32_t y = y1;
    int32_t ex = 0;
    int32_t ey = 0;
    // The strict "> half" tests make the points depend on the direction.
    for (int32_t i = 0; i <= count; ++i) {
        plot(x, y, colour);
        ex += ax;
        ey += ay;
        if (ex > half) {
            ex -= count;
            x += sx;
        }
        if (ey > half) {
            ey -= count;
            y += sy;
        }
    }
}

void draw_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    if (!frame_buffer) return;  // no page before gfx_init
    if (x1 > x2) {
        const int16_t t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        const int16_t t = y1;
        y1 = y2;
        y2 = t;
    }
    // The sides' points that lie in the window, and only those: a side far
    // outside it costs nothing.
    const int32_t left = std::max<int32_t>(x1, clip_window.left), right = std::min<int32_t>(x2, clip_window.right);
    const int32_t top = std::max<int32_t>(y1, clip_window.top), bottom = std::min<int32_t>(y2, clip_window.bottom);
    for (const int32_t y : {int32_t{y1}, int32_t{y2}})
        if (y >= clip_window.top && y <= clip_window.bottom && left <= right)
            std::memset(frame_buffer + row_table[y] + left, colour, static_cast<size_t>(right - left + 1));
    for (const int32_t x : {int32_t{x1}, int32_t{x2}})
        if (x >= clip_window.left && x <= clip_window.right)
            for (int32_t y = top; y <= bottom; ++y) frame_buffer[row_table[y] + x] = colour;
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    if (!frame_buffer) return;  // no page before gfx_init
    if (x1 < clip_window.left) x1 = clip_window.left;
    if (y1 < clip_window.top) y1 = clip_window.top;
    if (x2 > clip_window.right) x2 = clip_window.right;
    if (y2 > clip_window.bottom) y2 = clip_window.bottom;
    if (x1 > x2 || y1 > y2) return;
    const auto width = static_cast<size_t>(int32_t{x2} - x1 + 1);
    if (width == GFX_PAGE_WIDTH) {  // whole rows lie back to back in the page
        std::memset(frame_buffer + row_table[y1], colour, width * static_cast<size_t>(int32_t{y2} - y1 + 1));
        return;
    }
    for (int32_t y = y1; y <= y2; ++y) std::memset(frame_buffer + row_table[y] + x1, colour, width);
}

void draw_circle(int16_t cx, int16_t cy, int16_t radius, uint8_t colour) {
    if (!frame_buffer) return;  // no page before gfx_init
    int32_t x = 0;
    int32_t y = radius;
    int32_t d = 3 - 2 * int32_t{radius};
    while (x <= y) {
        plot(cx - x, cy - y, colour);
        plot(cx - y, cy - x, colour);
        plot(cx - y, cy + x, colour);
        plot(cx - x, cy + y, colour);
        plot(cx + x, cy + y, colour);
        plot(cx + y, cy + x, colour);
        plot(cx + y, cy - x, colour);
        plot(cx + x, cy - y, colour);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
}

void flood_fill(int16_t x, int16_t y, uint8_t colour) {
    if (!frame_buffer) return;  // no page before gfx_init
    if (!inside(x, y)) return;
    const uint8_t old = pixel(x, y);
    if (old == colour) return;

    // The fill recurses once per run, which on a busy page goes thousands deep;
    // the frames live on a heap stack instead, visited in the same order: for
    // each column of a run's walk, the row above before the row below, columns
    // left to right. Every level fills the same old colour, since a level is
    // only entered on a pixel of that colour.
    std::vector<FillFrame> stack;

    // The start of a level: find and paint the run through (sx, sy), a point
    // inside the window that has the old colour.
    auto enter = [&](int32_t sx, int32_t sy) {
        uint8_t* row = frame_buffer + row_table[sy];
        int32_t xl = sx;
        while (xl - 1 >= clip_window.left && row[xl - 1] == old) --xl;
        const int32_t xr = run_end(row, xl, old);
        std::memset(row + xl, colour, static_cast<size_t>(xr - xl + 1));
        stack.push_back({static_cast<int16_t>(sy), xl, 0});
    };

    try {
        enter(x, y);
        while (!stack.empty()) {
            FillFrame& f = stack.back();
            const int32_t fy = f.y;
            int32_t xi = f.xi;
            uint8_t phase = f.phase;
            const uint8_t* row = frame_buffer + row_table[fy];
            // A neighbour row outside the window reads as 0 through get_pixel,
            // and a level entered there returns at once: both come to nothing.
            const uint8_t* above = fy - 1 >= clip_window.top ? frame_buffer + row_table[fy - 1] : nullptr;
            const uint8_t* below = fy + 1 <= clip_window.bottom ? frame_buffer + row_table[fy + 1] : nullptr;
            for (;;) {
                if (phase == 0) {
                    // Skip, eight at a time, the columns of the fill colour
                    // whose neighbours above and below are not old.
                    const uint64_t colours = bytes_of(colour), olds = bytes_of(old);
                    while (xi + 7 <= clip_window.right) {
                        uint64_t stop = nonzero_bytes(load8(row + xi) ^ colours);
                        if (above) stop |= zero_bytes(load8(above + xi) ^ olds);
                        if (below) stop |= zero_bytes(load8(below + xi) ^ olds);
                        if (stop) {
                            xi += first_byte(stop);
                            break;
                        }
                        xi += 8;
                    }
                    if (xi > clip_window.right || row[xi] != colour) {
                        stack.pop_back();
                        break;
                    }
                    if (above && above[xi] == old) {
                        f.xi = xi;
                        f.phase = 1;  // the row below next, once the row above is done
                        enter(xi, fy - 1);  // f may move now
                        break;
                    }
                }
                if (phase <= 1 && below && below[xi] == old) {
                    f.xi = xi;
                    f.phase = 2;
                    enter(xi, fy + 1);
                    break;
                }
                ++xi;
                phase = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the stack: the fill stops where it got to.
    }
}

}  // extern "C"
