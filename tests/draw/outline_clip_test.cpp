// Lines and circles clipped to the window before they are drawn set exactly
// the points of the plain rule: step through every point of the shape and
// keep those inside the window. Many random shapes, near the page, far off
// it and at the ends of the 16-bit range, under many windows.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "tests/draw/draw_fixture.h"

using namespace zl::test;

namespace {

using OutlineClip = PageTest;

// The rule as stated: every point goes through the window test, in 32 bits.
struct ReferencePage {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(GFX_PAGE_SIZE, 0);

    void plot(int32_t x, int32_t y, uint8_t colour) {
        if (x >= clip_window.left && x <= clip_window.right && y >= clip_window.top && y <= clip_window.bottom)
            pixels[static_cast<size_t>(y) * GFX_PAGE_WIDTH + static_cast<size_t>(x)] = colour;
    }

    void line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
        const int32_t dx = int32_t{x2} - x1, dy = int32_t{y2} - y1;
        const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        const int32_t count = ax > ay ? ax : ay, half = count / 2;
        int32_t x = x1, y = y1, ex = 0, ey = 0;
        for (int32_t i = 0; i <= count; ++i) {
            plot(x, y, colour);
            ex += ax;
            ey += ay;
            if (ex > half) ex -= count, x += sx;
            if (ey > half) ey -= count, y += sy;
        }
    }

    void circle(int16_t cx, int16_t cy, int16_t radius, uint8_t colour) {
        int32_t x = 0, y = radius, d = 3 - 2 * int32_t{radius};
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
};

// Coordinates of every kind the clipping has to get right: on and near the
// page, near the window's edges, anywhere in the 16-bit range, and its ends.
class Shapes {
public:
    explicit Shapes(uint32_t seed) : random_(seed) {}

    int16_t coordinate() {
        switch (pick(6)) {
        case 0:
        case 1: return static_cast<int16_t>(pick(440) - 60);
        case 2: {  // within a few points of an edge of the window
            const int16_t edges[] = {clip_window.left, clip_window.right, clip_window.top, clip_window.bottom};
            return static_cast<int16_t>(edges[pick(4)] + static_cast<int32_t>(pick(9)) - 4);
        }
        case 3: return static_cast<int16_t>(pick(65536) - 32768);
        case 4: return static_cast<int16_t>(pick(4000) - 2000);
        default: {
            const int16_t ends[] = {-32768, -32767, -32766, 32767, 32766, 32765, -1, 0, 319, 320, 199, 200};
            return ends[pick(std::size(ends))];
        }
        }
    }
    int16_t radius() {
        switch (pick(5)) {
        case 0: return static_cast<int16_t>(pick(8));
        case 1:
        case 2: return static_cast<int16_t>(pick(400));
        case 3: return static_cast<int16_t>(pick(32768));
        default: {
            const int16_t ends[] = {32767, 32766, 16384, -1, -32768};
            return ends[pick(std::size(ends))];
        }
        }
    }
    // Whole page, a part of it, a single point or a strip, an empty window.
    void window() {
        switch (pick(6)) {
        case 0: set_clip(0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1); break;
        case 1: {
            const auto x = static_cast<int16_t>(pick(GFX_PAGE_WIDTH)), y = static_cast<int16_t>(pick(GFX_PAGE_HEIGHT));
            set_clip(x, y, x, y);
            break;
        }
        case 2: set_clip(40, 30, 39, 100); break;  // no columns
        case 3: {
            const auto x = static_cast<int16_t>(pick(GFX_PAGE_WIDTH));
            set_clip(x, 0, x, GFX_PAGE_HEIGHT - 1);
            break;
        }
        default: {
            const auto a = static_cast<int16_t>(pick(GFX_PAGE_WIDTH)), b = static_cast<int16_t>(pick(GFX_PAGE_WIDTH));
            const auto c = static_cast<int16_t>(pick(GFX_PAGE_HEIGHT)), d = static_cast<int16_t>(pick(GFX_PAGE_HEIGHT));
            set_clip(std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d));
        }
        }
    }
    uint32_t pick(size_t n) { return static_cast<uint32_t>(random_() % n); }

private:
    std::mt19937 random_;
};

std::string window_text() {
    return "window " + std::to_string(clip_window.left) + "," + std::to_string(clip_window.top) + " to " +
           std::to_string(clip_window.right) + "," + std::to_string(clip_window.bottom);
}

