// The table of whole-screen transitions: every row keeps the one contract.
#include <set>
#include <string>

#include "media/fx/fade.h"
#include "media/fx/transition.h"
#include "tests/fx/fx_fixture.h"

using namespace zl::platform;
using namespace zl::test;

namespace {

using TransitionTable = FxTest;

// An old picture on the screen and a new one (colours 1-200, 255 unused) in
// the page, one shown and one meant for palettes of their own.
struct Scene {
    Palette old_palette{};
    Palette palette{};
    std::vector<uint8_t> old_screen;
    std::vector<uint8_t> new_page;
};

// Puts both pictures in place and returns copies to compare with after a run. The order matters:
// the old picture goes through the page to the screen and is copied from there before the new one
// overwrites the page. The DAC is left with the old palette; the new one is not sent. Each row
// needs a fresh call, since a run changes the screen.
Scene set_scene() {
    Scene s;
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) {
        s.old_palette[i] = static_cast<uint8_t>(i % 64);
        // The two palettes add up to 63 at every byte, an odd sum, so they differ everywhere and
        // one cannot pass for the other.
        s.palette[i] = static_cast<uint8_t>(63 - i % 64);
    }
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) frame_buffer[i] = static_cast<uint8_t>(1 + (i * 7) % 97);
    show_page(0, 1);
    set_palette(s.old_palette);
    s.old_screen = {video_memory(), video_memory() + GFX_PAGE_SIZE};
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
        for (int x = 0; x < GFX_PAGE_WIDTH; ++x) frame_buffer[y * GFX_PAGE_WIDTH + x] = static_cast<uint8_t>(1 + (x + 3 * y) % 200);
    s.new_page = {frame_buffer, frame_buffer + GFX_PAGE_SIZE};
    return s;
}

TEST_F(TransitionTable, EveryRowBringsThePageOnAndKeepsIt) {
    ASSERT_GE(fx_transition_count, 1u);
    std::set<std::string> names;
    for (unsigned i = 0; i < fx_transition_count; ++i) {
        const FxTransition& t = fx_transitions[i];
        SCOPED_TRACE(t.name);
        ASSERT_NE(t.run, nullptr);
        EXPECT_FALSE(std::string(t.name).empty());
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(t.name).second) << "two rows of one name";

        const Scene s = set_scene();
        const FxScene scene{s.old_palette, s.palette, 255};
        EXPECT_EQ(t.run(&scene), 1);
        EXPECT_EQ(page(), s.new_page);
        EXPECT_EQ(screen(), s.new_page);
        EXPECT_EQ(far_heap_block_count(), 1u);  // the frame buffer alone
    }
}

TEST_F(TransitionTable, ARowThatCannotRunChangesNothingAndRowZeroAlwaysRuns) {
    for (unsigned i = 0; i < fx_transition_count; ++i) {
        SCOPED_TRACE(fx_transitions[i].name);
        const Scene s = set_scene();
        Palette dac_before{};
        get_palette(dac_before);
        const FxScene scene{s.old_palette, s.palette, -1};  // every colour in use
        // Without a spare colour a row may still run or may refuse with 0; a refusal must leave
        // the screen and the DAC as they were.
        if (fx_transitions[i].run(&scene)) {
            EXPECT_EQ(screen(), s.new_page);
        } else {
            // Row 0 is the one that must work when others refuse, so it may depend neither on a
            // spare colour nor, as the second loop checks, on getting a buffer.
            EXPECT_NE(i, 0u);
            EXPECT_EQ(screen(), s.old_screen);
            Palette dac{};
            get_palette(dac);
            EXPECT_EQ(std::memcmp(dac, dac_before, PALETTE_SIZE), 0);
        }
        EXPECT_EQ(page(), s.new_page);
    }
    // Short of buffers, likewise.
    for (unsigned i = 0; i < fx_transition_count; ++i) {
        SCOPED_TRACE(fx_transitions[i].name);
        const Scene s = set_scene();
        const FxScene scene{s.old_palette, s.palette, 255};
        // Makes allocations fail from the first one on. The result is kept in ran so that normal
        // allocation is back before the checks and the next set_scene.
        far_heap_fail_after(0);
        const int ran = fx_transitions[i].run(&scene);
        far_heap_fail_after(-1);
        EXPECT_EQ(screen(), ran ? s.new_page : s.old_screen);
        EXPECT_EQ(page(), s.new_page);
        if (i == 0) {
            EXPECT_EQ(ran, 1);
        }
    }
}

TEST_F(TransitionTable, FadeGoesOutUnderTheOldPaletteAndInUnderTheNew) {
    const Scene s = set_scene();
    const FxScene scene{s.old_palette, s.palette, 255};
    // Recording starts after set_scene, whose own set_palette would otherwise be the first palette
    // sent.
    record_display(true);
    ASSERT_EQ(fx_transitions[0].run(&scene), 1);
    record_display(false);
    const auto sent = sent_palettes();
    ASSERT_GE(sent.size(), 2u * FADE_STEPS);
    // The first step out is one below the old palette; the last step in is the new one.
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) {
        // Not strictly below, because a byte that is 0 in the old palette, such as byte 64, cannot
        // go lower.
        ASSERT_LE(sent.front().bytes[i], s.old_palette[i]) << i;
        ASSERT_EQ(sent.back().bytes[i], s.palette[i]) << i;
    }
    Palette dac{};
    get_palette(dac);
    EXPECT_EQ(std::memcmp(dac, s.palette, PALETTE_SIZE), 0);
}

}  // namespace
