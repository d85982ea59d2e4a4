// gprintf, draw_bitmap, the wrap step and the style transforms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "media/gfx/gfx.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "tests/text/text_support.h"

using namespace zl::platform;
using namespace zl::test;

namespace {

// Has to differ from 0, the value of a cleared page, because the helpers take every nonzero pixel
// as drawn.
constexpr uint8_t ink = 7;

// Gives each test a newly reset machine, a colour step of 0, two-byte Hangul reading and fonts
// whose glyphs tell their own codes. Tests that need other shapes overwrite single glyphs in
// english_font afterwards.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        // A fatal failure in SetUp keeps the test body from running, so no test draws without
        // graphics.
        ASSERT_EQ(gfx_init(), 1);
        set_colour_step(0);
        set_single_byte_only(0);
        // English glyph v: a mark at its top-left pixel, v itself in row 3
        // and a mark at its bottom-right pixel. Rows 1, 2 and 14 stay clear
        // so that no two glyphs of lines 16 apart can fake a pair of marks.
        uint8_t english[4096] = {};
        // For 'A' (0x41) this gives 0x80 in row 0, 0x41 in row 3 and 0x01 in row 15: four pixels,
        // two marks and two code bits. Tests that count pixels rely on this.
        for (int v = 0; v < 256; ++v) {
            english[16 * v] = 0x80;
            english[16 * v + 3] = static_cast<uint8_t>(v);
            english[16 * v + 15] = 0x01;
        }
        set_english_font(english);
        set_identity_hangul_font();
    }
    void TearDown() override {
        gfx_shutdown();
        far_heap_reset();
    }
};

// Where English glyphs were drawn: the top-left marks, with the code in the
// fourth row. Only meaningful with the default style and a step of 0.
struct Mark {
    int x, y, code;
    bool operator==(const Mark&) const = default;
};
// Scans the page from top to bottom and left to right, so the marks come in page order and not in
// drawing order; expected lists must be sorted the same way. The loop limits admit only cells that
// lie wholly on the page, so a glyph cut off by the right or bottom edge is not reported.
std::vector<Mark> english_marks() {
    std::vector<Mark> marks;
    for (int y = 0; y + 15 < GFX_PAGE_HEIGHT; ++y)
        for (int x = 0; x + 7 < GFX_PAGE_WIDTH; ++x)
            if (frame_buffer[y * 320 + x] && frame_buffer[(y + 15) * 320 + x + 7]) {
                int code = 0;
                // The leftmost pixel is the highest bit: a fourth row of .#.....# reads as 0x41,
                // 'A'.
                for (int c = 0; c < 8; ++c) code = code << 1 | (frame_buffer[(y + 3) * 320 + x + c] != 0);
                marks.push_back({x, y, code});
            }
    return marks;
}

// Lets GoogleTest print marks as position and code when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Mark& m) {
    return os << "(" << m.x << ", " << m.y << ": " << m.code << ")";
}

