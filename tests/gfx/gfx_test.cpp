// The frame buffer: tables, defaults, clipping, blocks and page copies.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "media/gfx/gfx.h"
#include "platform/display.h"
#include "platform/hw.h"
#include "platform/machine.h"

using namespace zl::platform;

namespace {

// Shared setup for the frame buffer tests. The page pointer, the tables, the clip window, the text
// settings and the video mode are globals, so each test starts from a reset machine and calls
// gfx_init itself; that lets some tests check a failed init, a repeated one or none at all.
class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
    }
    void TearDown() override {
        // The shutdown comes first because it gives back the page, which is a block of the far
        // heap that is reset next. It also runs after tests that never got a page or have already
        // shut down, so it has to accept a null frame_buffer.
        gfx_shutdown();
        far_heap_reset();
    }
};

TEST_F(GfxTest, SineTableFollowsTheQuarterRuleAndListedValues) {
    ASSERT_EQ(gfx_init(), 1);
    // 100 x sin(d) truncated, with the argument taken slightly large.
    const int q[91] = {0,  1,  3,  5,  6,  8,  10, 12, 13, 15, 17, 19, 20, 22, 24, 25, 27, 29, 30, 32, 34, 35, 37,
                       39, 40, 42, 43, 45, 46, 48, 50, 51, 52, 54, 55, 57, 58, 60, 61, 62, 64, 65, 66, 68, 69, 70,
                       71, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 89, 90, 91, 92, 92,
                       93, 93, 94, 95, 95, 96, 96, 97, 97, 97, 98, 98, 98, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // The quarters are not exact mirrors: the falling ones are read one degree late. Degree 91
    // takes q[90] = 99 again and 179 takes q[2] = 3, where a true mirror would give q[1] = 1. In
    // the same way 271 repeats -99 and 359 gives -3.
    for (int n = 0; n < 360; ++n) {
        int expected;
        if (n <= 90) expected = q[n];
        else if (n <= 179) expected = q[181 - n];
        else if (n <= 270) expected = -q[n - 180];
        else expected = -q[361 - n];
        EXPECT_EQ(sine_table[n], expected) << "degree " << n;
    }
    struct Spot {
        int n, v;
    };
    // Fixed values around the joins of the quarters, which hold even if the rule in the loop above
    // is changed along with the table.
    for (const Spot s : {Spot{0, 0}, {30, 50}, {90, 99}, {91, 99}, {151, 50}, {179, 3}, {180, 0}, {181, -1},
                         {270, -99}, {359, -3}})
        EXPECT_EQ(sine_table[s.n], s.v) << "degree " << s.n;
}

// A second init takes the same memory back: every pixel drawn before, one
// byte alone in its stretch of the page, must be cleared.
TEST_F(GfxTest, ASecondInitClearsAPageThatHeldSinglePixels) {
    // Besides the first and last pixel, the offsets sit on both sides of multiples of 4096: 4095
    // and 4096, then 61439 and 61440 (15 x 4096).
    for (const uint32_t at : {0u, 4095u, 4096u, 33000u, 61439u, 61440u, GFX_PAGE_SIZE - 1}) {
        ASSERT_EQ(gfx_init(), 1);
        frame_buffer[at] = 7;
        // No shutdown in between: init has to cope with a page that is still allocated.
        ASSERT_EQ(gfx_init(), 1);
        for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) ASSERT_EQ(frame_buffer[i], 0) << "pixel " << at << ", byte " << i;
    }
}

TEST_F(GfxTest, InitSetsModeTablesDefaultsAndAClearedPage) {
    // Every number here differs from its default, so the checks below can tell a value that init
    // wrote from one that was already there.
    text_settings = TextSettings{1, 2, 3, 4, 0x1234, 1, 1, nullptr};
    ASSERT_EQ(gfx_init(), 1);
    EXPECT_EQ(video_mode(), 0x13);
    ASSERT_NE(frame_buffer, nullptr);
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y) EXPECT_EQ(row_table[y], y * 320);
    EXPECT_EQ(std::vector<uint8_t>(frame_buffer, frame_buffer + GFX_PAGE_SIZE), std::vector<uint8_t>(GFX_PAGE_SIZE, 0));
    EXPECT_EQ(clip_window.left, 0);
    EXPECT_EQ(clip_window.top, 0);
    EXPECT_EQ(clip_window.right, 319);
    EXPECT_EQ(clip_window.bottom, 199);
    EXPECT_EQ(text_settings.ascii_advance, 8);
    EXPECT_EQ(text_settings.hangul_advance, 16);
    EXPECT_EQ(text_settings.line_height, 16);
    EXPECT_EQ(text_settings.style, 0);
    EXPECT_EQ(text_settings.wrap, 0);
    EXPECT_EQ(text_settings.on_page_full, nullptr);
    // These two are the caller's and survive an init.
    EXPECT_EQ(text_settings.colour_step, 0x1234);
    EXPECT_EQ(text_settings.single_byte_only, 1);
    // Init leaves these two as they are, so they are put back by hand to keep them out of later
    // tests.
    text_settings.colour_step = 0;
    text_settings.single_byte_only = 0;

    gfx_shutdown();
    EXPECT_EQ(frame_buffer, nullptr);
    EXPECT_EQ(video_mode(), 0x03);
    EXPECT_EQ(far_heap_block_count(), 0u);
}