// Where the page first differs from the reference, or "" when it does not.
std::string first_difference(const ReferencePage& reference) {
    if (std::memcmp(frame_buffer, reference.pixels.data(), GFX_PAGE_SIZE) == 0) return "";
    for (size_t i = 0; i < GFX_PAGE_SIZE; ++i)
        if (frame_buffer[i] != reference.pixels[i])
            return "at (" + std::to_string(i % GFX_PAGE_WIDTH) + ", " + std::to_string(i / GFX_PAGE_WIDTH) +
                   ") page " + std::to_string(frame_buffer[i]) + ", rule " + std::to_string(reference.pixels[i]);
    return "";
}

TEST_F(OutlineClip, LinesSetThePointsOfThePlainRule) {
    Shapes shapes(17);
    ReferencePage reference;
    for (int i = 0; i < 20000; ++i) {
        if (i % 16 == 0) shapes.window();
        const int16_t x1 = shapes.coordinate(), y1 = shapes.coordinate();
        int16_t x2 = shapes.coordinate(), y2 = shapes.coordinate();
        if (shapes.pick(8) == 0) x2 = x1;  // upright and flat lines and single points
        if (shapes.pick(8) == 0) y2 = y1;
        const auto colour = static_cast<uint8_t>(1 + i % 255);
        draw_line(x1, y1, x2, y2, colour);
        reference.line(x1, y1, x2, y2, colour);
        const std::string difference = first_difference(reference);
        ASSERT_EQ(difference, "") << "line " << x1 << "," << y1 << " -> " << x2 << "," << y2 << ", " << window_text();
    }
}

// Steep, flat and diagonal lines through every window edge in both
// directions, lengths around the point where the error term's start matters.
TEST_F(OutlineClip, LinesCrossingEachEdgeKeepTheirPoints) {
    ReferencePage reference;
    const int16_t windows[][4] = {{0, 0, 319, 199}, {100, 50, 220, 150}, {5, 5, 5, 5}, {0, 100, 319, 100}};
    int n = 0;
    for (const auto& w : windows) {
        set_clip(w[0], w[1], w[2], w[3]);
        for (int from = -3; from <= 3; ++from)
            for (int dx = -7; dx <= 7; ++dx)
                for (int dy = -7; dy <= 7; ++dy)
                    for (const int16_t edge_x : {w[0], w[2]})
                        for (const int16_t edge_y : {w[1], w[3]}) {
                            const auto x1 = static_cast<int16_t>(edge_x + from - dx * 3);
                            const auto y1 = static_cast<int16_t>(edge_y - from - dy * 5);
                            const auto x2 = static_cast<int16_t>(x1 + dx * 9), y2 = static_cast<int16_t>(y1 + dy * 11);
                            const auto colour = static_cast<uint8_t>(1 + n++ % 255);
                            draw_line(x1, y1, x2, y2, colour);
                            reference.line(x1, y1, x2, y2, colour);
                            ASSERT_EQ(first_difference(reference), "")
                                << "line " << x1 << "," << y1 << " -> " << x2 << "," << y2 << ", " << window_text();
                        }
    }
}

TEST_F(OutlineClip, CirclesSetThePointsOfThePlainRule) {
    Shapes shapes(41);
    ReferencePage reference;
    for (int i = 0; i < 3000; ++i) {
        if (i % 8 == 0) shapes.window();
        const int16_t cx = shapes.coordinate(), cy = shapes.coordinate(), r = shapes.radius();
        const auto colour = static_cast<uint8_t>(1 + i % 255);
        draw_circle(cx, cy, r, colour);
        reference.circle(cx, cy, r, colour);
        const std::string difference = first_difference(reference);
        ASSERT_EQ(difference, "") << "circle " << cx << "," << cy << " radius " << r << ", " << window_text();
    }
}

// Large circles whose outline passes through the page at any angle, so that
// each band of steps is taken up part of the way round.
TEST_F(OutlineClip, ArcsOfLargeCirclesThroughThePage) {
    Shapes shapes(73);
    ReferencePage reference;
    for (int i = 0; i < 800; ++i) {
        if (i % 4 == 0) shapes.window();
        const int32_t r = i < 8 ? 32767 - i : static_cast<int32_t>(shapes.pick(32768));
        const double angle = shapes.pick(36000) * (3.14159265358979 / 18000);
        const auto centre = [](double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); };
        const int16_t cx = centre(160 - r * std::cos(angle) + shapes.pick(9) - 4.0);
        const int16_t cy = centre(100 - r * std::sin(angle) + shapes.pick(9) - 4.0);
        const auto colour = static_cast<uint8_t>(1 + i % 255);
        draw_circle(cx, cy, static_cast<int16_t>(r), colour);
        reference.circle(cx, cy, static_cast<int16_t>(r), colour);
        ASSERT_EQ(first_difference(reference), "") << "circle " << cx << "," << cy << " radius " << r << ", "
                                                    << window_text();
    }
}

}  // namespace