// The 32 glyph bytes drawn at (x, y) in a 16 x 16 cell.
std::vector<uint8_t> cell_at(int x, int y) {
    // Any nonzero colour counts as set. The cell must lie on the page, x at most 304 and y at most
    // 184: nothing is checked here, and a larger x would read on into the next row.
    std::vector<uint8_t> g(32, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (frame_buffer[(y + r) * 320 + x + c]) g[2 * r + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
    return g;
}

// The glyph the font composes for a Johab code, as 32 bytes.
std::vector<uint8_t> composed(uint8_t lead, uint8_t trail) {
    // Asks the font code directly, so tests can compare a drawn cell with it and need no glyph
    // bytes of their own.
    std::vector<uint8_t> g(32);
    compose_hangul(lead, trail, g.data());
    return g;
}

TEST_F(TextTest, EnglishAndHangulCharactersAdvanceByTheirOwnWidths) {
    // Solid glyphs make gaps and overlaps visible: two of them, 8 columns each, must form one 16 x
    // 16 block of 256 pixels. The expected art adds two clear columns and a clear row to catch
    // anything drawn beyond it.
    std::memset(english_font + 16 * 'A', 0xFF, 16);
    std::memset(english_font + 16 * 'B', 0xFF, 16);
    gprintf(0, 0, ink, "AB");
    std::vector<std::string> solid(16, std::string(16, '#'));
    for (auto& row : solid) row += "..";
    EXPECT_EQ(page_art(0, 0, 18, 17, ink), [&] { auto a = solid; a.push_back(std::string(18, '.')); return a; }());
    EXPECT_EQ(count_nonzero_pixels(), 256);

    clear_page(0);
    // The literal is split because C is a hex digit: written together, \x61C would be read as a
    // single escape. The syllable takes 16 columns, so C stands at x = 16.
    gprintf(0, 20, ink, "\x88\x61" "C");
    EXPECT_EQ(cell_at(0, 20), composed(0x88, 0x61));
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{16, 20, 'C'}}));
}

TEST_F(TextTest, SingleByteOnlyTurnsHighBytesIntoEnglishGlyphs) {
    set_single_byte_only(1);
    // The same three bytes are drawn both ways. As single bytes they are three glyphs 8 apart;
    // below, the first two join into one 16-column syllable. 'A' lands at x = 16 in both cases.
    gprintf(0, 0, ink, "\xB0\xA1" "A");
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{0, 0, 0xB0}, {8, 0, 0xA1}, {16, 0, 'A'}}));

    clear_page(0);
    set_single_byte_only(0);
    gprintf(0, 0, ink, "\xB0\xA1" "A");
    EXPECT_EQ(cell_at(0, 0), composed(0xB0, 0xA1));
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{16, 0, 'A'}}));
}

TEST_F(TextTest, LeadByteAtTheEndComposesWithAZeroTrail) {
    // The string ends right after the lead byte 0x88. That byte alone settles the initial, set 0
    // and glyph 1, while a trail of 0 leaves medial and final absent. The last check shows that
    // nothing is drawn to the right of the cell, which covers columns 8 to 23.
    gprintf(0, 0, ink, "A\x88");
    const std::vector<uint8_t> cell = cell_at(8, 0);
    const Decoded d = decode_identity(cell.data());
    EXPECT_EQ(d.initial, (Component{0, 1}));
    EXPECT_EQ(d.medial, Component{});
    EXPECT_EQ(d.final, Component{});
    EXPECT_EQ(page_art(24, 0, 296, 16, ink), std::vector<std::string>(16, std::string(296, '.')));
}

TEST_F(TextTest, ControlBytesAreGlyphsAndFormattingWorks) {
    // Line feed, carriage return and tab neither move the pen to another line nor skip columns;
    // each takes 8 columns like a letter. Only the % conversion is interpreted, and 42 becomes two
    // glyphs, at 32 and 40.
    gprintf(0, 0, ink, "a\nb\r%d\t", 42);
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{0, 0, 'a'}, {8, 0, '\n'}, {16, 0, 'b'}, {24, 0, '\r'},
                                                  {32, 0, '4'}, {40, 0, '2'}, {48, 0, '\t'}}));
}

TEST_F(TextTest, TextLongerThan255BytesIsCut) {
    // With an advance of 1 and one pixel per glyph, the pixels in row 0 count the characters. At
    // the usual advance of 8 the page edge would hide the cut, since a row holds just 40
    // characters.
    set_text_metrics(1, 1, 16);
    std::memset(english_font + 16 * 'x', 0, 16);
    english_font[16 * 'x'] = 0x80;  // one pixel per character, at its pen position
    const std::string long_text(300, 'x');
    gprintf(0, 0, ink, "%s", long_text.c_str());
    std::string row0 = page_art(0, 0, 320, 1, ink)[0];
    EXPECT_EQ(row0, std::string(255, '#') + std::string(65, '.'));
    EXPECT_EQ(count_nonzero_pixels(), 255);
}

