// The PCX codec against hand-made files and against netpbm and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/pcx/pcx.h"
#include "tests/pcx/netpbm.h"
#include "tests/pcx/pictures.h"
#include "tests/support/test_support.h"

using namespace zl::test;

namespace {

// Drives the PCX loaders, checker, decoder and saver, and compares their results with bytes worked
// out by hand, with what netpbm and ImageMagick read and write, and with slow models of the format
// kept here. The plain callbacks take no context, so they talk to the tests through globals:
// delivered, by_rows, row_calls and source. These keep their contents from one call to the next
// and have to be cleared or set before a call that uses them. Pixel lists are compared element by
// element, so the order of delivery counts as well as position and colour.
struct Delivered {
    int16_t x, y;
    uint8_t colour;
    bool operator==(const Delivered&) const = default;
};
// record_pixel appends and does not clear. load_indices clears the list itself and leaves it
// filled, so its callers can still check how many pixels arrived.
std::vector<Delivered> delivered;
void record_pixel(int16_t x, int16_t y, uint8_t colour) { delivered.push_back({x, y, colour}); }

// The picture as a page of indices, from what the sink received.
std::vector<uint8_t> load_indices(const std::string& path, uint32_t w, uint32_t h) {
    delivered.clear();
    // EXPECT and not ASSERT, since a failing ASSERT returns without a value and cannot stand in a
    // function that returns a page.
    EXPECT_EQ(pcx_load(path.c_str(), 0, 0, record_pixel), 1);
    std::vector<uint8_t> page(static_cast<size_t>(w) * h, 0);
    // A run may be delivered past its row's end. Without the test on x, pixel (4, 0) of a picture
    // 3 wide would land at index 4, which is (1, 1).
    for (const Delivered& d : delivered)
        if (d.x >= 0 && d.y >= 0 && static_cast<uint32_t>(d.x) < w && static_cast<uint32_t>(d.y) < h)
            page[static_cast<size_t>(d.y) * w + static_cast<size_t>(d.x)] = d.colour;
    return page;
}

// The page seen through the file's own 8-bit palette.
std::vector<uint8_t> through(const std::vector<uint8_t>& indices, const Bytes& palette) {
    std::vector<uint8_t> rgb;
    // Colour i takes bytes 3i to 3i + 2, so colour 255 reads up to byte 767 and the palette must
    // hold 768 bytes.
    for (uint8_t i : indices)
        for (int c = 0; c < 3; ++c) rgb.push_back(palette[i * 3u + static_cast<unsigned>(c)]);
    return rgb;
}

struct Size {
    uint32_t w, h;
};
// 1 and 317 are odd widths, whose rows other writers pad to an even length; 200 x 320 has more
// rows than columns, which shows up swapped sides.
const std::vector<Size> tool_sizes = {{320, 200}, {1, 1}, {317, 199}, {200, 320}};

// GoogleTest builds a new fixture object for each test, so no test gets the dir object of another.
class PcxTest : public ::testing::Test {
protected:
    // Returned by value: a c_str() taken straight from the call is valid only to the end of the
    // full expression it stands in.
    std::string path(const std::string& name) const { return (dir / name).string(); }
    TempDir dir;
};

// Each tool writes the pictures, and each tool present reads every file back. The tools give RGB
// and not indices, so our indices are first put through the file's own palette.
TEST_F(PcxTest, DecodesPicturesOfOtherWritersAsTheyDo) {
    ZL_POSIX_ONLY("netpbm and ImageMagick");
    for (PcxTool writer : {PcxTool::netpbm, PcxTool::imagemagick}) {
        if (!have_tool(writer)) {
            // A missing writer fails the test, but the loop goes on, so the other writer's files
            // are still checked. A missing reader further down is passed over without a failure.
            ADD_FAILURE() << tool_name(writer) << " missing; skipped";
            continue;
        }
        for (const Size s : tool_sizes) {
            SCOPED_TRACE(std::string(tool_name(writer)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            const auto file = dir / "picture.pcx";
            ASSERT_TRUE(tool_write_pcx(writer, make_picture(s.w, s.h), file));
            PcxInfo info{};
            ASSERT_EQ(pcx_check(file.string().c_str(), &info), PCX_OK);
            int16_t w = 0, h = 0;
            ASSERT_EQ(pcx_read_size(file.string().c_str(), &w, &h), 1);
            ASSERT_EQ(w, static_cast<int16_t>(s.w));
            ASSERT_EQ(h, static_cast<int16_t>(s.h));

            const std::vector<uint8_t> indices = load_indices(file.string(), s.w, s.h);
            // Since load_indices drops what lies outside the picture, this count is what shows
            // stray pixels, such as pad bytes or the rest of a run past the row's end.
            EXPECT_EQ(delivered.size(), static_cast<size_t>(s.w) * s.h) << "one call per pixel";
            const Bytes file_palette = pcx_file_palette(file);
            for (PcxTool reader : {PcxTool::netpbm, PcxTool::imagemagick}) {
                if (!have_tool(reader)) continue;
                const auto theirs = tool_read_pcx(reader, file);
                ASSERT_TRUE(theirs.has_value()) << tool_name(reader);
                // through gives three bytes a pixel, so a grey result with one sample each could
                // not be compared with it.
                ASSERT_EQ(theirs->channels, 3u);
                EXPECT_EQ(through(indices, file_palette), theirs->samples) << "read by " << tool_name(reader);
            }
            uint8_t palette[PALETTE_SIZE];
            ASSERT_EQ(pcx_read_palette(file.string().c_str(), palette), 1);
            // The file holds 8-bit components and the reader returns 6-bit ones: 255 becomes 63,
            // and 128 becomes 32.
            for (size_t i = 0; i < PALETTE_SIZE; ++i) ASSERT_EQ(palette[i], file_palette[i] >> 2) << i;
        }
    }
}

// The index in the list fixes the position: number 321 has to be x 1, y 1. The second load then
// has to give the same colours in the same order, each moved by the origin.
TEST_F(PcxTest, DeliversRowByRowLeftToRightFromTheOrigin) {
    ZL_POSIX_ONLY("netpbm");
    ASSERT_TRUE(have_tool(PcxTool::netpbm)) << "netpbm is installed by tools/packages.sh";
    const auto file = dir / "full.pcx";
    ASSERT_TRUE(tool_write_pcx(PcxTool::netpbm, make_picture(320, 200), file));
    delivered.clear();
    ASSERT_EQ(pcx_load(file.string().c_str(), 0, 0, record_pixel), 1);
    ASSERT_EQ(delivered.size(), 64000u);
    for (size_t i = 0; i < delivered.size(); ++i) {
        ASSERT_EQ(delivered[i].x, static_cast<int16_t>(i % 320)) << i;
        ASSERT_EQ(delivered[i].y, static_cast<int16_t>(i / 320)) << i;
    }
    // A copy, because the next load reuses the global list.
    const auto at_origin = delivered;
    delivered.clear();
    ASSERT_EQ(pcx_load(file.string().c_str(), 10, 20, record_pixel), 1);
    ASSERT_EQ(delivered.size(), at_origin.size());
    for (size_t i = 0; i < delivered.size(); ++i) {
        ASSERT_EQ(delivered[i].x, at_origin[i].x + 10);
        ASSERT_EQ(delivered[i].y, at_origin[i].y + 20);
        ASSERT_EQ(delivered[i].colour, at_origin[i].colour);
    }
}

// The empty run still takes up its colour byte 0x55. If that byte were left in place, it would
// come out as a pixel.
TEST_F(PcxTest, EmptyRunsDeliverNothingAndLongRunsStayOnTheirRow) {
    PcxFields f;
    f.xmax = 2;
    f.ymax = 1;
    f.bytes_per_line = 3;
    // Row 0: an empty run, 7, then a run of 4 that passes the row end.
    // Row 1: starts afresh with the next byte.
    write_file(path("runs.pcx"), make_pcx(f, {0xC0, 0x55, 0x07, 0xC4, 0x09, 0x01, 0x02, 0x03}));
    delivered.clear();
    ASSERT_EQ(pcx_load(path("runs.pcx").c_str(), 0, 0, record_pixel), 1);
    // The rows are not padded, so the run of 4 starting at x 1 is delivered whole, with x 3 and 4
    // outside the picture. Its surplus does not count towards row 1, which starts at x 0.
    const std::vector<Delivered> expected = {{0, 0, 7}, {1, 0, 9}, {2, 0, 9}, {3, 0, 9}, {4, 0, 9},
                                             {0, 1, 1}, {1, 1, 2}, {2, 1, 3}};
    EXPECT_EQ(delivered, expected);
}

TEST_F(PcxTest, PaddedRowsDropTheirPadBytes) {
    // Odd widths padded to an even bytes-per-line, as other writers do; a
    // file whose rows are the width long decodes as before.
    struct Case {
        const char* what;
        uint16_t width, bytes_per_line;
        Bytes code;
        std::vector<uint8_t> page;  // 2 rows
    };
    // In the second case 0xC4 8 fills all 4 positions of row 0 and the last one is dropped. Row 1
    // is 9, 9, 10, 10, and its second 10 is the pad.
    const std::vector<Case> cases = {
        {"pad byte after each row", 3, 4, {1, 2, 3, 0, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
        {"pad inside a run", 3, 4, {0xC4, 8, 0xC2, 9, 0xC2, 0x0A}, {8, 8, 8, 9, 9, 10}},
        {"unpadded", 3, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    Bytes palette(768);
    // Colour c starts with the byte 33c modulo 256. As 33 is odd, that differs for all 256
    // colours, so a wrong index changes the RGB result.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxFields f;
        f.xmax = static_cast<uint16_t>(c.width - 1);
        f.ymax = 1;
        f.bytes_per_line = c.bytes_per_line;
        const auto file = dir / "padded.pcx";
        write_file(file, make_pcx(f, c.code, palette));
        EXPECT_EQ(pcx_check(file.string().c_str(), nullptr), PCX_OK);
        const auto page = load_indices(file.string(), c.width, 2);
        EXPECT_EQ(page, c.page);
        // load_indices would hide a pixel at x 3, so the page alone cannot show that a pad byte
        // was delivered.
        EXPECT_EQ(delivered.size(), c.page.size()) << "pad bytes reach no sink";
        if (have_tool(PcxTool::netpbm)) {
            const auto theirs = tool_read_pcx(PcxTool::netpbm, file);
            ASSERT_TRUE(theirs.has_value());
            EXPECT_EQ(through(page, palette), theirs->samples) << "as pcxtoppm reads it";
        }
    }
}

// A 255 read past the end is itself a run code, 0xFF, for 63 pixels, and the colour byte after it
// is 255 again. That is why the missing code comes out in runs.
TEST_F(PcxTest, PastTheEndEveryByteIsColour255) {
    PcxFields f;
    f.xmax = 69;
    f.ymax = 1;
    f.bytes_per_line = 70;
    Bytes file = make_pcx(f, {1, 2}, {}, false);  // no palette either
    write_file(path("cut.pcx"), file);
    // The check reports the cut, while the load below still returns 1: loading fills up with 255
    // and does not treat a short file as a failure.
    EXPECT_EQ(pcx_check(path("cut.pcx").c_str(), nullptr), PCX_CUT_SHORT);
    delivered.clear();
    ASSERT_EQ(pcx_load(path("cut.pcx").c_str(), 0, 0, record_pixel), 1);
    // 1, 2, then runs of 63 x 255 delivered whole: 2 + 63 + 63 on row 0
    // (the second passes the end), 63 + 63 on row 1.
    ASSERT_EQ(delivered.size(), 2u + 126u + 126u);
    EXPECT_EQ(delivered[0].colour, 1);
    EXPECT_EQ(delivered[1].colour, 2);
    for (size_t i = 2; i < delivered.size(); ++i) ASSERT_EQ(delivered[i].colour, 255);
    // Row 0 got 2 + 63 + 63 = 128 pixels, numbers 0 to 127. Its last x is therefore 127 although
    // the picture is 70 wide, and number 128 opens row 1.
    EXPECT_EQ(delivered[127].x, 127);
    EXPECT_EQ(delivered[128].x, 0);
    EXPECT_EQ(delivered[128].y, 1);
}

// Pieces from a row sink are taken apart into single pixels here, so they can be compared directly
// with the list from a pixel sink.
std::vector<Delivered> by_rows;
size_t row_calls = 0;
// The checks on each piece do not stop the recording, so a piece of bad length still shows up in
// the comparison that follows.
void record_row(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count) {
    ++row_calls;
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 4096);
    // Widened to 32 bits so that the sum cannot wrap before it is compared. A piece at x 32700 may
    // hold 68 pixels, the last at 32767.
    EXPECT_LE(int32_t{x} + count - 1, 32767) << "a piece passes the coordinate range";
    for (uint16_t j = 0; j < count; ++j) by_rows.push_back({static_cast<int16_t>(x + j), y, pixels[j]});
}

// Both sinks get the same file at the same origin. The files cover runs past the row's end,
// padding, missing code and rows longer than one piece.
TEST_F(PcxTest, RowSinkGetsWhatThePixelSinkGets) {
    std::vector<std::pair<std::string, Bytes>> files;
    PcxFields f;
    f.xmax = 2;
    f.ymax = 1;
    f.bytes_per_line = 3;
    files.push_back({"long runs", make_pcx(f, {0xC0, 0x55, 0x07, 0xC4, 0x09, 0x01, 0x02, 0x03})});
    f.bytes_per_line = 4;
    files.push_back({"padded", make_pcx(f, {0xC4, 8, 0xC2, 9, 0xC2, 0x0A})});
    f.xmax = 69;
    f.bytes_per_line = 70;
    files.push_back({"cut short", make_pcx(f, {1, 2}, {}, false)});
    f.xmax = 4999;  // rows longer than one piece
    f.ymax = 2;
    f.bytes_per_line = 5000;
    Bytes wide;
    // Values stay below 150, under the 192 where run codes begin, so each byte is one pixel and a
    // row takes 5000 bytes of code.
    for (int i = 0; i < 3 * 5000; ++i) wide.push_back(static_cast<uint8_t>(i % 150));
    files.push_back({"wide", make_pcx(f, wide)});
    if (have_tool(PcxTool::netpbm)) {
        ASSERT_TRUE(tool_write_pcx(PcxTool::netpbm, make_picture(317, 199), dir / "tool.pcx"));
        files.push_back({"netpbm 317 x 199", read_file(dir / "tool.pcx")});
    }
    struct Origin {
        int16_t x, y;
    };
    for (const auto& [what, bytes] : files) {
        write_file(path("r.pcx"), bytes);
        // From x 32700 only 68 columns remain up to 32767, so rows of 70 or 5000 pixels cross the
        // end of the coordinate range and have to be split there. The negative origins start left
        // of and above the page.
        for (const Origin o : {Origin{0, 0}, {-40, 7}, {32700, 32766}, {-32768, -5}}) {
            SCOPED_TRACE(what + " at " + std::to_string(o.x) + "," + std::to_string(o.y));
            delivered.clear();
            by_rows.clear();
            row_calls = 0;
            ASSERT_EQ(pcx_load(path("r.pcx").c_str(), o.x, o.y, record_pixel), 1);
            ASSERT_EQ(pcx_load_rows(path("r.pcx").c_str(), o.x, o.y, record_row), 1);
            EXPECT_EQ(by_rows, delivered);
            // The 8 leaves room for tiny pictures: 8 pixels may take up to 11 calls, while 15000
            // pixels must take fewer than 7508.
            EXPECT_LT(row_calls, delivered.size() / 2 + 8) << "pixels come several to a call";
        }
    }
    EXPECT_EQ(pcx_load_rows(path("missing.pcx").c_str(), 0, 0, record_row), 0);
}

// A rectangle with both corners included and its pixels row by row. outside counts requests beyond
// it, which the tests expect to stay at 0.
struct Source {
    int16_t x1, y1, x2, y2;
    std::vector<uint8_t> pixels;
    int outside = 0;
};
Source source;
uint8_t source_pixel(int16_t x, int16_t y) {
    // A request outside is counted and answered with 0, so a saver that asks too far fails the
    // test's check and does not index past the vector.
    if (x < source.x1 || x > source.x2 || y < source.y1 || y > source.y2) {
        ++source.outside;
        return 0;
    }
    // Both corners belong to the rectangle, hence the + 1. For columns 3 to 12 and rows from 2 the
    // width is 10, and pixel (4, 3) is at 1 * 10 + 1 = 11.
    const size_t w = static_cast<size_t>(source.x2 - source.x1 + 1);
    return source.pixels[static_cast<size_t>(y - source.y1) * w + static_cast<size_t>(x - source.x1)];
}

// Compares the exact bytes between header and palette. A file could read back correctly and still
// be coded in another way.
TEST_F(PcxTest, SaveCodesRowsAsListed) {
    struct Case {
        const char* what;
        int16_t x1, y1, x2, y2;
        std::vector<uint8_t> pixels;
        Bytes code;
    };
    // Row 0 is a 1 and 63 fours, row 1 is 64 fours. The code must stop the run at the row's end,
    // although the same value goes on, giving 0xFF 4 for row 0 and 0xFF 4, 4 for row 1.
    std::vector<uint8_t> run63(64 * 2, 4);
    run63[0] = 1;
    // A run holds at most 63 pixels, so 64 fives become 0xFF 5 and a single 5. Values from 192 on
    // would read as run codes and need the prefix 0xC1 each time, even when they repeat; 191 can
    // still stand alone.
    const std::vector<Case> cases = {
        {"64 of value 5", 0, 0, 63, 0, std::vector<uint8_t>(64, 5), {0xFF, 0x05, 0x05}},
        {"three of 200", 5, 5, 7, 5, {200, 200, 200}, {0xC1, 0xC8, 0xC1, 0xC8, 0xC1, 0xC8}},
        {"63 ending at x2, then the next row", 10, 0, 73, 1, run63, {0x01, 0xFF, 0x04, 0xFF, 0x04, 0x04}},
        {"single 191 and 192", 0, 0, 1, 0, {191, 192}, {0xBF, 0xC1, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // source_pixel reads this global, so it must be set before the save.
        source = Source{c.x1, c.y1, c.x2, c.y2, c.pixels, 0};
        Palette palette{};
        ASSERT_EQ(pcx_save(path("saved.pcx").c_str(), c.x1, c.y1, c.x2, c.y2, source_pixel, palette), 1);
        EXPECT_EQ(source.outside, 0) << "asked outside the rectangle";
        const Bytes file = read_file(path("saved.pcx"));
        // 128 bytes of header, the code, then one marker byte and 768 palette bytes.
        ASSERT_EQ(file.size(), 128 + c.code.size() + 769);
        EXPECT_EQ(Bytes(file.begin() + 128, file.end() - 769), c.code);
        EXPECT_EQ(file[file.size() - 769], 0x0C);
    }
}

// The plain form serves as the model: for the same rectangle and pixels, both have to write the
// same file byte for byte.
TEST_F(PcxTest, SaveWithAUserSourceWritesWhatThePlainFormWrites) {
    // Two pictures at once, each source told its own by the user pointer.
    Source a{3, 2, 12, 4, std::vector<uint8_t>(30, 7), 0};
    Source b{0, 0, 4, 1, {1, 2, 3, 200, 200, 200, 200, 9, 9, 9}, 0};
    // Without captures the lambda converts to a plain function pointer, and the picture it reads
    // comes only through user.
    const auto pixel = [](void* user, int16_t x, int16_t y) {
        auto* s = static_cast<Source*>(user);
        const size_t w = static_cast<size_t>(s->x2 - s->x1 + 1);
        if (x < s->x1 || x > s->x2 || y < s->y1 || y > s->y2) ++s->outside;
        return s->pixels[static_cast<size_t>(y - s->y1) * w + static_cast<size_t>(x - s->x1)];
    };
    Palette palette{};
    palette[5] = 33;
    for (Source* s : {&a, &b}) {
        std::FILE* f = std::fopen(path("user.pcx").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An EXPECT, so that a failure still reaches the fclose. The file has to be closed before
        // it is read back, or buffered bytes could be absent from it.
        EXPECT_EQ(pcx_save_stream_user(f, s->x1, s->y1, s->x2, s->y2, pixel, s, palette), 1);
        std::fclose(f);
        EXPECT_EQ(s->outside, 0);
        // The plain form has no user pointer, so the same picture is copied to where source_pixel
        // looks.
        source = *s;
        ASSERT_EQ(pcx_save(path("plain.pcx").c_str(), s->x1, s->y1, s->x2, s->y2, source_pixel, palette), 1);
        EXPECT_EQ(read_file(path("user.pcx")), read_file(path("plain.pcx")));
    }
}

// Checks the header byte by byte, then that a 6-bit palette is stored shifted left by two and
// comes back unchanged.
TEST_F(PcxTest, SaveWritesTheHeaderAndTheShiftedPalette) {
    source = Source{0, 0, 2, 1, {1, 2, 3, 4, 5, 6}, 0};
    Palette palette;
    for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(i % 64);
    palette[0] = 63;
    ASSERT_EQ(pcx_save(path("h.pcx").c_str(), 0, 0, 2, 1, source_pixel, palette), 1);
    EXPECT_EQ(palette[0], 63) << "the caller's palette is not changed";
    const Bytes f = read_file(path("h.pcx"));
    // Two bytes, the low one first.
    auto u16 = [&](size_t at) { return f[at] | f[at + 1] << 8; };
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(u16(4), 0);
    EXPECT_EQ(u16(6), 0);
    // The window's corners are inclusive, so a picture of 3 x 2 ends at 2 and 1, while the fields
    // at 12 and 14 hold 3 and 2 themselves.
    EXPECT_EQ(u16(8), 2);
    EXPECT_EQ(u16(10), 1);
    EXPECT_EQ(u16(12), 3);
    EXPECT_EQ(u16(14), 2);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(u16(66), 3);
    EXPECT_EQ(u16(68), 1);
    for (size_t i : {16u, 40u, 63u, 64u, 70u, 72u, 74u, 127u}) EXPECT_EQ(f[i], 0) << i;
    // The first palette byte: 63 << 2 is 252.
    EXPECT_EQ(f[f.size() - 768], 252);
    uint8_t back[PALETTE_SIZE];
    ASSERT_EQ(pcx_read_palette(path("h.pcx").c_str(), back), 1);
    EXPECT_EQ(Bytes(back, back + PALETTE_SIZE), Bytes(palette, palette + PALETTE_SIZE));

    // A file from elsewhere may use all 8 bits. 255 has to come back as 63 and so stay within the
    // 6-bit range.
    Bytes all_255 = f;
    std::fill(all_255.end() - 768, all_255.end(), 255);
    write_file(path("h.pcx"), all_255);
    ASSERT_EQ(pcx_read_palette(path("h.pcx").c_str(), back), 1);
    EXPECT_EQ(back[0], 63);
}

// The other way round from the first test: our writer's files go through the other tools and
// through our own loader.
TEST_F(PcxTest, SavedPicturesReadBackInOtherToolsWithTheirPalette) {
    for (const Size s : tool_sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        // The rectangle starts at (3, 4), so a saver that took its columns or rows from 0 would
        // ask outside it.
        source = Source{3, 4, static_cast<int16_t>(3 + s.w - 1), static_cast<int16_t>(4 + s.h - 1), {}, 0};
        const Picture p = make_picture(s.w, s.h, 256, 3);
        source.pixels.resize(static_cast<size_t>(s.w) * s.h);
        // Folds red and blue into one byte, to get indices that vary over the picture and are not
        // tied to a real palette.
        for (size_t i = 0; i < source.pixels.size(); ++i)
            source.pixels[i] = static_cast<uint8_t>(p.rgb[i * 3] ^ p.rgb[i * 3 + 2]);
        Palette palette;
        for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>((i * 37 + i / 3) % 64);
        const auto file = dir / "ours.pcx";
        ASSERT_EQ(pcx_save(file.string().c_str(), source.x1, source.y1, source.x2, source.y2, source_pixel, palette), 1);
        Bytes eight_bit(PALETTE_SIZE);
        // What the tools should find in the file: the shifted values, with 252 and not 255 for a
        // full 63.
        for (size_t i = 0; i < PALETTE_SIZE; ++i) eight_bit[i] = static_cast<uint8_t>(palette[i] << 2);
        int readers = 0;
        for (PcxTool reader : {PcxTool::netpbm, PcxTool::imagemagick}) {
            if (!have_tool(reader)) continue;
            ++readers;
            const auto theirs = tool_read_pcx(reader, file);
            ASSERT_TRUE(theirs.has_value()) << tool_name(reader);
            EXPECT_EQ(theirs->width, s.w);
            EXPECT_EQ(theirs->height, s.h);
            EXPECT_EQ(through(source.pixels, eight_bit), theirs->samples) << tool_name(reader);
        }
        if (readers == 0) ZL_PEER_MISSING("neither netpbm nor ImageMagick is installed");
        // The load places the picture at the origin it is given, here (0, 0), although it was
        // saved from (3, 4).
        EXPECT_EQ(load_indices(file.string(), s.w, s.h), source.pixels) << "and by ourselves";
    }
}

// Both corners count: 329 - 10 + 1 = 320 and 204 - 5 + 1 = 200. The file has no code, and its row
// length is below the width, yet the size is still given.
TEST_F(PcxTest, SizeComesFromTheWindowAlone) {
    PcxFields f;
    f.xmin = 10;
    f.ymin = 5;
    f.xmax = 329;
    f.ymax = 204;
    f.bytes_per_line = 1;  // nothing but the window counts
    write_file(path("w.pcx"), make_pcx(f, {}));
    int16_t w = 0, h = 0;
    ASSERT_EQ(pcx_read_size(path("w.pcx").c_str(), &w, &h), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
}

// The outputs are filled with known values first, 9 and -7, and looked at only after all the
// failing calls, so a write by one of them would show.
TEST_F(PcxTest, FilesThatCannotBeOpenedOrReadChangeNothing) {
    const std::string missing = path("missing.pcx");
    delivered.clear();
    EXPECT_EQ(pcx_load(missing.c_str(), 0, 0, record_pixel), 0);
    const auto record_into = [](void* user, int16_t x, int16_t y, uint8_t colour) {
        static_cast<std::vector<Delivered>*>(user)->push_back({x, y, colour});
    };
    EXPECT_EQ(pcx_load_user(missing.c_str(), 0, 0, record_into, &delivered), 0);
    EXPECT_TRUE(delivered.empty());
    uint8_t palette[PALETTE_SIZE];
    std::fill(palette, palette + PALETTE_SIZE, 9);
    EXPECT_EQ(pcx_read_palette(missing.c_str(), palette), 0);
    int16_t w = -7, h = -7;
    EXPECT_EQ(pcx_read_size(missing.c_str(), &w, &h), 0);
    source = Source{0, 0, 0, 0, {1}, 0};
    EXPECT_EQ(pcx_save((dir.path() / "no" / "dir.pcx").string().c_str(), 0, 0, 0, 0, source_pixel, palette), 0);
    // On Linux this device opens normally and then refuses every write as if the disk were full,
    // so the failure comes after the open.
    EXPECT_EQ(pcx_save("/dev/full", 0, 0, 0, 0, source_pixel, palette), 0) << "a write error is a failure";

    // 100 bytes end inside the 128-byte header. The file opens, but there is no whole header and
    // no palette to read.
    write_file(path("short.pcx"), Bytes(100, 0x0A));
    EXPECT_EQ(pcx_read_palette(path("short.pcx").c_str(), palette), 0);
    EXPECT_EQ(pcx_read_size(path("short.pcx").c_str(), &w, &h), 0);
    for (uint8_t c : palette) ASSERT_EQ(c, 9);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
}

// As on POSIX, a picture being read may be renamed or removed meanwhile:
// another program (or this one) is never refused for it.
TEST_F(PcxTest, APictureBeingReadCanBeRenamedAndRemovedMeanwhile) {
    uint8_t palette[PALETTE_SIZE] = {};
    source = Source{0, 0, 15, 3, std::vector<uint8_t>(64, 5), 0};
    const std::string file = path("read.pcx");
    ASSERT_EQ(pcx_save(file.c_str(), 0, 0, 15, 3, source_pixel, palette), 1);
    // What the sink needs and what it finds out, handed over by the user pointer, since the lambda
    // captures nothing.
    struct Reading {
        std::filesystem::path at, moved;
        int pixels = 0;
        bool renamed = false, removed = false;
    } reading{file, dir.path() / "moved.pcx"};
    const auto meanwhile = [](void* user, int16_t, int16_t, uint8_t) {
        auto& r = *static_cast<Reading*>(user);
        // Only the first pixel acts, while the load is still going on; later ones are just
        // counted.
        if (r.pixels++ != 0) return;
        std::error_code ec;
        std::filesystem::rename(r.at, r.moved, ec);
        r.renamed = !ec;
        // remove returns false without setting an error when there was nothing to remove, so both
        // are tested.
        r.removed = std::filesystem::remove(r.moved, ec) && !ec;
    };
    EXPECT_EQ(pcx_load_user(file.c_str(), 0, 0, meanwhile, &reading), 1);
    // All 64 pixels must still arrive, although the file has lost its name after the first.
    EXPECT_EQ(reading.pixels, 16 * 4);
    EXPECT_TRUE(reading.renamed);
    EXPECT_TRUE(reading.removed);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// One row of cases for each way a file can be wrong. Each starts again from a good 2 x 2 file and
// has one thing spoilt, so the status can be traced to that.
TEST_F(PcxTest, CheckTellsWhatIsWrongWithAFile) {
    auto fields = [](uint16_t w, uint16_t h) {
        PcxFields f;
        f.xmax = static_cast<uint16_t>(w - 1);
        f.ymax = static_cast<uint16_t>(h - 1);
        f.bytes_per_line = w;
        return f;
    };
    // Row 0 is 1, 2 and row 1 is a run of two threes.
    const Bytes code_2x2 = {1, 2, 0xC2, 3};
    struct Case {
        const char* what;
        Bytes file;
        PcxStatus status;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", make_pcx(fields(2, 2), code_2x2), PCX_OK});
    PcxFields f = fields(2, 2);
    f.bits_per_pixel = 4;
    cases.push_back({"4 bits", make_pcx(f, code_2x2), PCX_NOT_256_COLOURS});
    f = fields(2, 2);
    f.planes = 3;
    cases.push_back({"3 planes", make_pcx(f, code_2x2), PCX_NOT_256_COLOURS});
    f = fields(2, 2);
    f.encoding = 0;
    cases.push_back({"not run-length", make_pcx(f, code_2x2), PCX_NOT_256_COLOURS});
    f = fields(2, 2);
    f.manufacturer = 0x42;
    cases.push_back({"not a PCX", make_pcx(f, code_2x2), PCX_NOT_256_COLOURS});
    f = fields(2, 2);
    // xmax is 1, so the width is 1 - 2 + 1 = 0.
    f.xmin = 2;  // width 0
    cases.push_back({"width 0", make_pcx(f, code_2x2), PCX_BAD_SIZE});
    f = fields(2, 2);
    f.ymin = 5;  // height -2
    cases.push_back({"negative height", make_pcx(f, code_2x2), PCX_BAD_SIZE});
    f = fields(2, 2);
    f.bytes_per_line = 1;
    cases.push_back({"rows shorter than the width", make_pcx(f, code_2x2), PCX_BAD_SIZE});
    // The last run has its count of 2 but no colour byte, so row 1 is not whole.
    cases.push_back({"code cut short", make_pcx(fields(2, 2), {1, 2, 0xC2}, {}, false), PCX_CUT_SHORT});
    Bytes cut_palette = make_pcx(fields(2, 2), code_2x2);
    // One byte less leaves 768 after the code, too few for marker and palette together.
    cut_palette.resize(cut_palette.size() - 1);
    cases.push_back({"palette cut short", cut_palette, PCX_CUT_SHORT});
    // As long as a marker and a palette together, but the byte in the marker's place is 0.
    cases.push_back({"no marker", make_pcx(fields(2, 2), code_2x2, Bytes(769, 0), false), PCX_CUT_SHORT});
    cases.push_back({"header cut short", Bytes(60, 0x0A), PCX_CUT_SHORT});
    for (const Case& c : cases) {
        write_file(path("c.pcx"), c.file);
        EXPECT_EQ(pcx_check(path("c.pcx").c_str(), nullptr), c.status) << c.what;
    }
    EXPECT_EQ(pcx_check(path("missing.pcx").c_str(), nullptr), PCX_NOT_FOUND);

    PcxInfo info{};
    write_file(path("c.pcx"), make_pcx(fields(2, 2), code_2x2));
    ASSERT_EQ(pcx_check(path("c.pcx").c_str(), &info), PCX_OK);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bytes_per_line, 2);

    if (have_command("convert")) {
        // A 24-bit picture as ImageMagick writes it: three planes.
        write_ppm(dir / "rgb.ppm", 2, 1, {1, 2, 3, 4, 5, 6});
        // The pcx: prefix names the output format for ImageMagick. It stands inside the quotes so
        // that the shell passes prefix and path as one word.
        ASSERT_TRUE(shell("convert " + sh_quote(dir / "rgb.ppm") + " -type TrueColor " + sh_quote("pcx:" + path("rgb.pcx"))));
        EXPECT_EQ(pcx_check(path("rgb.pcx").c_str(), nullptr), PCX_NOT_256_COLOURS);
    }
}


// Files of every kind the tests above use, for the forms that take the
// bytes from memory or from a reader.
std::vector<std::pair<std::string, Bytes>> assorted_files(const TempDir& dir) {
    // Good and broken files together, each with a name for the trace. The tests using them compare
    // one form of a call with another, so no expected result is listed here.
    std::vector<std::pair<std::string, Bytes>> files;
    auto fields = [](uint16_t w, uint16_t h, uint16_t bytes_per_line) {
        PcxFields f;
        f.xmax = static_cast<uint16_t>(w - 1);
        f.ymax = static_cast<uint16_t>(h - 1);
        f.bytes_per_line = bytes_per_line;
        return f;
    };
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
    files.push_back({"whole 2 x 2", make_pcx(fields(2, 2, 2), {1, 2, 0xC2, 3}, palette)});
    files.push_back({"long runs", make_pcx(fields(3, 2, 3), {0xC0, 0x55, 0x07, 0xC4, 0x09, 0x01, 0x02, 0x03})});
    files.push_back({"padded", make_pcx(fields(3, 2, 4), {0xC4, 8, 0xC2, 9, 0xC2, 0x0A}, palette)});
    files.push_back({"code cut short", make_pcx(fields(70, 2, 70), {1, 2}, {}, false)});
    Bytes cut_palette = make_pcx(fields(2, 2, 2), {1, 2, 0xC2, 3});
    cut_palette.resize(cut_palette.size() - 1);
    files.push_back({"palette cut short", cut_palette});
    files.push_back({"no marker", make_pcx(fields(2, 2, 2), {1, 2, 0xC2, 3}, Bytes(769, 0), false)});
    // 5000 threes follow the code. The byte 769 before the end is then also a 3 and no marker.
    files.push_back({"junk after the palette", make_pcx(fields(2, 2, 2), {1, 2, 0xC2, 3}, Bytes(5000, 3), false)});
    files.push_back({"rows shorter than the width", make_pcx(fields(2, 2, 1), {1, 2, 3, 4})});
    files.push_back({"header cut short", Bytes(60, 0x0A)});
    // No bytes at all; data() of an empty vector may be a null pointer.
    files.push_back({"empty", {}});
    Bytes wide;
    for (int i = 0; i < 3 * 5000; ++i) wide.push_back(static_cast<uint8_t>(i % 150));
    files.push_back({"wide", make_pcx(fields(5000, 3, 5000), wide, palette)});
    for (PcxTool tool : {PcxTool::netpbm, PcxTool::imagemagick}) {
        if (!have_tool(tool)) continue;
        const auto file = dir / (std::string(tool_name(tool)) + ".pcx");
        // A tool that is missing or fails just adds no file, so the list can be shorter on some
        // machines.
        if (tool_write_pcx(tool, make_picture(317, 199, 256, 3), file))
            files.push_back({tool_name(tool), read_file(file)});
    }
    return files;
}

// A reader handing out at most `step` bytes a call.
struct Trickle {
    const Bytes* bytes;
    size_t at, step;
};
// Keeps its place in at, so one Trickle serves one read through the file. At the end it returns 0.
size_t trickle(void* user, uint8_t* buffer, size_t size) {
    auto* t = static_cast<Trickle*>(user);
    // The least of what is asked for, what a call may give and what is left. With a step of 1000,
    // a file of 2500 bytes comes as 1000, 1000, 500, then 0.
    const size_t n = std::min({size, t->step, t->bytes->size() - t->at});
    std::copy_n(t->bytes->begin() + static_cast<long>(t->at), n, buffer);
    t->at += n;
    return n;
}

// The path forms are the model, for good files and broken ones. The forms from memory, with and
// without a user pointer, must give the same results and pixels.
TEST_F(PcxTest, MemoryFormsGiveWhatThePathFormsGive) {
    for (const auto& [what, bytes] : assorted_files(dir)) {
        SCOPED_TRACE(what);
        write_file(path("m.pcx"), bytes);
        const std::string file = path("m.pcx");
        PcxInfo from_path{}, from_memory{};
        EXPECT_EQ(pcx_check_memory(bytes.data(), bytes.size(), &from_memory), pcx_check(file.c_str(), &from_path));
        EXPECT_EQ(from_memory.width, from_path.width);
        EXPECT_EQ(from_memory.bytes_per_line, from_path.bytes_per_line);

        delivered.clear();
        // The load succeeds for each of these files, the empty one included, so the pixels of
        // broken files are compared too. The negative y starts the picture above the page.
        ASSERT_EQ(pcx_load(file.c_str(), 5, -3, record_pixel), 1);
        const auto by_path = delivered;
        delivered.clear();
        ASSERT_EQ(pcx_load_memory(bytes.data(), bytes.size(), 5, -3, record_pixel), 1);
        EXPECT_EQ(delivered, by_path);
        by_rows.clear();
        ASSERT_EQ(pcx_load_rows_memory(bytes.data(), bytes.size(), 5, -3, record_row), 1);
        EXPECT_EQ(by_rows, by_path);
        // The forms with the caller's context deliver the same pixels to it.
        const auto record_into = [](void* user, int16_t x, int16_t y, uint8_t colour) {
            static_cast<std::vector<Delivered>*>(user)->push_back({x, y, colour});
        };
        std::vector<Delivered> own;
        ASSERT_EQ(pcx_load_user(file.c_str(), 5, -3, record_into, &own), 1);
        EXPECT_EQ(own, by_path);
        own.clear();
        ASSERT_EQ(pcx_load_memory_user(bytes.data(), bytes.size(), 5, -3, record_into, &own), 1);
        EXPECT_EQ(own, by_path);

        uint8_t p1[PALETTE_SIZE], p2[PALETTE_SIZE];
        // Filled alike, so that after two failed reads the arrays are still equal and no unset
        // memory is compared.
        std::fill(p1, p1 + PALETTE_SIZE, 9);
        std::fill(p2, p2 + PALETTE_SIZE, 9);
        EXPECT_EQ(pcx_read_palette_memory(bytes.data(), bytes.size(), p1), pcx_read_palette(file.c_str(), p2));
        EXPECT_TRUE(std::equal(p1, p1 + PALETTE_SIZE, p2));
        int16_t w1 = -7, h1 = -7, w2 = -7, h2 = -7;
        EXPECT_EQ(pcx_read_size_memory(bytes.data(), bytes.size(), &w1, &h1), pcx_read_size(file.c_str(), &w2, &h2));
        EXPECT_EQ(w1, w2);
        EXPECT_EQ(h1, h2);
    }
}

// pcx_decode has to give in one call what pcx_check, pcx_load and pcx_read_palette give
// separately. Those are called first for the expected values.
TEST_F(PcxTest, DecodeChecksAndDecodesInOnePass) {
    for (const auto& [what, bytes] : assorted_files(dir)) {
        SCOPED_TRACE(what);
        write_file(path("d.pcx"), bytes);
        PcxInfo checked{};
        const PcxStatus expected = pcx_check(path("d.pcx").c_str(), &checked);
        // The picture as pcx_load puts it into its own rectangle.
        std::vector<uint8_t> page;
        // Only a good file gives a page to compare; for the rest the status, the size and the
        // untouched palette are checked.
        if (expected == PCX_OK) page = load_indices(path("d.pcx"), static_cast<uint32_t>(checked.width),
                                                    static_cast<uint32_t>(checked.height));
        uint8_t palette[PALETTE_SIZE];
        const bool has_palette = pcx_read_palette(path("d.pcx").c_str(), palette) == 1;

        // From memory, and from readers that give a byte, 1,000 bytes or
        // everything at a call.
        for (const size_t step : {size_t{0}, size_t{1}, size_t{1000}, SIZE_MAX}) {
            SCOPED_TRACE(step);
            // Larger than the largest picture here, 317 x 199 = 63083 pixels, so a byte remains
            // after it. The filler 0xEE shows whether that byte was written.
            std::vector<uint8_t> pixels(70000, 0xEE);
            uint8_t got_palette[PALETTE_SIZE];
            std::fill(got_palette, got_palette + PALETTE_SIZE, 9);
            PcxInfo info{};
            PcxStatus status;
            // Step 0 stands for the memory form, as a reader with that step would never give a
            // byte.
            if (step == 0) {
                status = pcx_decode_memory(bytes.data(), bytes.size(), &info, got_palette, pixels.data(), pixels.size());
            } else {
                Trickle t{&bytes, 0, step};
                const PcxReader reader{trickle, &t};
                status = pcx_decode(&reader, &info, got_palette, pixels.data(), pixels.size());
                if (status == PCX_OK) {
                    // The marker is found by its distance from the end, so a good result requires
                    // the reader to have been used up, however little it gives at a time.
                    EXPECT_EQ(t.at, bytes.size()) << "read to the end";
                }
            }
            ASSERT_EQ(status, expected);
            EXPECT_EQ(info.width, checked.width);
            EXPECT_EQ(info.height, checked.height);
            if (status != PCX_OK) {
                // On failure the size has still been reported, as checked just above, but the
                // palette must keep its filler.
                for (uint8_t c : got_palette) ASSERT_EQ(c, 9) << "palette untouched";
                continue;
            }
            ASSERT_TRUE(has_palette);
            EXPECT_TRUE(std::equal(palette, palette + PALETTE_SIZE, got_palette));
            ASSERT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + static_cast<long>(page.size())), page);
            EXPECT_EQ(pixels[page.size()], 0xEE) << "nothing stored past the picture";
        }
    }
}

// 321 x 200 is 64200 pixels, 200 more than the buffer takes. The size is still reported, and no
// pixel may be stored.
TEST_F(PcxTest, DecodeRefusesPicturesLargerThanTheBufferBeforeDecoding) {
    PcxFields f;
    f.xmax = 320;  // 321 x 200
    f.ymax = 199;
    f.bytes_per_line = 321;
    // The file has two faults, so getting PCX_TOO_LARGE shows that the size is tested before the
    // code is read.
    const Bytes file = make_pcx(f, {1, 2, 3}, {}, false);  // cut short as well
    std::vector<uint8_t> pixels(64000, 0xEE);
    PcxInfo info{};
    EXPECT_EQ(pcx_decode_memory(file.data(), file.size(), &info, nullptr, pixels.data(), 64000), PCX_TOO_LARGE);
    EXPECT_EQ(info.width, 321);
    EXPECT_EQ(info.height, 200);
    for (uint8_t p : pixels) ASSERT_EQ(p, 0xEE);
    // Exactly as large as the buffer is not too large.
    EXPECT_EQ(pcx_decode_memory(file.data(), file.size(), nullptr, nullptr, pixels.data(), 64200), PCX_CUT_SHORT);
}

}  // namespace

namespace {

// The decoder as the format describes it, a byte at a time: what pcx_load
// delivers, and the picture's rows as pcx_decode stores them.
struct Reference {
    std::vector<Delivered> delivered;
    std::vector<uint8_t> pixels;
    bool whole = true;      // every row's code is in the file
    bool palette = false;   // and the marker and palette after it
};
// Goes through the code once and fills both results. delivered may hold pixels past the row's end,
// while pixels holds exactly w a row.
Reference reference_decode(const Bytes& file, int32_t w, int32_t h, int32_t bytes_per_line) {
    Reference r;
    r.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    size_t at = 128;
    // Reading past the end clears whole and goes on with 255. Two such bytes make a run of 63, so
    // even code made only of empty runs cannot keep a row from ending.
    auto next = [&]() -> uint8_t {
        if (at < file.size()) return file[at++];
        r.whole = false;
        return 255;
    };
    // Decides two things: where a row ends, and whether pixels from x = w on are delivered. With w
    // 3 and rows of 4, a run of 4 gives 3 pixels; with rows of 3 it gives all 4.
    const bool padded = bytes_per_line > w;
    for (int32_t y = 0; y < h; ++y) {
        int32_t x = 0;
        do {
            uint8_t b = next();
            int32_t n = 1;
            // The low six bits are the count and the next byte is the colour. 0xC0 therefore uses
            // two bytes and moves x by nothing.
            if (b >= 0xC0) {
                n = b & 0x3F;
                b = next();
            }
            for (int32_t k = 0; k < n; ++k, ++x) {
                if (!padded || x < w) r.delivered.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), b});
                if (x < w) r.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = b;
            }
        } while (x < (padded ? bytes_per_line : w));
    }
    // There must be 769 bytes after the code, and the marker must stand at that distance from the
    // end, not directly after the code.
    r.palette = r.whole && file.size() - at >= 769 && file[file.size() - 769] == 0x0C;
    return r;
}

// Random files go through the loaders and the decoder and are compared with the reference. The
// seed is fixed, so a failing round comes back with the same file.
TEST_F(PcxTest, RandomCodeDecodesAsTheFormatSays) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        const auto w = static_cast<int32_t>(1 + rng() % (round % 3 == 0 ? 30 : 400));
        const auto h = static_cast<int32_t>(1 + rng() % 6);
        // About a quarter of the rounds draw a pad of 0 to 3 bytes; the others have none.
        const int32_t bytes_per_line = w + static_cast<int32_t>(rng() % 4 == 0 ? rng() % 4 : 0);
        PcxFields f;
        f.xmax = static_cast<uint16_t>(w - 1);
        f.ymax = static_cast<uint16_t>(h - 1);
        f.bytes_per_line = static_cast<uint16_t>(bytes_per_line);
        // Items of every kind: single pixels, runs of 0-63 (long ones passing
        // the row's end), pixels of 192 and above as pairs.
        Bytes code;
        const int kind = round % 4;
        // A run can pass a row's end by at most 62 pixels, and that surplus is lost to the next
        // row. Counting 63 extra for each row therefore covers the worst case.
        for (int32_t left = h * (bytes_per_line + 63); left > 0;) {  // enough for every row
            const uint32_t pick = rng() % 10;
            if (pick < (kind == 0 ? 7u : 3u)) {
                code.push_back(static_cast<uint8_t>(rng() % 192));
                --left;
            } else if (pick < 8) {
                code.push_back(0xC1);
                code.push_back(static_cast<uint8_t>(rng() % 256));
                --left;
            } else {
                // Kind 1 uses only the longest runs. In the other kinds a count of 0 leaves left
                // as it was, and the loop goes on until other items bring it down.
                const uint8_t n = static_cast<uint8_t>(kind == 1 ? 63 : rng() % 64);
                code.push_back(static_cast<uint8_t>(0xC0 + n));
                code.push_back(static_cast<uint8_t>(rng() % 256));
                left -= n;
            }
        }
        Bytes file = make_pcx(f, code, {}, false);
        const Reference whole = reference_decode(file, w, h, bytes_per_line);
        // The code is longer than the rows need, so the bytes after them
        // stand in for the palette: a marker 769 bytes before the end.
        file.push_back(PCX_PALETTE_MARKER);
        file.insert(file.end(), 768, 7);
        // Only a third of the code is kept and the marker and palette go with the rest. The
        // reference is then run again on the file as it now stands.
        if (round % 5 == 4) file.resize(128 + code.size() / 3);  // cut short
        const Reference ref = reference_decode(file, w, h, bytes_per_line);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(w) + " x " + std::to_string(h) +
                     ", bytes per line " + std::to_string(bytes_per_line));

        delivered.clear();
        pcx_load_memory(file.data(), file.size(), 0, 0, record_pixel);
        ASSERT_EQ(delivered, ref.delivered);
        by_rows.clear();
        pcx_load_rows_memory(file.data(), file.size(), 0, 0, record_row);
        ASSERT_EQ(by_rows, ref.delivered);

        std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
        const PcxStatus status = pcx_decode_memory(file.data(), file.size(), nullptr, nullptr, pixels.data(),
                                                   pixels.size());
        // The check and the decoder must agree for each file, good or cut.
        ASSERT_EQ(pcx_check_memory(file.data(), file.size(), nullptr), status);
        if (!ref.palette) {
            ASSERT_EQ(status, PCX_CUT_SHORT);
            continue;
        }
        ASSERT_EQ(status, PCX_OK);
        ASSERT_EQ(pixels, whole.pixels);
    }
}

// A row sink is promised at most 4,096 pixels a call. Runs that reach just
// past a piece's end once made a piece of up to 4,103 (here: singles to
// pixel 4,025, a run of 8 across 4,033, singles, a run of 63 across 4,096).
TEST_F(PcxTest, NoRowPieceIsLongerThan4096Pixels) {
    PcxFields f;
    f.xmax = 4999;
    f.bytes_per_line = 5000;
    // One row of 5000: the run of 8 covers 4025 to 4032, seven singles reach 4039, the run of 63
    // covers 4040 to 4102 and so crosses 4096, and 897 singles fill the rest.
    Bytes code(4025, 0x11);
    code.insert(code.end(), {0xC8, 0x22});
    code.insert(code.end(), 7, 0x11);
    code.insert(code.end(), {0xFF, 0x33});
    code.insert(code.end(), 897, 0x11);
    const Bytes file = make_pcx(f, code);
    const Reference ref = reference_decode(file, 5000, 1, 5000);
    by_rows.clear();
    ASSERT_EQ(pcx_load_rows_memory(file.data(), file.size(), 0, 0, record_row), 1);  // each piece <= 4,096
    EXPECT_EQ(by_rows, ref.delivered);
}

// Rows decoded in pieces: runs that cross a piece's end (4,096 pixels) and
// the row's end, odd and even widths with and without a pad, files cut short
// in a row, and files longer than the reader's buffer, through every form
// that decodes them.
TEST_F(PcxTest, RowsInPiecesDecodeAsTheFormatSays) {
    struct Case {
        const char* what;
        int32_t w, bytes_per_line, h;
        int singles;     // single pixels before each run of 63
        bool cut_short;  // the file ends in the middle row
    };
    // The widths lie around the piece length: one below, equal, one above, and about twice as
    // much. The narrow rows are no longer than about one run of 63.
    const Case cases[] = {
        {"odd, unpadded", 4097, 4097, 3, 0, false},     {"even, unpadded", 4096, 4096, 3, 5, false},
        {"odd, padded", 4095, 4096, 3, 7, false},       {"even, padded", 5000, 5003, 3, 1, false},
        {"runs past the end", 4100, 4100, 2, 13, false}, {"three pieces", 8200, 8200, 4, 2, false},
        {"three pieces, padded", 8199, 8202, 4, 9, false}, {"narrow, odd", 63, 63, 5, 3, false},
        {"narrow, padded", 61, 64, 5, 3, false},        {"cut short", 4097, 4097, 3, 4, true},
        {"cut short, padded", 8199, 8200, 3, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxFields f;
        f.xmax = static_cast<uint16_t>(c.w - 1);
        f.ymax = static_cast<uint16_t>(c.h - 1);
        f.bytes_per_line = static_cast<uint16_t>(c.bytes_per_line);
        // Singles, a run of 63 and a pair of a colour from 192 on, over and
        // over, each row's last item passing its end where it falls so.
        Bytes code;
        // Wraps from 255 to 0. The remainders keep singles below 192 and pairs from 192 on, while
        // the runs take any value.
        uint8_t colour = 0;
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.bytes_per_line;) {
                for (int k = 0; k < c.singles && x < c.bytes_per_line; ++k, ++x)
                    code.push_back(static_cast<uint8_t>(colour++ % 192));
                if (x >= c.bytes_per_line) break;
                code.push_back(0xFF);
                code.push_back(static_cast<uint8_t>(colour++));
                // x may now be past the row's end. The next row starts again at 0, just as the
                // decoder drops the surplus of a run.
                x += 63;
                if (x >= c.bytes_per_line) break;
                code.push_back(0xC1);
                code.push_back(static_cast<uint8_t>(192 + colour++ % 64));
                ++x;
            }
        }
        Bytes file = make_pcx(f, code, Bytes(768, 3));
        // Half of the code remains, so a row in the middle runs out of bytes and the palette is
        // gone.
        if (c.cut_short) file.resize(128 + code.size() / 2);
        const Reference ref = reference_decode(file, c.w, c.h, c.bytes_per_line);
        ASSERT_EQ(ref.palette, !c.cut_short);
        write_file(path("p.pcx"), file);

        delivered.clear();
        ASSERT_EQ(pcx_load(path("p.pcx").c_str(), 0, 0, record_pixel), 1);
        EXPECT_EQ(delivered, ref.delivered) << "pcx_load";
        delivered.clear();
        pcx_load_memory(file.data(), file.size(), 0, 0, record_pixel);
        EXPECT_EQ(delivered, ref.delivered) << "pcx_load_memory";
        by_rows.clear();
        ASSERT_EQ(pcx_load_rows(path("p.pcx").c_str(), 0, 0, record_row), 1);
        EXPECT_EQ(by_rows, ref.delivered) << "pcx_load_rows";
        by_rows.clear();
        pcx_load_rows_memory(file.data(), file.size(), 0, 0, record_row);
        EXPECT_EQ(by_rows, ref.delivered) << "pcx_load_rows_memory";
        // Near the coordinate range's end, pieces are cut there as well.
        std::vector<Delivered> shifted = ref.delivered;
        // The cast wraps: column 2767 lands on 32767 and column 2768 on -32768. The loader has to
        // number its pixels the same way beyond the range.
        for (Delivered& d : shifted) d.x = static_cast<int16_t>(d.x + 30000);
        by_rows.clear();
        pcx_load_rows_memory(file.data(), file.size(), 30000, 0, record_row);
        EXPECT_EQ(by_rows, shifted) << "pcx_load_rows_memory at x 30000";

        std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * static_cast<size_t>(c.h), 0);
        const PcxStatus status =
            pcx_decode_memory(file.data(), file.size(), nullptr, nullptr, pixels.data(), pixels.size());
        EXPECT_EQ(status, c.cut_short ? PCX_CUT_SHORT : PCX_OK);
        // For a cut file only the status is compared, not what the buffer holds.
        if (!c.cut_short) {
            EXPECT_EQ(pixels, ref.pixels) << "pcx_decode_memory";
        }
        std::vector<uint8_t> read(pixels.size(), 0);
        // The file comes 1000 bytes at a time, so a run's count and its colour can arrive in
        // different calls.
        Trickle t{&file, 0, 1000};
        const PcxReader reader{trickle, &t};
        EXPECT_EQ(pcx_decode(&reader, nullptr, nullptr, read.data(), read.size()), status);
        if (!c.cut_short) {
            EXPECT_EQ(read, ref.pixels) << "pcx_decode";
        }
    }
}

}  // namespace

