// The four screen transitions, frame by frame on the recorded display.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "media/fx/transition.h"
#include "tests/fx/fx_fixture.h"

using namespace zl::platform;
using namespace zl::test;

namespace {

using Transitions = FxTest;

// Page pixel (x, y) = 1 + (x + 3y) % 200: no 0, rows differ.
void pattern_page() {
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x) frame_buffer[y * GFX_PAGE_WIDTH + x] = static_cast<uint8_t>(1 + (x + 3 * y) % 200);
}

void fill_window(uint8_t v) { std::memset(video_memory(), v, video_window_size); }

uint8_t scr(const std::vector<uint8_t>& s, int x, int y) { return s[static_cast<size_t>(y) * GFX_PAGE_WIDTH + x]; }

TEST_F(Transitions, DissolveRevealsColumnsDownwardAndOnlyTheRectangle) {
    pattern_page();
    frame_buffer[30 * GFX_PAGE_WIDTH + 50] = 222;  // a key pixel inside the rectangle
    const auto before_page = page();
    fill_window(250);
    gfx_srand(77);
    record_display(true);
    random_dissolve(100, 60, 40, 20, 139, 69, 222);  // 100 x 50 to (100, 60)
    record_display(false);
    EXPECT_EQ(page(), before_page);

    const auto after = screen();
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x) {
            const bool in = x >= 100 && x < 200 && y >= 60 && y < 110;
            const uint8_t p = in ? before_page[(y - 40) * GFX_PAGE_WIDTH + (x - 60)] : 250;
            ASSERT_EQ(scr(after, x, y), p == 222 ? 250 : p) << x << "," << y;
        }
    for (uint32_t i = GFX_PAGE_SIZE; i < video_window_size; ++i) ASSERT_EQ(video_memory()[i], 250);

    // Frame by frame: every column shows a revealed top part over the old
    // screen, growing down, a few hundred pixels a frame.
    const auto& frames = recorded_frames();
    ASSERT_GE(frames.size(), 5u);
    std::vector<int> last_depth(100, 0);
    size_t revealed_before = 0;
    for (const Frame& f : frames) {
        size_t revealed = 0;
        for (int c = 0; c < 100; ++c) {
            int depth = 0;
            while (depth < 50 && (scr(f.pixels, 100 + c, 60 + depth) != 250 ||
                                  (c == 10 && depth == 10)))  // the key pixel shows the old screen
                ++depth;
            for (int k = depth; k < 50; ++k) ASSERT_EQ(scr(f.pixels, 100 + c, 60 + k), 250) << c << "," << k;
            ASSERT_GE(depth, last_depth[static_cast<size_t>(c)]);
            last_depth[static_cast<size_t>(c)] = depth;
            revealed += static_cast<size_t>(depth);
        }
        EXPECT_LE(revealed - revealed_before, 2u * 322u);
        revealed_before = revealed;
    }
}

TEST_F(Transitions, DissolveOfOneRowAndOfNoColumns) {
    pattern_page();
    fill_window(0);
    random_dissolve(0, 0, 0, 5, 319, 5, 0);
    for (int x = 0; x < GFX_PAGE_WIDTH; ++x) ASSERT_EQ(scr(screen(), x, 0), frame_buffer[5 * GFX_PAGE_WIDTH + x]) << x;
    for (int x = 0; x < GFX_PAGE_WIDTH; ++x) ASSERT_EQ(scr(screen(), x, 1), 0) << x;

    fill_window(0);
    random_dissolve(0, 0, 10, 0, 9, 199, 0);  // width 0
    random_dissolve(0, 0, 10, 0, 5, 199, 0);  // reversed: would be a width of 65,532
    EXPECT_TRUE(std::all_of(video_memory(), video_memory() + video_window_size, [](uint8_t v) { return v == 0; }));
}

// The frames a full-page dissolve shows, started from a given generator state.
std::vector<std::vector<uint8_t>> dissolve_frames(uint32_t start) {
    std::memset(video_memory(), 0, GFX_PAGE_SIZE);
    clear_display_recording();
    use_virtual_clock();  // the same retrace times on every run
    set_frame_rate(100);
    gfx_srand(start);
    record_display(true);
    random_dissolve(0, 0, 0, 0, 319, 199, 0);
    record_display(false);
    std::vector<std::vector<uint8_t>> out;
    for (const Frame& f : recorded_frames()) out.push_back(f.pixels);
    return out;
}

TEST_F(Transitions, DissolveOrderComesFromTheLibraryGenerator) {
    pattern_page();
    std::srand(1);  // the C library's own generator plays no part
    const auto first = dissolve_frames(9);
    std::srand(2);
    EXPECT_EQ(dissolve_frames(9), first);
    EXPECT_NE(dissolve_frames(10), first);
}