TEST_F(TextTest, WrapStepPlacesCharactersInsideTheWindow) {
    struct Case {
        int x, y;
        Mark expected;
    };
    set_wrap(1, nullptr);
    // A glyph stays while its position plus its advance does not pass the last column or row: 311
    // + 8 = 319 stays, 312 + 8 = 320 wraps, 183 + 16 = 199 stays, 184 + 16 = 200 goes to the top.
    // Starts left of or above the window move to its edge. The last case does both steps: x = 312
    // wraps to y = 184, which no longer fits, so the character ends up at (0, 0). No handler is
    // set, so a full page must also work without one.
    for (const Case& c : {Case{311, 0, {311, 0, 'A'}}, {312, 0, {0, 16, 'A'}}, {-20, 0, {0, 0, 'A'}},
                          {0, -5, {0, 0, 'A'}}, {0, 183, {0, 183, 'A'}}, {0, 184, {0, 0, 'A'}},
                          {312, 168, {0, 0, 'A'}}}) {
        clear_page(0);
        gprintf(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), ink, "A");
        EXPECT_EQ(english_marks(), std::vector<Mark>{c.expected}) << c.x << ", " << c.y;
    }
}

// The handlers are plain functions without arguments, so what they record is kept in globals,
// which each test has to reset before it draws.
int page_full_calls;
void count_page_full() { ++page_full_calls; }
void page_full_moves_text() {
    ++page_full_calls;
    set_text_metrics(24, 16, 16);
}

TEST_F(TextTest, FullPageCallsTheHandlerOnceAndGoesOnFromTheTopLeft) {
    page_full_calls = 0;
    set_wrap(1, count_page_full);
    // A fits, as 304 + 8 = 312 and 168 + 16 = 184. B would start at x = 312 and wraps to y = 184,
    // where 184 + 16 = 200 fills the page, so the handler runs and B goes to (0, 0). A comes last
    // in the expected list because the marks are in page order.
    gprintf(304, 168, ink, "ABC");
    EXPECT_EQ(page_full_calls, 1);
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{0, 0, 'B'}, {8, 0, 'C'}, {304, 168, 'A'}}));

    // The handler runs before the character is drawn, and what it changes
    // holds for the characters after it.
    clear_page(0);
    page_full_calls = 0;
    set_wrap(1, page_full_moves_text);
    // 190 + 16 is past row 199, so the very first character calls the handler. The advance of 24
    // set there is already used when the pen leaves A, which puts B at 24 and not at 8.
    gprintf(0, 190, ink, "ABC");
    EXPECT_EQ(page_full_calls, 1);
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{0, 0, 'A'}, {24, 0, 'B'}, {48, 0, 'C'}}));
}

// -1 means that the handler has not run; 0 means that it ran while the page was still blank.
int pixels_when_full = -1;
void note_pixels_when_full() { pixels_when_full = count_nonzero_pixels(); }

TEST_F(TextTest, HangulWrapsByItsOwnAdvanceAndTheHandlerRunsBeforeTheGlyphIsDrawn) {
    set_wrap(1, note_pixels_when_full);
    // The identity glyph of 가 has its first set pixel in column 7 of row 0.
    auto first_pixel = [] {
        for (int i = 0; i < static_cast<int>(GFX_PAGE_SIZE); ++i)
            if (frame_buffer[i]) return std::pair<int, int>{i % 320 - 7, i / 320};
        return std::pair<int, int>{-1, -1};
    };
    struct Case {
        int x, y, want_x, want_y;
    };
    // The syllable's advance of 16 decides: 303 + 16 = 319 stays and 304 + 16 = 320 wraps,
    // although an English glyph would still fit at 304.
    for (const Case c : {Case{303, 0, 303, 0}, {304, 0, 0, 16}, {296, 100, 296, 100}}) {
        clear_page(0);
        gprintf(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), ink, "\x88\x61");
        EXPECT_EQ(first_pixel(), (std::pair<int, int>{c.want_x, c.want_y})) << c.x << ", " << c.y;
    }
    // Wrapping to a next line that still fits must not call the handler, so the start value is
    // untouched after the three cases.
    EXPECT_EQ(pixels_when_full, -1);
    clear_page(0);
    // 184 + 16 = 200 fills the page. The page was cleared just before, so a count of 0 shows that
    // the handler ran ahead of the drawing.
    gprintf(0, 184, ink, "\x88\x61");
    EXPECT_EQ(pixels_when_full, 0);
    EXPECT_EQ(first_pixel(), (std::pair<int, int>{0, 0}));
}