TEST_F(GfxTest, InitWithoutMemoryFailsAfterTheModeSetAndShutdownStillWorks) {
    // With 0 the very next far allocation fails, and that is the one for the page.
    far_heap_fail_after(0);
    EXPECT_EQ(gfx_init(), 0);
    // The mode is set before the memory is asked for, so a caller whose init failed is already in
    // graphics mode and still needs gfx_shutdown to get back to text.
    EXPECT_EQ(video_mode(), 0x13);
    EXPECT_EQ(frame_buffer, nullptr);
    EXPECT_EQ(sine_table[90], 99);  // the tables are built before the allocation
    EXPECT_EQ(row_table[199], 199 * 320);
    far_heap_fail_after(-1);
    gfx_shutdown();  // nothing to free: only the text mode
    EXPECT_EQ(video_mode(), 0x03);
}

TEST_F(GfxTest, ShutdownWithoutInitOnlySetsTextMode) {
    const uint32_t sets = video_mode_set_count();
    gfx_shutdown();
    EXPECT_EQ(video_mode(), 0x03);
    // Exactly one more mode set: the count shows that the call really happened, which the mode
    // number alone could not.
    EXPECT_EQ(video_mode_set_count(), sets + 1);
    EXPECT_EQ(far_heap_block_count(), 0u);
}

TEST_F(GfxTest, PixelsOutsideTheClipWindowAreDroppedAndReadAsZero) {
    ASSERT_EQ(gfx_init(), 1);
    // A page of 9s makes the zeros read below come from the clip test and not from the memory.
    clear_page(9);
    struct Point {
        int16_t x, y;
    };
    // Without the clip test, y * 320 + x would turn some of these into other places: (320, 0) is
    // offset 320, the start of row 1, (-1, 5) is 1599, the end of row 4, and (0, 200) is 64000,
    // one byte past the page.
    for (const Point p : {Point{320, 0}, {0, 200}, {-1, 5}, {5, -1}, {-32768, 32767}}) {
        EXPECT_EQ(get_pixel(p.x, p.y), 0) << p.x << "," << p.y;
        put_pixel(p.x, p.y, 1);
    }
    for (size_t i = 0; i < GFX_PAGE_SIZE; ++i) ASSERT_EQ(frame_buffer[i], 9) << i;

    // All four edges belong to the window: column 20 is drawn and column 21 is not.
    set_clip(10, 10, 20, 20);
    put_pixel(21, 15, 4);
    EXPECT_EQ(frame_buffer[15 * 320 + 21], 9);
    put_pixel(20, 20, 4);
    EXPECT_EQ(frame_buffer[20 * 320 + 20], 4);
    EXPECT_EQ(get_pixel(20, 20), 4);
    EXPECT_EQ(get_pixel(9, 10), 0);
    put_pixel(10, 10, 5);
    EXPECT_EQ(get_pixel(10, 10), 5);
}