namespace {

// The writer's code as the format describes it, a pixel at a time.
Bytes reference_code(const std::vector<uint8_t>& pixels, size_t w, size_t h) {
    // Works through each row by itself, so a run never joins pixels of two rows. x moves on inside
    // the loop, by one or by the length of the run.
    Bytes code;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels.data() + y * w;
        for (size_t x = 0; x < w;) {
            const uint8_t v = row[x];
            // Such values are never joined into runs: 200, 200 becomes 0xC1 0xC8 0xC1 0xC8.
            if (v >= 192) {
                code.push_back(0xC1);
                code.push_back(v);
                ++x;
                continue;
            }
            // Grows to 63 at most, the largest count six bits hold, and stops at the row's end.
            // Three fives become 0xC3 5, and a lone five is just 5.
            size_t n = 1;
            while (n < 63 && x + n < w && row[x + n] == v) ++n;
            if (n >= 2) code.push_back(static_cast<uint8_t>(0xC0 + n));
            code.push_back(v);
            x += n;
        }
    }
    return code;
}

TEST_F(PcxTest, SaveCodesRandomRowsAsTheFormatSays) {
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        const auto w = static_cast<int16_t>(1 + rng() % (round % 4 == 0 ? 20 : 300));
        const auto h = static_cast<int16_t>(1 + rng() % 4);
        std::vector<uint8_t> pixels;
        // Stretches of equal pixels of every length, long ones included,
        // of values below and from 192 on.
        while (pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) {
            // A third of the stretches take 190 to 193, on both sides of the limit where values
            // need a prefix.
            const uint8_t v = static_cast<uint8_t>(rng() % 3 == 0 ? 190 + rng() % 4 : rng() % 256);
            // Up to 139 equal pixels, more than two full runs of 63. Stretches also go across row
            // ends, where the saver has to break them.
            const size_t n = rng() % 4 == 0 ? rng() % 140 : 1 + rng() % 3;
            pixels.insert(pixels.end(), n, v);
        }
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        source = Source{10, 20, static_cast<int16_t>(10 + w - 1), static_cast<int16_t>(20 + h - 1), pixels, 0};
        uint8_t palette[PALETTE_SIZE] = {};
        ASSERT_EQ(pcx_save(path("s.pcx").c_str(), source.x1, source.y1, source.x2, source.y2, source_pixel, palette), 1);
        EXPECT_EQ(source.outside, 0);
        const Bytes file = read_file(path("s.pcx"));
        // Must hold before the code is cut out below: with a shorter file the two iterators would
        // cross.
        ASSERT_GE(file.size(), 128u + 769u);
        const Bytes code(file.begin() + 128, file.end() - 769);
        ASSERT_EQ(code, reference_code(pixels, static_cast<size_t>(w), static_cast<size_t>(h)))
            << "round " << round << ": " << w << " x " << h;
    }
}

}  // namespace