TEST_F(TextTest, WrapInsideASmallerWindow) {
    // 40 x 50: four characters to a line (the fifth, at x = 132, would end
    // on the right limit and wraps), three lines; the thirteenth character
    // fills the page and starts again at the top-left corner.
    set_clip(100, 50, 139, 99);
    page_full_calls = 0;
    set_wrap(1, count_page_full);
    // The start lies outside the window and is moved to its corner (100, 50). Lines begin at 50,
    // 66 and 82; the last still fits, as 82 + 16 = 98, but a fourth at 98 would not.
    gprintf(90, 40, ink, "abcdefghijkl");
    std::vector<Mark> expected;
    for (int i = 0; i < 12; ++i) expected.push_back({100 + 8 * (i % 4), 50 + 16 * (i / 4), 'a' + i});
    EXPECT_EQ(english_marks(), expected);
    EXPECT_EQ(page_full_calls, 0);
    // This pixel is the code bit 0x08 in the fourth row of the top-left cell: clear in a (0x61)
    // and set in m (0x6D). It tells whether the thirteenth character was drawn there.
    EXPECT_EQ(frame_buffer[53 * 320 + 104], 0);
    clear_page(0);
    gprintf(90, 40, ink, "abcdefghijklm");
    EXPECT_EQ(page_full_calls, 1);
    EXPECT_EQ(frame_buffer[53 * 320 + 104], ink) << "m (0x6D) is drawn over a (0x61) in the top-left cell";
}

TEST_F(TextTest, WithoutWrapALineRunsOffTheRightAndNeverComesBack) {
    gprintf(300, 10, ink, "ABCDE");
    // C starts at x = 316 and is cut off by the edge, so english_marks cannot report it; the two
    // checks below cover it instead.
    EXPECT_EQ(english_marks(), (std::vector<Mark>{{300, 10, 'A'}, {308, 10, 'B'}}));
    EXPECT_NE(frame_buffer[10 * 320 + 316], 0) << "C is drawn up to the edge";
    // A and B: 4 pixels each; of C only columns 0-3: its mark and one code bit.
    EXPECT_EQ(count_nonzero_pixels(), 10) << "nothing else, on no other line";

    clear_page(0);
    // 16-bit pen arithmetic would bring the 133rd character back at x = 124.
    set_text_metrics(255, 255, 16);
    const std::string text(200, 'A');
    // The 133rd character stands at 32000 + 132 * 255 = 65660, and 65660 - 65536 = 124 would be a
    // visible column.
    gprintf(32000, 0, ink, "%s", text.c_str());
    EXPECT_EQ(count_nonzero_pixels(), 0);
}

