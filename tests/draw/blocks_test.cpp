// put_block, put_block_masked and scale_block.
#include <string>

#include "tests/draw/draw_fixture.h"

using namespace zl::test;

namespace {

using Blocks = PageTest;

// Builds a block as the library reads it: width, then height, each 16 bits low byte first, then
// the pixels row by row. The pixel count is not checked against w x h, so the caller must pass a
// matching list.
std::vector<uint8_t> make_block(uint16_t w, uint16_t h, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                              static_cast<uint8_t>(h >> 8)};
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A w x h block whose pixel (i, j) is (i + 16 j) % 250 + 1: never 0.
std::vector<uint8_t> numbered_block(uint16_t w, uint16_t h) {
    // Widened before multiplying, because two uint16_t values promote to int and a large block
    // could overflow it.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    // As no pixel is 0, a 0 on a cleared page means nothing was drawn there. The step of 16
    // between rows makes a slip of one row show up as a wrong value.
    for (size_t j = 0; j < h; ++j)
        for (size_t i = 0; i < w; ++i) px[j * w + i] = static_cast<uint8_t>((i + 16 * j) % 250 + 1);
    return make_block(w, h, px);
}

TEST_F(Blocks, PutBlockCutsOffWhatLiesOutsideTheWindow) {
    struct Case {
        int x, y;
        // Left, top, right and bottom, all inclusive.
        int clip[4];
    };
    // The blocks cross two corners, start just past the right and bottom edges, end at column -1,
    // and lie wholly inside. The last two cases narrow the window: 104 to 106 shows block columns
    // 4 to 6 from row 3 down, and a left edge of 120 shows nothing, as the block ends at column
    // 109.
    const std::vector<Case> cases = {
        {-3, -4, {0, 0, 319, 199}}, {315, 195, {0, 0, 319, 199}}, {320, 0, {0, 0, 319, 199}},
        {0, 200, {0, 0, 319, 199}}, {-10, 5, {0, 0, 319, 199}},   {100, 50, {0, 0, 319, 199}},
        {100, 50, {104, 53, 106, 200}}, {100, 50, {120, 0, 319, 199}},
    };
    const auto block = numbered_block(10, 10);
    for (const Case& c : cases) {
        // The previous case's window is opened up first, so that it can't limit the clear.
        set_clip(0, 0, 319, 199);
        clear_page(0);
        set_clip(static_cast<int16_t>(c.clip[0]), static_cast<int16_t>(c.clip[1]), static_cast<int16_t>(c.clip[2]),
                 static_cast<int16_t>(c.clip[3]));
        put_block(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), block.data());
        // The whole page is compared, not just the block's area, so a stray write anywhere fails
        // too.
        for (int y = 0; y < GFX_PAGE_HEIGHT; ++y) {
            for (int x = 0; x < GFX_PAGE_WIDTH; ++x) {
                const int i = x - c.x, j = y - c.y;
                const bool shown = i >= 0 && i < 10 && j >= 0 && j < 10 && x >= c.clip[0] && x <= c.clip[2] &&
                                   y >= c.clip[1] && y <= c.clip[3];
                const uint8_t expected = shown ? block[4 + static_cast<size_t>(j) * 10 + i] : 0;
                ASSERT_EQ(at(x, y), expected) << "block at " << c.x << "," << c.y << ", pixel " << x << "," << y;
            }
        }
    }
    // The listed cases, spelled out.
    set_clip(0, 0, 319, 199);
    clear_page(0);
    put_block(-3, -4, block.data());
    // Page (0, 0) lies 3 columns and 4 rows into the block; the first 4 is the header.
    EXPECT_EQ(at(0, 0), block[4 + 4 * 10 + 3]);
    EXPECT_EQ(at(6, 5), block[4 + 9 * 10 + 9]);
    // Columns 3 to 9 and rows 4 to 9 stay visible, 7 x 6 pixels, and none of them is 0, so the
    // rest of the page is what still counts as 0.
    EXPECT_EQ(points_of(0).size(), GFX_PAGE_SIZE - 7 * 6);
    clear_page(0);
    put_block(315, 195, block.data());
    EXPECT_EQ(points_of(0).size(), GFX_PAGE_SIZE - 5 * 5);
    EXPECT_EQ(at(315, 195), block[4]);
}