TEST_F(GfxTest, PutPixelRowStoresWhatPutPixelWould) {
    ASSERT_EQ(gfx_init(), 1);
    std::vector<uint8_t> pixels(400);
    // As 13 is odd, any 256 neighbouring values are all different, so a row copied from the wrong
    // starting pixel shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
    struct Case {
        int16_t left, top, right, bottom;
        int16_t x, y;
        uint16_t count;
    };
    // The cases cover a full row, a row cut on both sides (x = -50 puts pixels 50 to 369 in
    // columns 0 to 319), rows above, below and right of the window, one ending at column 9 just
    // short of it, one running off the last row of the page, a count of 0 and an empty window.
    const std::vector<Case> cases = {
        {0, 0, 319, 199, 0, 0, 320},     {0, 0, 319, 199, -50, 10, 400}, {10, 10, 20, 20, 5, 15, 30},
        {10, 10, 20, 20, 15, 9, 30},     {10, 10, 20, 20, 21, 15, 5},    {10, 10, 20, 20, 0, 15, 10},
        {0, 0, 319, 199, 300, 199, 100}, {0, 0, 319, 199, 5, 200, 10},   {0, 0, 319, 199, 7, 3, 0},
        {50, 60, 40, 30, 0, 45, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " x" + std::to_string(c.count));
        set_clip(c.left, c.top, c.right, c.bottom);
        clear_page(0);
        // put_pixel is the reference: its page is kept, and the row call must give the same one,
        // bytes outside the window included.
        for (uint16_t j = 0; j < c.count; ++j) put_pixel(static_cast<int16_t>(c.x + j), c.y, pixels[j]);
        const std::vector<uint8_t> one_by_one(frame_buffer, frame_buffer + GFX_PAGE_SIZE);
        clear_page(0);
        put_pixel_row(c.x, c.y, pixels.data(), c.count);
        EXPECT_EQ(std::vector<uint8_t>(frame_buffer, frame_buffer + GFX_PAGE_SIZE), one_by_one);
    }
}

TEST_F(GfxTest, ClipWindowIsKeptOnThePage) {
    ASSERT_EQ(gfx_init(), 1);
    set_clip(-5, -7, 400, 300);
    EXPECT_EQ(clip_window.left, 0);
    EXPECT_EQ(clip_window.top, 0);
    EXPECT_EQ(clip_window.right, 319);
    EXPECT_EQ(clip_window.bottom, 199);
    put_pixel(-1, -1, 3);  // would land before the page
    put_pixel(319, 250, 3);  // would land past it
    for (size_t i = 0; i < GFX_PAGE_SIZE; ++i) ASSERT_EQ(frame_buffer[i], 0) << i;
    set_clip(50, 60, 40, 30);  // empty but stored in order
    EXPECT_EQ(clip_window.left, 50);
    EXPECT_EQ(clip_window.right, 40);
    // This point lies between the swapped corners (40 to 50 across, 30 to 60 down), so it would be
    // drawn if set_clip sorted them.
    put_pixel(45, 45, 1);
    EXPECT_EQ(frame_buffer[45 * 320 + 45], 0);
}

TEST_F(GfxTest, ClearPageIgnoresTheClipWindow) {
    ASSERT_EQ(gfx_init(), 1);
    set_clip(10, 10, 20, 20);
    clear_page(0xAB);
    for (size_t i = 0; i < GFX_PAGE_SIZE; ++i) ASSERT_EQ(frame_buffer[i], 0xAB) << i;
}

TEST_F(GfxTest, BlockSizeIsTheRectanglePlusHeadModulo65536) {
    EXPECT_EQ(block_size(0, 0, 319, 199), 64004);
    EXPECT_EQ(block_size(0, 0, 3, 1), 12);
    EXPECT_EQ(block_size(5, 5, 5, 5), 5);
    // 320 x 205 + 4 is 65,604, which leaves 68 in 16 bits.
    EXPECT_EQ(block_size(0, 0, 319, 204), static_cast<uint16_t>(320 * 205 + 4));  // wraps
    // Products past 32 bits and negative sizes wrap the same way.
    EXPECT_EQ(block_size(-32768, -32768, 32767, 32767), 4);  // 65,536 x 65,536 + 4
    EXPECT_EQ(block_size(-32768, -32768, 32766, 32766), 5);  // 65,535 x 65,535 + 4
    EXPECT_EQ(block_size(10, 0, 8, 2), 1);  // -1 x 3 + 4
}