TEST_F(TextTest, ColourStepsRowByRow) {
    std::memset(english_font + 16 * 'A', 0x80, 16);  // one pixel per row
    struct Case {
        int colour, step;
        std::vector<int> rows;
    };
    // Colours keep their low eight bits only: 250 + 10 = 260 becomes 4, and stepping down from 0
    // gives 255. In the last case 0x1FF counts as 255 and the step 0x101 as 1.
    for (const Case& c : {Case{32, 1, {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47}},
                          Case{250, 10, {250, 4, 14, 24, 34, 44, 54, 64, 74, 84, 94, 104, 114, 124, 134, 144}},
                          Case{10, -1, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 255, 254, 253, 252, 251}},
                          Case{0x1FF, 0x101, {255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}}) {
        clear_page(0);
        set_colour_step(c.step);
        gprintf(0, 0, c.colour, "AA");
        std::vector<int> rows, second;
        for (int r = 0; r < 16; ++r) {
            rows.push_back(frame_buffer[r * 320]);
            second.push_back(frame_buffer[r * 320 + 8]);
        }
        EXPECT_EQ(rows, c.rows) << "colour " << c.colour << " step " << c.step;
        EXPECT_EQ(second, c.rows) << "every glyph starts again at the colour";
    }
}

TEST_F(TextTest, DrawBitmapReadsOneContinuousBitStream) {
    // 12 x 3: row 0 = bits 0-11, row 1 = bits 12-23 (from bit 3 of byte 1).
    const uint8_t bits[5] = {0xF0, 0x0A, 0x50, 0x81, 0x00};
    draw_bitmap(10, 10, ink, 12, 3, bits);
    EXPECT_EQ(page_art(10, 10, 12, 3, ink), (std::vector<std::string>{"####........", "#.#..#.#....",
                                                                      "#......#...."}));
    clear_page(0);
    // A width or height of zero or less must draw nothing at all.
    for (const int16_t w : {0, -3}) draw_bitmap(0, 0, ink, w, 4, bits);
    for (const int16_t h : {0, -1}) draw_bitmap(0, 0, ink, 8, h, bits);
    EXPECT_EQ(count_nonzero_pixels(), 0);
}