TEST_F(Blocks, PageWideBlocksLandRowByRowWhereverTheRowTableSays) {
    struct Case {
        int y, h;
        int clip[4];
        bool reversed_rows;  // the row table lists the page's rows bottom up
    };
    // The 250-row block at -30 shows its rows 30 to 229, so source offsets reach 229 x 320 =
    // 73,280, beyond 16 bits. A left edge of 1 makes the visible part narrower than the page, so
    // rows no longer join up.
    const std::vector<Case> cases = {
        {0, 200, {0, 0, 319, 199}, false},   {-30, 250, {0, 0, 319, 199}, false},
        {195, 10, {0, 0, 319, 199}, false},  {0, 200, {0, 20, 319, 150}, false},
        {0, 200, {1, 0, 319, 199}, false},   {0, 200, {0, 0, 319, 199}, true},
        {-5, 100, {0, 0, 319, 199}, true},
    };
    RowTable saved;
    std::memcpy(saved, row_table, sizeof saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + " " + std::to_string(c.h) + (c.reversed_rows ? " reversed" : ""));
        const auto block = numbered_block(320, static_cast<uint16_t>(c.h));
        // Each entry is the offset of a row's first pixel in frame_buffer. Reversed, row 0 starts
        // at 199 x 320 = 63,680 and row 199 at 0.
        for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
            row_table[y] = static_cast<uint16_t>((c.reversed_rows ? GFX_PAGE_HEIGHT - 1 - y : y) * GFX_PAGE_WIDTH);
        set_clip(0, 0, 319, 199);
        clear_page(0);
        set_clip(static_cast<int16_t>(c.clip[0]), static_cast<int16_t>(c.clip[1]), static_cast<int16_t>(c.clip[2]),
                 static_cast<int16_t>(c.clip[3]));
        put_block(0, static_cast<int16_t>(c.y), block.data());
        for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
            for (int x = 0; x < GFX_PAGE_WIDTH; ++x) {
                const int j = y - c.y;
                // The right edge needs no test here: each case has it at 319, the last column of
                // both page and block.
                const bool shown = j >= 0 && j < c.h && x >= c.clip[0] && y >= c.clip[1] && y <= c.clip[3];
                const uint8_t expected = shown ? block[4 + static_cast<size_t>(j) * 320 + static_cast<size_t>(x)] : 0;
                // Read through row_table rather than at(), which assumes rows in top-down order.
                ASSERT_EQ(frame_buffer[row_table[y] + x], expected) << "pixel " << x << "," << y;
            }
    }
    std::memcpy(row_table, saved, sizeof saved);
    set_clip(0, 0, 319, 199);
}

TEST_F(Blocks, WideBlockAtTheRightEdgeIsNotWrappedAround) {
    // 65,531 x 1: x + w - 1 is past the 16-bit range.
    std::vector<uint8_t> px(65531);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 200 + 1);
    const auto block = make_block(65531, 1, px);
    // The last column would be 300 + 65,530 = 65,830, which cut to 16 bits is 294, left of the
    // start.
    put_block(300, 7, block.data());
    for (int x = 0; x < GFX_PAGE_WIDTH; ++x) EXPECT_EQ(at(x, 7), x >= 300 ? px[static_cast<size_t>(x - 300)] : 0) << x;
    clear_page(0);
    // Here the block spans the whole row: column 0 shows source pixel 32,000, and the block's end
    // at 33,530 is past the signed 16-bit range.
    put_block(-32000, 9, block.data());
    for (int x = 0; x < GFX_PAGE_WIDTH; ++x) ASSERT_EQ(at(x, 9), px[static_cast<size_t>(x + 32000)]) << x;
}

TEST_F(Blocks, MaskedBlockKeepsThePageUnderTheKey) {
    // 7 does not occur in the block, so a 7 afterwards marks a pixel left alone.
    clear_page(7);
    const auto block = make_block(3, 2, {0, 1, 0, 2, 0, 3});
    put_block_masked(10, 10, 0, block.data());
    EXPECT_EQ(at(10, 10), 7);
    EXPECT_EQ(at(11, 10), 1);
    EXPECT_EQ(at(12, 10), 7);
    EXPECT_EQ(at(10, 11), 2);
    EXPECT_EQ(at(11, 11), 7);
    EXPECT_EQ(at(12, 11), 3);
    EXPECT_EQ(points_of(7).size(), GFX_PAGE_SIZE - 3);
    // Clipped like put_block, and the source still advances under the key.
    clear_page(7);
    // Only the second row's last two pixels, 0 and 3, land on the page. The 0 is the key, so (0,
    // 0) keeps its 7 and the 3 must still go to (1, 0).
    put_block_masked(-1, -1, 0, block.data());
    EXPECT_EQ(at(0, 0), 7);
    EXPECT_EQ(at(1, 0), 3);
    EXPECT_EQ(points_of(7).size(), GFX_PAGE_SIZE - 1);
    clear_page(7);
    // With 2 as the key, 0 is an ordinary colour and gets drawn.
    put_block_masked(10, 10, 2, block.data());
    EXPECT_EQ(at(10, 10), 0);
    EXPECT_EQ(at(10, 11), 7);
}

