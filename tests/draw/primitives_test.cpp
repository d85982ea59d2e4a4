// Lines, rectangles, boxes, circles and the flood fill on the real page.
#include <cstdlib>
#include <functional>

#include "tests/draw/draw_fixture.h"

using namespace zl::test;

namespace {

using Primitives = PageTest;

PointSet shifted(const PointSet& s, int dx, int dy) {
    PointSet out;
    for (const auto& [x, y] : s) out.insert({x + dx, y + dy});
    return out;
}

PointSet inside_window(const PointSet& s, int left, int top, int right, int bottom) {
    PointSet out;
    for (const auto& p : s)
        if (p.first >= left && p.first <= right && p.second >= top && p.second <= bottom) out.insert(p);
    return out;
}

TEST_F(Primitives, LinePointsDependOnDirection) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<Point> points;
    };
    const std::vector<Case> cases = {
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 0, 6, 4, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}}},
        {7, 7, 7, 7, {{7, 7}}},
        {3, 5, 3, 2, {{3, 5}, {3, 4}, {3, 3}, {3, 2}}},
    };
    for (const Case& c : cases) {
        clear_page(0);
        // Away from the edges so no point is clipped.
        draw_line(static_cast<int16_t>(c.x1 + 50), static_cast<int16_t>(c.y1 + 50), static_cast<int16_t>(c.x2 + 50),
                  static_cast<int16_t>(c.y2 + 50), 9);
        const PointSet expected = shifted(PointSet(c.points.begin(), c.points.end()), 50, 50);
        EXPECT_EQ(points_of(9), expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST_F(Primitives, ClippedLineKeepsTheUnclippedPositions) {
    const int16_t lines[][4] = {{0, 0, 30, 25}, {29, 3, 2, 27}, {15, -40, 15, 100}, {-100, 12, 300, 18}};
    for (const auto& l : lines) {
        set_clip(0, 0, 319, 199);
        clear_page(0);
        draw_line(l[0], l[1], l[2], l[3], 4);
        const PointSet full = points_of(4);
        clear_page(0);
        set_clip(10, 10, 20, 20);
        draw_line(l[0], l[1], l[2], l[3], 4);
        EXPECT_EQ(points_of(4), inside_window(full, 10, 10, 20, 20));
    }
}

TEST_F(Primitives, LineBetweenFarApartEndsCrossesThePage) {
    // 60,000 apart: as a 16-bit difference that would be -5,536.
    draw_line(-30000, 100, 30000, 100, 6);
    PointSet row;
    for (int x = 0; x < GFX_PAGE_WIDTH; ++x) row.insert({x, 100});
    EXPECT_EQ(points_of(6), row);
}

TEST_F(Primitives, RectangleOutline) {
    draw_rect(10, 20, 5, 8, 3);
    const PointSet reversed = points_of(3);
    clear_page(0);
    draw_rect(5, 8, 10, 20, 3);
    EXPECT_EQ(points_of(3), reversed);
    PointSet outline;
    for (int x = 5; x <= 10; ++x) outline.insert({x, 8}), outline.insert({x, 20});
    for (int y = 8; y <= 20; ++y) outline.insert({5, y}), outline.insert({10, y});
    EXPECT_EQ(reversed, outline);

    clear_page(0);
    draw_rect(40, 30, 40, 35, 3);
    PointSet vertical;
    for (int y = 30; y <= 35; ++y) vertical.insert({40, y});
    EXPECT_EQ(points_of(3), vertical);

    // A side outside the window is lost; the outline is not moved inward.
    clear_page(0);
    draw_rect(-5, 190, 10, 210, 3);
    PointSet kept;
    for (int x = 0; x <= 10; ++x) kept.insert({x, 190});
    for (int y = 190; y <= 199; ++y) kept.insert({10, y});
    EXPECT_EQ(points_of(3), kept);
}

TEST_F(Primitives, FillBoxClampsToTheWindow) {
    struct Case {
        int clip[4];
        int box[4];
        int filled[4];  // left, top, right, bottom; right < left for none
    };
    const std::vector<Case> cases = {
        {{0, 0, 319, 199}, {10, 10, 5, 20}, {0, 0, -1, -1}},
        {{0, 0, 319, 199}, {320, 0, 400, 50}, {0, 0, -1, -1}},
        {{0, 0, 319, 199}, {-5, -5, 3, 3}, {0, 0, 3, 3}},
        {{0, 0, 319, 199}, {-100, -100, 1000, 1000}, {0, 0, 319, 199}},
        {{0, 0, 319, 199}, {0, 7, 319, 9}, {0, 7, 319, 9}},
        {{50, 60, 70, 80}, {0, 0, 319, 199}, {50, 60, 70, 80}},
        {{50, 60, 70, 80}, {65, 75, 100, 100}, {65, 75, 70, 80}},
        {{50, 60, 70, 80}, {10, 10, 49, 100}, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        set_clip(static_cast<int16_t>(c.clip[0]), static_cast<int16_t>(c.clip[1]), static_cast<int16_t>(c.clip[2]),
                 static_cast<int16_t>(c.clip[3]));
        clear_page(1);
        fill_box(static_cast<int16_t>(c.box[0]), static_cast<int16_t>(c.box[1]), static_cast<int16_t>(c.box[2]),
                 static_cast<int16_t>(c.box[3]), 8);
        PointSet expected;
        for (int y = c.filled[1]; y <= c.filled[3]; ++y)
            for (int x = c.filled[0]; x <= c.filled[2]; ++x) expected.insert({x, y});
        EXPECT_EQ(points_of(8), expected) << c.box[0] << "," << c.box[1] << "," << c.box[2] << "," << c.box[3];
    }
}

PointSet offsets(const std::vector<Point>& list) { return {list.begin(), list.end()}; }

TEST_F(Primitives, CirclePointCounts) {
    struct Case {
        int radius;
        size_t count;
    };
    for (const Case c : {Case{0, 1}, Case{1, 4}, Case{2, 12}, Case{3, 16}, Case{5, 28}, Case{-1, 0}, Case{-7, 0}}) {
        clear_page(0);
        draw_circle(100, 100, static_cast<int16_t>(c.radius), 5);
        EXPECT_EQ(points_of(5).size(), c.count) << "radius " << c.radius;
    }
    clear_page(0);
    draw_circle(100, 100, 2, 5);
    EXPECT_EQ(points_of(5), shifted(offsets({{-2, -1}, {2, -1}, {-2, 0}, {2, 0}, {-2, 1}, {2, 1}, {-1, -2}, {1, -2},
                                             {-1, 2}, {1, 2}, {0, -2}, {0, 2}}),
                                    100, 100));
    clear_page(0);
    draw_circle(100, 100, 1, 5);
    EXPECT_EQ(points_of(5), shifted(offsets({{-1, 0}, {1, 0}, {0, -1}, {0, 1}}), 100, 100));
    clear_page(0);
    draw_circle(100, 100, 0, 5);
    EXPECT_EQ(points_of(5), offsets({{100, 100}}));
}

TEST_F(Primitives, CircleIsSymmetricAndClipsPointByPoint) {
    draw_circle(160, 100, 90, 7);
    const PointSet full = points_of(7);
    for (const auto& [x, y] : full) {
        const int ox = x - 160, oy = y - 100;
        EXPECT_TRUE(full.count({160 - ox, 100 + oy}) && full.count({160 + ox, 100 - oy}) &&
                    full.count({160 + oy, 100 + ox}))
            << ox << "," << oy;
        const int d2 = ox * ox + oy * oy;
        EXPECT_LE(std::abs(d2 - 90 * 90), 2 * 90) << ox << "," << oy;
    }
    clear_page(0);
    set_clip(100, 20, 180, 60);
    draw_circle(160, 100, 90, 7);
    EXPECT_EQ(points_of(7), inside_window(full, 100, 20, 180, 60));
}

TEST_F(Primitives, CircleBeyondTheSixteenBitRangeDoesNotWrapOntoThePage) {
    // Its rightmost point is x = -1; at 16 bits its leftmost, -65,535, would be 1.
    draw_circle(-32768, 100, 32767, 2);
    EXPECT_TRUE(points_of(2).empty());
    // A huge circle whose left edge crosses the page shows there.
    draw_circle(20000, 100, 20000, 2);
    EXPECT_EQ(at(0, 100), 2);
}

// The fill as written recursively with put/get_pixel, for small areas only:
// what the heap-stack version must reproduce pixel for pixel.
void reference_fill(int16_t x, int16_t y, uint8_t colour) {
    if (x < clip_window.left || x > clip_window.right || y < clip_window.top || y > clip_window.bottom) return;
    const uint8_t old = get_pixel(x, y);
    if (old == colour) return;
    int16_t xl = x;
    while (xl >= clip_window.left && get_pixel(xl, y) == old) --xl;
    ++xl;
    int16_t xr = xl;
    while (xr <= clip_window.right && get_pixel(xr, y) == old) ++xr;
    --xr;
    for (int16_t i = xl; i <= xr; ++i) put_pixel(i, y, colour);
    for (int16_t xi = xl; xi <= clip_window.right && get_pixel(xi, y) == colour; ++xi) {
        if (get_pixel(xi, static_cast<int16_t>(y - 1)) == old) reference_fill(xi, static_cast<int16_t>(y - 1), colour);
        if (get_pixel(xi, static_cast<int16_t>(y + 1)) == old && y + 1 <= clip_window.bottom)
            reference_fill(xi, static_cast<int16_t>(y + 1), colour);
    }
}

TEST_F(Primitives, FloodFillNoOps) {
    fill_box(10, 10, 20, 20, 3);
    const auto before = page();
    flood_fill(15, 15, 3);  // already the fill colour
    EXPECT_EQ(page(), before);
    flood_fill(-1, 15, 9);
    flood_fill(320, 15, 9);
    set_clip(30, 30, 60, 60);
    flood_fill(15, 15, 9);  // outside the window
    EXPECT_EQ(page(), before);
}

TEST_F(Primitives, FloodFillFillsTheInsideOfACircle) {
    draw_circle(160, 100, 90, 15);
    flood_fill(160, 100, 4);
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y) {
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x) {
            const int dx = x - 160, dy = y - 100;
            const uint8_t p = at(x, y);
            if (p == 15) continue;
            // Points well inside are filled, points well outside are not; the
            // outline's diagonal steps let nothing through.
            if (dx * dx + dy * dy < 88 * 88) {
                ASSERT_EQ(p, 4) << x << "," << y;
            }
            if (dx * dx + dy * dy > 92 * 92) {
                ASSERT_EQ(p, 0) << x << "," << y;
            }
        }
    }
    // Row by row, everything between the outline's ends is filled or outline.
    for (int y = 11; y <= 189; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x)
            if (at(x, y) == 15) (first < 0 ? first = x : 0), last = x;
        for (int x = first; x <= last; ++x) ASSERT_NE(at(x, y), 0) << x << "," << y;
    }
}