TEST_F(TextTest, DrawBitmapClipsToTheWindow) {
    // The 24 bytes of 0xFF hold exactly the 16 x 12 = 192 bits that are drawn. Both window limits
    // are inclusive, so 4 to 9 leaves 6 x 6 = 36 pixels; drawn at (-8, -8), the bitmap keeps its
    // last 8 columns and 4 rows.
    const uint8_t ones[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    set_clip(4, 4, 9, 9);
    draw_bitmap(0, 0, ink, 16, 12, ones);
    EXPECT_EQ(count_nonzero_pixels(), 36);
    set_clip(0, 0, 319, 199);
    clear_page(0);
    draw_bitmap(-8, -8, ink, 16, 12, ones);
    EXPECT_EQ(count_nonzero_pixels(), 8 * 4);
}

TEST_F(TextTest, DrawBitmapMatchesTheBitStreamDefinitionWhereverItIsClipped) {
    // Pixel (j, r) is bit r * width + j of the stream, drawn only inside the
    // window, in colour + r * step.
    std::mt19937 gen(11);
    // Large enough for the biggest bitmap below: 20 x 20 = 400 bits, or 50 bytes. The generator's
    // fixed seed makes a failing trial repeat.
    uint8_t bits[64];
    for (auto& b : bits) b = static_cast<uint8_t>(gen());
    struct Window {
        int16_t l, t, r, b;
    };
    set_colour_step(3);
    for (const Window win : {Window{0, 0, 319, 199}, {10, 10, 20, 30}, {5, 0, 12, 199}})
        for (int trial = 0; trial < 60; ++trial) {
            const auto width = static_cast<int16_t>(1 + gen() % 20), height = static_cast<int16_t>(1 + gen() % 20);
            // Positions run from -10 to 29, so bitmaps also start off the page. With at most 20
            // columns or rows they end by 48, inside the 60 x 60 area compared below. The colours
            // reach 100 + 3 * 19 = 157 at most and so never wrap to 0, which would look like a
            // clear pixel.
            const auto x = static_cast<int16_t>(static_cast<int>(gen() % 40) - 10);
            const auto y = static_cast<int16_t>(static_cast<int>(gen() % 40) - 10);
            set_clip(win.l, win.t, win.r, win.b);
            clear_page(0);
            draw_bitmap(x, y, 100, width, height, bits);
            for (int py = 0; py < 60; ++py)
                for (int px = 0; px < 60; ++px) {
                    const int j = px - x, r = py - y;
                    uint8_t want = 0;
                    if (j >= 0 && j < width && r >= 0 && r < height && px >= win.l && px <= win.r && py >= win.t &&
                        py <= win.b) {
                        const int k = r * width + j;
                        if (bits[k / 8] & (0x80 >> (k % 8))) want = static_cast<uint8_t>(100 + 3 * r);
                    }
                    ASSERT_EQ(frame_buffer[py * 320 + px], want)
                        << "bitmap " << width << "x" << height << " at " << x << "," << y << " pixel " << px << ","
                        << py;
                }
        }
}

// ---- Style transforms ------------------------------------------------------

TEST(StyleTransforms, SinglePixelCases) {
    struct Case {
        const char* name;
        void (*transform)(uint8_t*, int16_t);
        std::vector<std::string> in, out;
    };
    // Rows and columns left out of the art are clear, so this is one pixel in row 5, column 2.
    // Bold keeps it and adds its right neighbour, while outline and shadow leave only the pixels
    // around it.
    const std::vector<std::string> one = {"", "", "", "", "", "..#"};
    const Case cases[] = {
        {"bold", style_bold, one, {"", "", "", "", "", "..##"}},
        {"outline", style_outline, one, {"", "", "", "", "..#", ".#.#", "..#"}},
        {"shadow", style_shadow, one, {"", "", "", "", "", "...#", "..#"}},
        {"bold at a byte's last column", style_bold, {".......#"}, {".......#"}},
        {"outline at a byte's last column and the top row", style_outline, {".......#"}, {"......#", ".......#"}},
        {"shadow on the bottom row", style_shadow, {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "..#"},
         {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "...#"}},
    };
    for (const Case& c : cases) {
        auto g = glyph_from_art<16>(c.in);
        c.transform(g.data(), 16);
        EXPECT_EQ(art_from_glyph(g), art_from_glyph(glyph_from_art<16>(c.out))) << c.name << " (8 x 16)";
        // The same in both halves of a 16 x 16 glyph.
        std::vector<std::string> wide_in, wide_out;
        // Each row is padded to 8 columns before it is repeated, so the second copy starts at
        // column 8: "..#" becomes "..#.......#". Both bytes of a row must then change just as the
        // narrow glyph does.
        for (const auto& r : c.in) wide_in.push_back(r + std::string(8 - r.size(), '.') + r);
        for (const auto& r : c.out) wide_out.push_back(r + std::string(8 - r.size(), '.') + r);
        auto w = glyph_from_art<32>(wide_in);
        c.transform(w.data(), 32);
        EXPECT_EQ(art_from_glyph(w), art_from_glyph(glyph_from_art<32>(wide_out))) << c.name << " (16 x 16)";
    }
}

TEST(StyleTransforms, OutlineAndShadowOfRandomGlyphsAsPixelByPixel) {
    // The rule written per pixel: outline sets the pixels next to a set one
    // (left, right, above, below) that are not set themselves; shadow those
    // to the right of and below a set one. Never across a glyph's edge, and
    // (as bold) never sideways from one byte's eight columns into the next.
    std::mt19937 gen(17);
    for (int16_t count : {16, 32}) {
        const int columns = count / 2;
        for (int round = 0; round < 200; ++round) {
            uint8_t in[32], out[32], shadow[32];
            // Combining two random values with AND leaves each bit set one time in four, so many
            // clear pixels lie next to set ones, where the two styles act.
            for (int i = 0; i < count; ++i) in[i] = static_cast<uint8_t>(gen() & gen());  // sparse
            std::memcpy(out, in, sizeof in);
            std::memcpy(shadow, in, sizeof in);
            style_outline(out, count);
            style_shadow(shadow, count);
            // Positions outside the glyph read as clear, so nothing is expected to come in across
            // an edge.
            const auto at = [&](const uint8_t* g, int x, int y) {
                return x >= 0 && x < columns && y >= 0 && y < 16 &&
                       (g[y * (columns / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
            };
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < columns; ++x) {
                    const bool set = at(in, x, y);
                    // The x % 8 tests leave out neighbours across the byte border: pixel 8 does
                    // not see pixel 7 on its left. Above and below need no such test.
                    const bool left = x % 8 != 0 && at(in, x - 1, y), right = x % 8 != 7 && at(in, x + 1, y);
                    const bool outline = !set && (left || right || at(in, x, y - 1) || at(in, x, y + 1));
                    const bool shade = !set && (left || at(in, x, y - 1));
                    ASSERT_EQ(at(out, x, y), outline) << "outline, count " << count << " pixel " << x << "," << y;
                    ASSERT_EQ(at(shadow, x, y), shade) << "shadow, count " << count << " pixel " << x << "," << y;
                }
        }
    }
}

TEST(StyleTransforms, BoldNeverCrossesFromColumn7To8) {
    // In row 0 the pixel in column 6 spreads to column 7. In row 1 the one in column 7 would
    // spread to column 8, which belongs to the next byte, so it is dropped.
    auto g = glyph_from_art<32>({"......#", ".......#"});
    style_bold(g.data(), 32);
    EXPECT_EQ(art_from_glyph(g)[0], "......##........");
    EXPECT_EQ(art_from_glyph(g)[1], ".......#........");
}

TEST(StyleTransforms, InverseShadeAndCountsOtherThan16And32) {
    Glyph32 blank{};
    style_inverse(blank.data(), 32);
    Glyph32 full;
    full.fill(0xFF);
    EXPECT_EQ(blank, full);

    Glyph16 s{};
    style_shade(s.data(), 16);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(s[static_cast<std::size_t>(r)], r % 2 ? 0x55 : 0xAA);
    Glyph32 w{};
    style_shade(w.data(), 32);
    // Both bytes of a row get the same pattern, and the checkerboard still runs on between them:
    // 0xAA ends with a clear pixel and begins with a set one.
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(w[static_cast<std::size_t>(2 * r)], r % 2 ? 0x55 : 0xAA);
        EXPECT_EQ(w[static_cast<std::size_t>(2 * r + 1)], r % 2 ? 0x55 : 0xAA);
    }

    // Other counts leave the bytes (and any beyond them) alone.
    for (auto transform : {style_bold, style_inverse, style_underline, style_outline, style_shade, style_shadow})
        for (const int16_t count : {0, 8, 24, 64, -16}) {
            // The buffer is as long as the largest count tried, so a transform that wrongly used
            // that count would write inside it and be seen.
            uint8_t bytes[64];
            std::memset(bytes, 0x18, sizeof bytes);
            transform(bytes, count);
            for (uint8_t b : bytes) ASSERT_EQ(b, 0x18) << "count " << count;
        }
}

class UnderlineTest : public ::testing::Test {
protected:
    // The test writes the global line height directly. TearDown also runs after a failed check, so
    // later tests find 16 again.
    void TearDown() override { text_settings.line_height = 16; }
};

TEST_F(UnderlineTest, RowFollowsTheLineHeightAndNeverLeavesTheGlyph) {
    struct Case {
        int line_height;
        int row;  // -1: none
    };
    // The line goes in row line height - 1, but no lower than row 15: 12 gives row 11, and both 17
    // and 255 give row 15. A height of 0 draws none.
    for (const Case c : {Case{16, 15}, {12, 11}, {1, 0}, {0, -1}, {17, 15}, {255, 15}}) {
        text_settings.line_height = static_cast<uint8_t>(c.line_height);
        // The eight bytes after each glyph are guards that must stay 0, so a row worked out past
        // the glyph's end would show.
        uint8_t narrow[16 + 8] = {}, wide[32 + 8] = {};
        style_underline(narrow, 16);
        style_underline(wide, 32);
        for (int i = 0; i < 24; ++i) EXPECT_EQ(narrow[i], i == c.row ? 0xFF : 0) << c.line_height << " byte " << i;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(wide[i], i / 2 == c.row && i < 32 ? 0xFF : 0) << c.line_height << " byte " << i;
    }
}

TEST_F(TextTest, StylesComposeInBitOrder) {
    // A blank glyph: inverse then underline keeps the whole cell drawn.
    std::memset(english_font + 16 * ' ', 0, 16);
    // The order matters: underlining first would let the inverse clear row 15 again.
    set_text_style(STYLE_INVERSE | STYLE_UNDERLINE);
    gprintf(0, 0, ink, " ");
    EXPECT_EQ(page_art(0, 0, 8, 16, ink), std::vector<std::string>(16, "########"));

    // Bold then outline: the outline of the emboldened pixel pair.
    clear_page(0);
    // Bold widens the dot to columns 2 and 3, and the outline then surrounds the pair. The other
    // way round, bold would fill the outline's gap and row 4 would read .####...
    const auto dot = glyph_from_art<16>({"", "", "", "", "..#"});
    std::memcpy(english_font + 16 * '.', dot.data(), 16);
    set_text_style(STYLE_BOLD | STYLE_OUTLINE);
    gprintf(0, 0, ink, ".");
    EXPECT_EQ(page_art(0, 0, 8, 7, ink), (std::vector<std::string>{"........", "........", "........",
                                                                   "..##....", ".#..#...", "..##....",
                                                                   "........"}));

    // Outline then shade: the checkerboard added to the outline; shadow last.
    clear_page(0);
    // The extra bits 0xC0 must have no effect: the expected glyph holds the outline and the shade
    // only.
    set_text_style(STYLE_OUTLINE | STYLE_SHADE | 0xC0);
    gprintf(0, 0, ink, ".");
    auto expected = glyph_from_art<16>({"", "", "", "..#", ".#.#", "..#"});
    style_shade(expected.data(), 16);
    EXPECT_EQ(page_art(0, 0, 8, 16, ink), art_from_glyph(expected));

    // A Hangul glyph goes through the same transforms with count 32.
    clear_page(0);
    set_text_style(STYLE_UNDERLINE);
    // The syllable itself shows no pixels, so the 16 counted are the underline across both bytes
    // of row 15.
    gprintf(0, 0, ink, "\x84\x41");  // blank syllable of fill codes
    EXPECT_EQ(page_art(0, 0, 16, 16, ink).back(), std::string(16, '#'));
    EXPECT_EQ(count_nonzero_pixels(), 16);
}

TEST_F(TextTest, SettersStoreTheLowBitsOnly) {
    // Each metric keeps its low eight bits: 0x108 is 8, 0x210 is 16 and 0x30C is 12. The switches
    // are cut before use too, so 0x100 means off although it is not zero, and 0x201 means 1. The
    // colour step keeps 16 bits, so -1 is stored as 0xFFFF.
    set_text_metrics(0x108, 0x210, 0x30C);
    set_text_style(0x1FF);
    set_colour_step(-1);
    set_single_byte_only(0x100);
    set_wrap(0x201, count_page_full);
    EXPECT_EQ(text_settings.ascii_advance, 8);
    EXPECT_EQ(text_settings.hangul_advance, 16);
    EXPECT_EQ(text_settings.line_height, 12);
    EXPECT_EQ(text_settings.style, 0xFF);
    EXPECT_EQ(text_settings.colour_step, 0xFFFF);
    EXPECT_EQ(text_settings.single_byte_only, 0);
    EXPECT_EQ(text_settings.wrap, 1);
    EXPECT_EQ(text_settings.on_page_full, &count_page_full);
    EXPECT_EQ(count_nonzero_pixels(), 0);
}

}  // namespace