TEST_F(Transitions, DissolveWaitsOnEvery322ndPassWithTheColumnsPickedSoFar) {
    // Every pass picks column x1 + r % width, a finished one too; a column
    // needs one pick per row and one more to be counted done. From the picks
    // alone: how many passes there are, and how deep each column is revealed
    // when the wait at pass 322k comes.
    const int x1 = 30, y1 = 10, width = 50, height = 40, dx = 200, dy = 120;
    gfx_srand(31);
    std::vector<int> column_of_pass;
    std::vector<int> picks(width, 0);
    for (int finished = 0; finished < width;) {
        const int c = gfx_rand() % width;
        column_of_pass.push_back(c);
        if (++picks[static_cast<size_t>(c)] == height + 1) ++finished;
    }
    const size_t passes = column_of_pass.size();
    ASSERT_GE(passes / 322, 5u);

    pattern_page();
    frame_buffer[(y1 + 7) * GFX_PAGE_WIDTH + x1 + 3] = 222;  // a key pixel
    const auto new_page = page();
    fill_window(250);
    set_frame_rate(10);  // each wait is delay_ms(100): 3,276 toggle periods
    const uint64_t wait_ns = 3276ull * 1'000'000'000ull / 32768;
    gfx_srand(31);
    record_display(true);
    const uint64_t start = now_ns();
    random_dissolve(dx, dy, x1, y1, x1 + width - 1, y1 + height - 1, 222);
    const uint64_t end = now_ns();
    record_display(false);
    EXPECT_EQ((end - start + wait_ns / 2) / wait_ns, passes / 322);

    auto expect_shown = [&](const std::vector<uint8_t>& s, const std::vector<int>& depth) {
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < height; ++k) {
                const uint8_t p = new_page[static_cast<size_t>(y1 + k) * GFX_PAGE_WIDTH + x1 + c];
                const uint8_t expected = (k < depth[static_cast<size_t>(c)] && p != 222) ? p : 250;
                ASSERT_EQ(scr(s, dx + c, dy + k), expected) << "column " << c << " row " << k;
            }
    };
    size_t checked = 0;
    for (const Frame& f : recorded_frames()) {
        const uint64_t into = f.time_ns - start;
        if (into % wait_ns < 1'000'000 || into % wait_ns > wait_ns - 1'000'000) continue;  // near a boundary
        const size_t wait = into / wait_ns;  // 0 for the wait at pass 322
        std::vector<int> depth(width, 0);
        for (size_t pass = 0; pass + 1 < 322 * (wait + 1); ++pass) {
            int& d = depth[static_cast<size_t>(column_of_pass[pass])];
            d = std::min(d + 1, height);
        }
        SCOPED_TRACE("wait " + std::to_string(wait));
        expect_shown(f.pixels, depth);
        ++checked;
    }
    EXPECT_GE(checked, 5u * 5u);
    expect_shown(screen(), std::vector<int>(width, height));
    EXPECT_EQ(page(), new_page);
}

TEST_F(Transitions, DropWipeTakesOneFramePerRowLikeABlind) {
    pattern_page();
    frame_buffer[150 * GFX_PAGE_WIDTH + 7] = 99;  // key pixels keep the old screen
    frame_buffer[0 * GFX_PAGE_WIDTH + 300] = 99;
    const auto new_page = page();
    fill_window(240);
    const auto old_screen = screen();
    set_frame_rate(35);  // 28 ms: every wipe frame lasts past a retrace
    record_display(true);
    const uint64_t start = now_ns();
    ASSERT_EQ(drop_wipe(0, 0, 0, 0, 319, 199, 99), 1);
    const double frames = static_cast<double>(now_ns() - start) / 28e6;
    advance_clock_by(20'000'000);  // a retrace after the last frame shows it
    record_display(false);
    EXPECT_EQ(page(), new_page);
    EXPECT_NEAR(frames, 200, 70);  // the 10 ms clock shortens some waits

    // Distinct screens shown, in order: after row r, rows 0..r are the page
    // and r+1..199 repeat row r.
    std::vector<const std::vector<uint8_t>*> shown;
    for (const Frame& f : recorded_frames())
        if (shown.empty() || *shown.back() != f.pixels) shown.push_back(&f.pixels);
    if (!shown.empty() && *shown.front() == old_screen) shown.erase(shown.begin());
    ASSERT_EQ(shown.size(), 200u);
    for (int r = 0; r < 200; r += 13) {
        const auto& s = *shown[static_cast<size_t>(r)];
        for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
            for (int x = 0; x < GFX_PAGE_WIDTH; ++x) {
                const int from_row = std::min(y, r);
                const uint8_t p = new_page[static_cast<size_t>(from_row) * GFX_PAGE_WIDTH + x];
                const uint8_t old = old_screen[static_cast<size_t>(y) * GFX_PAGE_WIDTH + x];
                // A key pixel of the stretched row leaves the screen below it as it was.
                ASSERT_EQ(scr(s, x, y), p == 99 ? old : p) << "row " << r << " at " << x << "," << y;
            }
    }
    const auto end = screen();
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) ASSERT_EQ(end[i], new_page[i] == 99 ? old_screen[i] : new_page[i]) << i;
}