TEST_F(Primitives, FloodFillWalksOverFillColourToTheRightOnly) {
    clear_page(5);  // walls
    for (int x = 10; x <= 12; ++x) frame_buffer[10 * GFX_PAGE_WIDTH + x] = 0;  // the starting pixel's run
    frame_buffer[10 * GFX_PAGE_WIDTH + 13] = 9;  // fill colour right of the run...
    frame_buffer[10 * GFX_PAGE_WIDTH + 14] = 9;
    frame_buffer[9 * GFX_PAGE_WIDTH + 14] = 0;   // ...with an old-colour pixel above it
    frame_buffer[11 * GFX_PAGE_WIDTH + 13] = 0;  // ...and one below
    frame_buffer[10 * GFX_PAGE_WIDTH + 9] = 9;   // fill colour left of the run...
    frame_buffer[9 * GFX_PAGE_WIDTH + 9] = 0;    // ...with an old-colour pixel above it
    flood_fill(11, 10, 9);
    EXPECT_EQ(at(14, 9), 9);
    EXPECT_EQ(at(13, 11), 9);
    EXPECT_EQ(at(9, 9), 0);
    for (int x = 10; x <= 12; ++x) EXPECT_EQ(at(x, 10), 9);
}

TEST_F(Primitives, FloodFillDoesNotLeakPastTheWindow) {
    set_clip(10, 10, 20, 20);
    flood_fill(15, 15, 3);
    set_clip(0, 0, 319, 199);
    PointSet window;
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 20; ++x) window.insert({x, y});
    EXPECT_EQ(points_of(3), window);
}

