// Lines, rectangles, boxes, circles and the flood fill.
//
// The outline primitives set the points put_pixel would keep, but clip the
// shape to the window first rather than testing every point: a line is
// started at its first point inside the window, with the error terms it
// would have had there, and a circle's points are tested only for the steps
// where they can be inside, taken up there directly. Coordinates are worked in 32 bits so a shape reaching past
// the 16-bit range still lands every in-range point where it belongs instead
// of wrapping onto the page.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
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

// One axis of a line of count + 1 points, P0 at the first end. Its error term
// gains length a per point and gives back count (with one step) each time it
// passes half, at most once per point since a <= count; so by point i it has
// stepped (i * a + count - 1 - half) / count times. count is at least 1.
struct LineAxis {
    int32_t start, step, length, count, half;

    int64_t steps_by(int64_t i) const { return (i * length + count - 1 - half) / count; }
    int32_t at(int32_t i) const { return start + step * static_cast<int32_t>(steps_by(i)); }
    int32_t error_at(int32_t i) const { return static_cast<int32_t>(i * int64_t{length} - steps_by(i) * count); }

    // The first point that has taken at least k steps (0 <= k <= length).
    int32_t first_with(int64_t k) const {
        if (k <= 0) return 0;
        const int64_t need = (k - 1) * count + 1 + half;  // i * length must reach this
        return static_cast<int32_t>((need + length - 1) / length);
    }
    // The last point that has taken at most k steps (0 <= k <= length).
    int32_t last_with(int64_t k) const {
        if (k >= length) return count;
        const int64_t below = k * count + 1 + half;  // i * length must stay under this
        return static_cast<int32_t>((below + length - 1) / length - 1);
    }
    // The steps that keep the coordinate within [lo, hi], as a range of
    // points; first > last when there is none.
    int32_t first_inside(int32_t lo, int32_t hi) const {
        if (lo > hi) return count + 1;
        if (step == 0) return lo <= start && start <= hi ? 0 : count + 1;
        const int64_t least = step > 0 ? int64_t{lo} - start : int64_t{start} - hi;
        const int64_t most = step > 0 ? int64_t{hi} - start : int64_t{start} - lo;
        if (least > length || most < 0) return count + 1;
        return first_with(std::max<int64_t>(least, 0));
    }
    int32_t last_inside(int32_t lo, int32_t hi) const {
        if (lo > hi) return -1;
        if (step == 0) return lo <= start && start <= hi ? count : -1;
        const int64_t least = step > 0 ? int64_t{lo} - start : int64_t{start} - hi;
        const int64_t most = step > 0 ? int64_t{hi} - start : int64_t{start} - lo;
        if (least > length || most < 0) return -1;
        return last_with(std::min<int64_t>(most, length));
    }
};

