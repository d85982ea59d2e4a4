// pcx_load into the frame buffer: put_pixel as the sink stores what a sink
// of its own calling put_pixel for each pixel stores, wherever the picture
// lies and whatever the clip window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/gfx/gfx.h"
#include "media/pcx/pcx.h"
#include "platform/machine.h"
#include "tests/pcx/pictures.h"
#include "tests/support/test_support.h"

using namespace zl::test;

namespace {

// Loads each picture three times at each placing and compares the resulting pages. The first load
// goes through each_pixel, which counts its calls and forwards them to put_pixel; its page is the
// expected one. The second and third hand put_pixel itself to the path and memory loaders, which
// must leave the same page. The fixture resets the machine and starts graphics before a test, and
// shuts both down after it.
size_t calls = 0;
void each_pixel(int16_t x, int16_t y, uint8_t colour) {
    ++calls;
    put_pixel(x, y, colour);
}

class PcxPage : public ::testing::Test {
protected:
    void SetUp() override {
        zl::platform::reset_machine();
        ASSERT_EQ(gfx_init(), 1);
    }
    void TearDown() override {
        gfx_shutdown();
        zl::platform::far_heap_reset();
    }
    std::vector<uint8_t> page() const { return {frame_buffer, frame_buffer + GFX_PAGE_SIZE}; }
    TempDir dir;
};

TEST_F(PcxPage, PutPixelAsTheSinkStoresWhatACallPerPixelStores) {
    std::vector<std::pair<std::string, Bytes>> files;
    PcxFields f;
    f.xmax = 4;
    f.ymax = 2;
    f.bytes_per_line = 5;
    // Width 5, 3 rows: a run of 7 passes the end of row 0, row 1 is five single bytes, and row 2
    // is an empty run followed by 5 pixels of 0xD0.
    files.push_back({"runs past the row end", make_pcx(f, {0xC7, 0x11, 1, 2, 3, 4, 5, 0xC0, 0x99, 0xC5, 0xD0})});
    f.xmax = 2;
    f.bytes_per_line = 6;
    // Still 3 rows, now 6 positions long with 3 pixels kept, so half of each row is padding.
    files.push_back({"padded", make_pcx(f, {0xC6, 0x21, 1, 2, 3, 0xC3, 0, 0xC2, 7, 0xC4, 0xE0})});
    f.xmax = 399;  // wider than the page, cut short
    f.ymax = 210;
    f.bytes_per_line = 400;
    files.push_back({"cut short", make_pcx(f, {1, 2, 0xC9, 3}, {}, false)});
    if (have_tool(PcxTool::netpbm)) {
        ASSERT_TRUE(tool_write_pcx(PcxTool::netpbm, make_picture(320, 200), dir / "page.pcx"));
        files.push_back({"netpbm 320 x 200", read_file(dir / "page.pcx")});
    }
    struct Placing {
        int16_t x, y;
        int16_t clip[4];
    };
    const std::vector<Placing> placings = {
        {0, 0, {0, 0, 319, 199}},     {-3, -2, {0, 0, 319, 199}},   {317, 198, {0, 0, 319, 199}},
        {10, 20, {12, 21, 100, 22}},  {-32768, 5, {0, 0, 319, 199}}, {32700, 0, {0, 0, 319, 199}},
    };
    for (const auto& [what, bytes] : files) {
        const auto file = dir / "p.pcx";
        write_file(file, bytes);
        for (const Placing& p : placings) {
            SCOPED_TRACE(what + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
            // The window covers the whole page before the clear and takes the placing's values
            // only afterwards, so the page at the start cannot depend on the window used before.
            set_clip(0, 0, 319, 199);
            clear_page(7);
            set_clip(p.clip[0], p.clip[1], p.clip[2], p.clip[3]);
            calls = 0;
            ASSERT_EQ(pcx_load(file.string().c_str(), p.x, p.y, each_pixel), 1);
            // Without a call the expected page would be just the cleared one, and the comparisons
            // would prove nothing.
            EXPECT_GT(calls, 0u);
            const auto expected = page();
            set_clip(0, 0, 319, 199);
            clear_page(7);
            set_clip(p.clip[0], p.clip[1], p.clip[2], p.clip[3]);
            ASSERT_EQ(pcx_load(file.string().c_str(), p.x, p.y, put_pixel), 1);
            ASSERT_TRUE(page() == expected);
            set_clip(0, 0, 319, 199);
            clear_page(7);
            set_clip(p.clip[0], p.clip[1], p.clip[2], p.clip[3]);
            ASSERT_EQ(pcx_load_memory(bytes.data(), bytes.size(), p.x, p.y, put_pixel), 1);
            ASSERT_TRUE(page() == expected);
        }
    }
}

}  // namespace