TEST_F(Transitions, DropWipeToAnotherPlaceTakesTheStretchBack) {
    pattern_page();
    frame_buffer[25 * GFX_PAGE_WIDTH + 12] = 99;
    const auto new_page = page();
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) video_memory()[i] = static_cast<uint8_t>(201 + i % 37);
    const auto old_screen = screen();
    const uint64_t start = now_ns();
    ASSERT_EQ(drop_wipe(200, 100, 10, 20, 59, 49, 99), 1);  // 50 x 30 to (200, 100)
    EXPECT_NEAR(static_cast<double>(now_ns() - start) / 10e6, 30, 12);
    EXPECT_EQ(page(), new_page);
    const auto end = screen();
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x) {
            const bool in = x >= 200 && x < 250 && y >= 100 && y < 130;
            const uint8_t old = scr(old_screen, x, y);
            const uint8_t p = in ? new_page[static_cast<size_t>(y - 80) * GFX_PAGE_WIDTH + (x - 190)] : old;
            ASSERT_EQ(scr(end, x, y), p == 99 ? old : p) << x << "," << y;
        }
}

TEST_F(Transitions, DropWipeWithNoRowsShowsNothing) {
    pattern_page();
    const auto before_page = page();
    fill_window(3);
    reset_port_read_counts();
    EXPECT_EQ(drop_wipe(0, 0, 0, 100, 319, 99, 0), 1);
    EXPECT_EQ(page(), before_page);
    EXPECT_TRUE(std::all_of(video_memory(), video_memory() + video_window_size, [](uint8_t v) { return v == 3; }));
    EXPECT_EQ(far_heap_block_count(), 1u);  // the frame buffer alone
}

TEST_F(Transitions, BufferShortagesChangeNothing) {
    pattern_page();
    const auto before_page = page();
    fill_window(3);
    Palette from, to, from_before, to_before;
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) from[i] = static_cast<uint8_t>(i % 64), to[i] = static_cast<uint8_t>(63 - i % 64);
    std::memcpy(from_before, from, PALETTE_SIZE);
    std::memcpy(to_before, to, PALETTE_SIZE);
    const DacPalette dac = dac_palette();
    for (int successes : {0, 1}) {
        far_heap_fail_after(successes);
        EXPECT_EQ(drop_wipe(0, 0, 0, 0, 319, 199, 0), 0) << successes;
        far_heap_fail_after(-1);
        EXPECT_EQ(far_heap_block_count(), 1u);
    }
    far_heap_fail_after(0);
    EXPECT_EQ(cross_fade16(from, to), 0);
    far_heap_fail_after(-1);
    EXPECT_EQ(page(), before_page);
    EXPECT_TRUE(std::all_of(video_memory(), video_memory() + video_window_size, [](uint8_t v) { return v == 3; }));
    EXPECT_EQ(0, std::memcmp(from, from_before, PALETTE_SIZE));
    EXPECT_EQ(0, std::memcmp(to, to_before, PALETTE_SIZE));
    EXPECT_EQ(dac_palette(), dac);
    EXPECT_EQ(far_heap_block_count(), 1u);
}

// A page whose column 0 is the marker 250 and whose other pixels are the row
// number + 1, so each row's start shows on the screen.
void row_marked_page() {
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x) frame_buffer[y * GFX_PAGE_WIDTH + x] = static_cast<uint8_t>(x == 0 ? 250 : y + 1);
}