TEST_F(GfxTest, GetBlockCapturesTheRectangleWithItsHead) {
    ASSERT_EQ(gfx_init(), 1);
    clear_page(7);
    // Eight spare bytes of 0xEE after the block show any write past its end.
    std::vector<uint8_t> block(block_size(0, 0, 3, 1) + 8, 0xEE);
    get_block(0, 0, 3, 1, block.data());
    // The head is the width and then the height, each 16 bits with the low byte first; the 4 x 2
    // pixels follow row by row.
    const std::vector<uint8_t> expected = {4, 0, 2, 0, 7, 7, 7, 7, 7, 7, 7, 7, 0xEE, 0xEE, 0xEE, 0xEE,
                                           0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(block, expected);
}

TEST_F(GfxTest, GetBlockMarksPixelsOutsideTheClipWindowAs255) {
    ASSERT_EQ(gfx_init(), 1);
    // Inside the part of the rectangle that is visible, this pattern runs from 150 (30 + 3 x 40)
    // to 168 (36 + 3 x 44), so a 255 in the block can only be the mark.
    for (int16_t y = 0; y < 200; ++y)
        for (int16_t x = 0; x < 320; ++x) frame_buffer[y * 320 + x] = static_cast<uint8_t>(x + 3 * y);
    set_clip(30, 40, 100, 100);
    // Five columns left of the window, three rows above it, 12 x 8 in all.
    const int16_t x1 = 25, y1 = 37, x2 = 36, y2 = 44;
    std::vector<uint8_t> block(block_size(x1, y1, x2, y2));
    get_block(x1, y1, x2, y2, block.data());
    EXPECT_EQ(image_block_width(block.data()), 12);
    EXPECT_EQ(image_block_height(block.data()), 8);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const bool inside = x >= 30 && y >= 40;
            const uint8_t want = inside ? static_cast<uint8_t>(x + 3 * y) : 255;
            EXPECT_EQ(block[4 + (y - y1) * 12 + (x - x1)], want) << x << "," << y;
        }
}

TEST_F(GfxTest, GetBlockOfARectangleTooLargeForABlockWritesNothing) {
    ASSERT_EQ(gfx_init(), 1);
    // 320 x 205 + 4 does not fit 16 bits: block_size wraps to 1,988 bytes.
    const uint16_t size = block_size(0, 0, 319, 204);
    auto* block = static_cast<uint8_t*>(far_malloc(size));  // overruns are caught here
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x11, size);
    // Not even the four bytes of the head may change, so the size has to be checked before
    // anything is stored.
    get_block(0, 0, 319, 204, block);
    for (uint16_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0x11) << i;
    // The whole coordinate range: a product past 32 bits.
    get_block(-32768, -32768, 32767, 32767, block);
    for (uint16_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0x11) << i;
    far_free(block);
}

TEST_F(GfxTest, ShowPageCopiesBetweenPageAndScreen) {
    ASSERT_EQ(gfx_init(), 1);
    for (size_t i = 0; i < GFX_PAGE_SIZE; ++i) frame_buffer[i] = static_cast<uint8_t>(i * 7);
    // A marker right behind the 64,000 visible bytes: a copy that runs too long would overwrite
    // it.
    video_memory()[GFX_PAGE_SIZE] = 0x5A;  // beyond the visible part
    show_page(0, 1);
    EXPECT_EQ(std::memcmp(video_memory(), frame_buffer, GFX_PAGE_SIZE), 0);
    EXPECT_EQ(video_memory()[GFX_PAGE_SIZE], 0x5A);

    struct Pair {
        int16_t from, to;
    };
    // Both pairs copy from the screen to the page; with a first argument of 0, as in the call
    // above, it is the second one that turns the direction.
    for (const Pair p : {Pair{1, 0}, {0, 0}}) {
        // Clearing the page, and a screen pattern that differs by p.from, keep the second round
        // from passing on what the first one left.
        clear_page(0);
        for (size_t i = 0; i < GFX_PAGE_SIZE; ++i) video_memory()[i] = static_cast<uint8_t>(i * 3 + p.from);
        show_page(p.from, p.to);
        EXPECT_EQ(std::memcmp(video_memory(), frame_buffer, GFX_PAGE_SIZE), 0) << p.from << "," << p.to;
    }
}

// The sequence for seed 1 is that of the C standard's sample rand: multiply by 1103515245, add
// 12345 and take bits 16 to 30. The first step gives 1103527590 / 65536 = 16838. It needs no page,
// hence no fixture.
TEST(GfxRandom, IsTheClassicFifteenBitGenerator) {
    gfx_srand(1);
    const std::vector<uint16_t> expected = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    std::vector<uint16_t> got;
    for (size_t i = 0; i < expected.size(); ++i) got.push_back(gfx_rand());
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 10000; ++i) ASSERT_LE(gfx_rand(), 32767);
}

TEST_F(GfxTest, InitStartsTheGeneratorFromTheCalendarTime) {
    // The calendar second may tick during the call: accept either side.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_EQ(gfx_init(), 1);
    // Has to be drawn before the loop below, which seeds the same generator again.
    const uint16_t first = gfx_rand();
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    bool matched = false;
    for (uint32_t t = before; t <= after; ++t) {
        // Only the low 16 bits of the time make the seed. Each second from before to after is
        // tried, normally one or two.
        gfx_srand(t & 0xFFFFu);
        matched = matched || gfx_rand() == first;
    }
    EXPECT_TRUE(matched);
}

}  // namespace