// Scales into a buffer of exactly header plus pixels, followed by guard bytes that must survive,
// and returns it without the guards. A size of zero or less leaves room for the header alone.
std::vector<uint8_t> scaled(const std::vector<uint8_t>& src, int w, int h) {
    const size_t n = (w > 0 && h > 0) ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
    std::vector<uint8_t> dst(n + 4 + 16, 0xEE);  // 16 guard bytes
    scale_block(dst.data(), src.data(), static_cast<int16_t>(w), static_cast<int16_t>(h));
    for (size_t i = n + 4; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEE) << "written past the block";
    dst.resize(n + 4);
    return dst;
}

// Target pixel x takes source column x * sw / w, rounded down, and rows work alike. From 3 to 5
// columns that gives 0, 0, 1, 1, 2, hence 1, 1, 2, 2, 3; from 4 to 2 it picks columns and rows 0
// and 2.
TEST_F(Blocks, ScaleBlockSamplesTheNearestTopLeftPixel) {
    struct Case {
        uint16_t sw, sh;
        std::vector<uint8_t> src;
        int w, h;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {2, 2, {1, 2, 3, 4}, 4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 4, {1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4,
                                                5, 5, 6, 6, 7, 7, 8, 8, 5, 5, 6, 6, 7, 7, 8, 8}},
        {4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2, 2, {1, 3, 9, 11}},
        {3, 1, {1, 2, 3}, 2, 1, {1, 2}},
        {3, 1, {1, 2, 3}, 5, 1, {1, 1, 2, 2, 3}},
        {3, 1, {1, 2, 3}, 3, 1, {1, 2, 3}},
        {2, 3, {1, 2, 3, 4, 5, 6}, 1, 5, {1, 1, 3, 3, 5}},
    };
    for (const Case& c : cases) {
        const auto src = make_block(c.sw, c.sh, c.src);
        const auto dst = scaled(src, c.w, c.h);
        EXPECT_EQ(dst, make_block(static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), c.expected))
            << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h;
    }
}

TEST_F(Blocks, ScaleBlockToItsOwnSizeCopiesEveryByte) {
    const auto src = numbered_block(37, 23);
    EXPECT_EQ(scaled(src, 37, 23), src);
}

TEST_F(Blocks, ScaleBlockToNoSizeWritesOnlyTheHeader) {
    const auto src = numbered_block(4, 4);
    EXPECT_EQ(scaled(src, 0, 5), make_block(0, 5, {}));
    EXPECT_EQ(scaled(src, 5, 0), make_block(5, 0, {}));
    const auto negative = scaled(src, -2, 3);
    // The header keeps the size as asked for: -2 is 0xFFFE, stored low byte first.
    EXPECT_EQ(negative, (std::vector<uint8_t>{0xFE, 0xFF, 3, 0}));
}

TEST_F(Blocks, ScaleBlockBeyondSixteenBitProductsStaysNearestNeighbour) {
    // (W - 1) x sw = 299,700 and (H - 1) x sh = 74,000: past 65,535.
    const uint16_t sw = 300, sh = 200;
    const int w = 1000, h = 371;
    const auto src = numbered_block(sw, sh);
    const auto dst = scaled(src, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The reference works in 64 bits so its products can't wrap. The last column gives
            // 299,700 / 1000 = 299, the source's last.
            const uint64_t sx = static_cast<uint64_t>(x) * sw / w, sy = static_cast<uint64_t>(y) * sh / h;
            ASSERT_EQ(dst[4 + static_cast<size_t>(y) * w + x], src[4 + sy * sw + sx]) << x << "," << y;
        }
    // A whole factor still repeats every pixel as a square.
    const auto big = scaled(numbered_block(250, 20), 1000, 60);
    // Expected values come straight from numbered_block's formula: each source pixel covers 4
    // columns and 3 rows.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 1000; ++x)
            ASSERT_EQ(big[4 + static_cast<size_t>(y) * 1000 + x], static_cast<uint8_t>((x / 4 + 16 * (y / 3)) % 250 + 1));
}

TEST_F(Blocks, ScaleBlockOfAnEmptySourceGivesABlankBlock) {
    const auto src = make_block(0, 7, {});
    // The buffer starts as 0xEE, so the four zeros must have been written by scale_block.
    EXPECT_EQ(scaled(src, 2, 2), make_block(2, 2, {0, 0, 0, 0}));
}

TEST_F(Blocks, ScaledBlockPutsOnThePage) {
    // get_block, scale up by 2, put: every page pixel is doubled.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(x * 10 + y + 1));
    std::vector<uint8_t> block(block_size(0, 0, 9, 9));
    get_block(0, 0, 9, 9, block.data());
    const auto big = scaled(block, 20, 20);
    // Placed clear of the original at 0 to 9, which stays on the page to compare against.
    put_block(100, 100, big.data());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(at(100 + x, 100 + y), at(x / 2, y / 2)) << x << "," << y;
}

}  // namespace