TEST_F(Transitions, WavePageRowStarts) {
    row_marked_page();
    const auto before_page = page();
    struct Start {
        int a, row;
        uint16_t offset;
    };
    const std::vector<Start> starts = {
        {20, 0, 0},     {20, 1, 317},  // degree 189: shift -3
        {30, 0, 65507},                 // -29.7 toward zero: -29, in the hidden part
        {30, 1, 290},                   // -29.7 down: -30
        {79, 1, 320},                   // starts at degree 351; row 1 uses degree 0
        {79, 0, 65523},                 // -17 x 79 / 100 = -13
        {80, 0, 0},    {80, 1, 332},    // past 79: degree 720 taken as 0
        {-1, 0, 0},    {-1, 1, 320},    // degree -9 taken as 351
    };
    for (const Start& s : starts) {
        fill_window(0);
        wave_page(static_cast<int16_t>(s.a));
        const uint8_t* v = video_memory();
        EXPECT_EQ(v[s.offset], 250) << "a " << s.a << " row " << s.row;
        EXPECT_EQ(v[static_cast<uint16_t>(s.offset + 1)], s.row + 1) << "a " << s.a << " row " << s.row;
        EXPECT_EQ(page(), before_page);
    }
    // Row 0 of wave 30 spills its first 29 pixels into the hidden bytes and
    // goes on at offset 0.
    fill_window(0);
    wave_page(30);
    EXPECT_EQ(video_memory()[65535], 1);
    EXPECT_EQ(video_memory()[0], 1);
    EXPECT_EQ(video_memory()[289], 1);

    fill_window(0);
    wave_page(0);
    EXPECT_EQ(screen(), page());
    // No wait: one frame is drawn without the clock moving.
    const uint64_t t = now_ns();
    for (int a = 0; a < 80; ++a) wave_page(static_cast<int16_t>(a));
    EXPECT_EQ(now_ns(), t);
}

TEST_F(Transitions, CrossFadeOfEqualPalettesTakesOneInvisibleStep) {
    Palette from, to;
    for (unsigned e = 0; e < 256; ++e)
        from[3 * e] = to[3 * e] = 10, from[3 * e + 1] = to[3 * e + 1] = 20, from[3 * e + 2] = to[3 * e + 2] = 30;
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) video_memory()[i] = static_cast<uint8_t>(i % 16);
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) frame_buffer[i] = static_cast<uint8_t>((i / 7) % 16);
    set_palette(from);
    const auto look = screen_rgb();
    record_display(true);
    ASSERT_EQ(cross_fade16(from, to), 1);
    record_display(false);
    EXPECT_EQ(sent_palettes().size(), 2u);  // the expanded from, then one step
    for (const Frame& f : recorded_frames()) ASSERT_EQ(to_rgb(f.pixels.data(), f.dac), look);
    EXPECT_EQ(screen_rgb(), look);
}

TEST_F(Transitions, CrossFadeTakesTheLargestDistanceInSteps) {
    Palette from, to;
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) from[i] = to[i] = static_cast<uint8_t>(5 + i % 3);
    to[0] = static_cast<uint8_t>(from[0] + 40);  // one byte of the expanded palettes differs
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) video_memory()[i] = static_cast<uint8_t>(i % 16);
    pattern_page();
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) frame_buffer[i] %= 16;
    const auto new_page = page();
    const auto old_screen = screen();
    record_display(true);
    ASSERT_EQ(cross_fade16(from, to), 1);
    record_display(false);
    const auto sent = sent_palettes();
    ASSERT_EQ(sent.size(), 41u);
    EXPECT_EQ(sent[1].bytes[0], from[0] - 39);
    EXPECT_EQ(0, std::memcmp(from, to, PALETTE_SIZE));
    EXPECT_EQ(to[0], 45);
    EXPECT_EQ(page(), new_page);
    const auto end = screen();
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) ASSERT_EQ(end[i], static_cast<uint8_t>(new_page[i] * 16 + old_screen[i])) << i;
    EXPECT_EQ(0, std::memcmp(dac_palette().data(), to, PALETTE_SIZE));
}

TEST_F(Transitions, CrossFadeShowsTheNewPictureInItsColours) {
    Palette from, to;
    for (unsigned e = 0; e < 256; ++e)
        for (unsigned c = 0; c < 3; ++c) {
            from[3 * e + c] = static_cast<uint8_t>((e * 4 + c * 9) % 64);
            to[3 * e + c] = static_cast<uint8_t>((e * 11 + c * 5 + 3) % 64);
        }
    Palette to_given;
    std::memcpy(to_given, to, PALETTE_SIZE);
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) video_memory()[i] = static_cast<uint8_t>((i / 320) % 16);
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) frame_buffer[i] = static_cast<uint8_t>((i % 320) % 16);
    set_palette(from);
    ASSERT_EQ(cross_fade16(from, to), 1);
    // Expanded: from repeats its first 16 entries; to holds entry k in 16k..16k+15.
    for (unsigned e = 0; e < 256; ++e)
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned k = e / 16;
            ASSERT_EQ(to[3 * e + c], k == 0 ? to_given[3 * e + c] : to_given[3 * k + c]) << e;
        }
    // Every pixel with a new colour of 1-15 looks as that colour of to.
    const auto rgb = screen_rgb();
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) {
        const unsigned k = frame_buffer[i];
        const unsigned shown = k == 0 ? video_memory()[i] % 16 : k;
        for (unsigned c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * i + c], dac_to_8bit(to_given[3 * shown + c])) << i;
    }
}

}  // namespace
