// A fresh graphics library on the virtual clock, and ways to look at the page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "platform/display.h"
#include "platform/machine.h"

namespace zl::test {

using Point = std::pair<int, int>;  // (x, y)
using PointSet = std::set<Point>;

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::reset_machine();
        ASSERT_EQ(gfx_init(), 1);
    }
    void TearDown() override {
        gfx_shutdown();
        platform::far_heap_reset();
    }

    static uint8_t at(int x, int y) { return frame_buffer[y * GFX_PAGE_WIDTH + x]; }

    // Every page point holding the colour.
    static PointSet points_of(uint8_t colour) {
        PointSet s;
        for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
            for (int x = 0; x < GFX_PAGE_WIDTH; ++x)
                if (at(x, y) == colour) s.insert({x, y});
        return s;
    }

    static std::vector<uint8_t> page() { return {frame_buffer, frame_buffer + GFX_PAGE_SIZE}; }
};

}  // namespace zl::test