TEST_F(Primitives, FloodFillMatchesTheRecursiveFillOnBusyAreas) {
    // Random walls, pre-existing fill-colour pixels and a clip window: areas
    // where the walk over fill-colour pixels changes what gets filled.
    std::srand(1234);
    for (int round = 0; round < 20; ++round) {
        set_clip(0, 0, 319, 199);
        for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) {
            const int r = std::rand() % 10;
            frame_buffer[i] = static_cast<uint8_t>(r < 3 ? 1 : (r == 3 ? 2 : 0));
        }
        set_clip(static_cast<int16_t>(round), 5, static_cast<int16_t>(60 + round), 50);
        const int16_t sx = static_cast<int16_t>(20 + round), sy = 20;
        frame_buffer[sy * GFX_PAGE_WIDTH + sx] = 0;
        const auto start = page();
        reference_fill(sx, sy, 2);
        const auto expected = page();
        std::memcpy(frame_buffer, start.data(), GFX_PAGE_SIZE);
        flood_fill(sx, sy, 2);
        ASSERT_EQ(page(), expected) << "round " << round;
    }
}

TEST_F(Primitives, FloodFillOfAWholePageSerpentine) {
    // Walls in every other column, open alternately at the top and bottom:
    // one path through the page in 32,000 one-pixel runs, each a level of the
    // fill, far more than a call stack would take as recursion.
    clear_page(0);
    for (int x = 1; x < GFX_PAGE_WIDTH; x += 2) {
        const int gap = (x / 2) % 2 == 0 ? 0 : GFX_PAGE_HEIGHT - 1;
        for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
            if (y != gap) frame_buffer[y * GFX_PAGE_WIDTH + x] = 1;
    }
    flood_fill(0, 199, 3);
    EXPECT_EQ(points_of(0).size(), 0u);
    EXPECT_EQ(points_of(1).size(), static_cast<size_t>(160 * 199));

    clear_page(0);
    flood_fill(100, 100, 3);  // a plain full page
    EXPECT_EQ(points_of(3).size(), GFX_PAGE_SIZE);
}

}  // namespace