// The circle's y at step x taken directly rather than by the steps before
// it: the largest y >= 1 with 2x^2 + y^2 + (y - 1)^2 < 2r^2, or 0 if none.
// For every radius to 32,767 this is the y the midpoint steps reach at each
// x of the outline, and below x for every x past its end (checked
// exhaustively when it was written).
int32_t midpoint_y(int32_t r, int32_t x) {
    // (2y - 1)^2 <= n
    const int64_t n = 4 * (int64_t{r} * r - int64_t{x} * x) - 2;
    if (n < 0) return 0;
    auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    return static_cast<int32_t>((root + 1) / 2);
}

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
    const int32_t ax = dx < 0 ? -dx : dx;
    const int32_t ay = dy < 0 ? -dy : dy;
    const int32_t count = ax > ay ? ax : ay;
    if (count == 0) {
        plot(x1, y1, colour);
        return;
    }
    const int32_t half = count / 2;
    const LineAxis along_x{x1, sign(dx), ax, count, half}, along_y{y1, sign(dy), ay, count, half};
    // The points inside the window are one run of the line's points.
    const int32_t first = std::max(along_x.first_inside(clip_window.left, clip_window.right),
                                   along_y.first_inside(clip_window.top, clip_window.bottom));
    const int32_t last = std::min(along_x.last_inside(clip_window.left, clip_window.right),
                                  along_y.last_inside(clip_window.top, clip_window.bottom));
    if (first > last) return;
    // Point by point as from the first end. The axis of the longer side
    // steps at every point; the other when its error term passes half (the
    // strict test makes the points depend on the direction).
    const bool x_leads = ax > ay;
    const LineAxis& other = x_leads ? along_y : along_x;
    const ptrdiff_t lead_step = x_leads ? along_x.step : along_y.step * ptrdiff_t{GFX_PAGE_WIDTH};
    const ptrdiff_t other_step = x_leads ? along_y.step * ptrdiff_t{GFX_PAGE_WIDTH} : along_x.step;
    // An offset, not a pointer: the step after the last point may leave the page.
    ptrdiff_t point = ptrdiff_t{row_table[along_y.at(first)]} + along_x.at(first);
    int32_t error = other.error_at(first);
    for (int32_t n = last - first; n >= 0; --n) {
        frame_buffer[point] = colour;
        point += lead_step;
        error += other.length;
        if (error > half) {
            error -= count;
            point += other_step;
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
    if (!frame_buffer || radius < 0) return;  // no page before gfx_init; a negative radius draws nothing
    const int32_t left = clip_window.left, top = clip_window.top;
    const int32_t right = clip_window.right, bottom = clip_window.bottom;
    const int32_t r = radius;
    // Every point lies within radius of the centre along both axes.
    if (left > right || top > bottom || cx + r < left || cx - r > right || cy + r < top || cy - r > bottom) return;

    int32_t x = 0;
    int32_t y = r;
    int32_t d = 3 - 2 * r;
    auto advance = [&] {
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    };
    auto set = [&](int32_t px, int32_t py) { frame_buffer[row_table[py] + px] = colour; };
    if (cx - r >= left && cx + r <= right && cy - r >= top && cy + r <= bottom) {
        // Wholly inside: no point needs a test.
        while (x <= y) {
            set(cx - x, cy - y);
            set(cx - y, cy - x);
            set(cx - y, cy + x);
            set(cx - x, cy + y);
            set(cx + x, cy + y);
            set(cx + y, cy + x);
            set(cx + y, cy - x);
            set(cx + x, cy - y);
            advance();
        }
        return;
    }
    // Each of the eight points moves with x along one axis, two of them on
    // each of cx - x, cx + x, cy - x and cy + x, and so can be inside the
    // window only while x is in that axis's band. Each band is walked on its
    // own from where it begins, taking up the steps there (the set is the
    // same in any order: every point has the one colour).
    auto walk = [&](int32_t from, int32_t to, auto set_two) {
        if (from > to || to < 0) return;
        if (from > 0) {
            x = from;
            y = midpoint_y(r, from);
            d = static_cast<int32_t>(2 * (int64_t{x} + 1) * (x + 1) + int64_t{y} * y + (int64_t{y} - 1) * (y - 1) -
                                     2 * int64_t{r} * r);
        } else {
            x = 0;
            y = r;
            d = 3 - 2 * r;
        }
        while (x <= to && x <= y) {
            set_two();
            advance();
        }
    };
    // Within its band a point needs only the test of its other coordinate.
    auto in_rows = [&](int32_t py) { return py >= top && py <= bottom; };
    auto in_columns = [&](int32_t px) { return px >= left && px <= right; };
    walk(cx - right, cx - left, [&] {
        if (in_rows(cy - y)) set(cx - x, cy - y);
        if (in_rows(cy + y)) set(cx - x, cy + y);
    });
    walk(left - cx, right - cx, [&] {
        if (in_rows(cy + y)) set(cx + x, cy + y);
        if (in_rows(cy - y)) set(cx + x, cy - y);
    });
    walk(cy - bottom, cy - top, [&] {
        if (in_columns(cx - y)) set(cx - y, cy - x);
        if (in_columns(cx + y)) set(cx + y, cy - x);
    });
    walk(top - cy, bottom - cy, [&] {
        if (in_columns(cx - y)) set(cx - y, cy + x);
        if (in_columns(cx + y)) set(cx + y, cy + x);
    });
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
    // A neighbour row outside the window reads as 0 through get_pixel, and a
    // level entered there returns at once: both come to nothing, so the walk
    // sees such a row as one with no pixel of the old colour, and its scans
    // need no test for it.
    uint8_t no_old[GFX_PAGE_WIDTH];
    std::memset(no_old, static_cast<uint8_t>(~old), sizeof no_old);
    const int32_t right = clip_window.right;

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
            const uint8_t* above = fy - 1 >= clip_window.top ? frame_buffer + row_table[fy - 1] : no_old;
            const uint8_t* below = fy + 1 <= clip_window.bottom ? frame_buffer + row_table[fy + 1] : no_old;
            for (;;) {
                if (phase == 0) {
                    // Skip, eight at a time, the columns of the fill colour
                    // whose neighbours above and below are not old.
                    const uint64_t colours = bytes_of(colour), olds = bytes_of(old);
                    while (xi + 7 <= right) {
                        const uint64_t stop = nonzero_bytes(load8(row + xi) ^ colours) |
                                              zero_bytes(load8(above + xi) ^ olds) |
                                              zero_bytes(load8(below + xi) ^ olds);
                        if (stop) {
                            xi += first_byte(stop);
                            break;
                        }
                        xi += 8;
                    }
                    if (xi > right || row[xi] != colour) {
                        stack.pop_back();
                        break;
                    }
                    if (above[xi] == old) {
                        f.xi = xi;
                        f.phase = 1;  // the row below next, once the row above is done
                        enter(xi, fy - 1);  // f may move now
                        break;
                    }
                }
                if (phase <= 1 && below[xi] == old) {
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
