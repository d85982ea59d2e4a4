// The font files built from GNU Unifont: sizes, English glyphs and how
// closely compose_hangul gives back Unifont's own syllables.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "media/text/font.h"
#include "media/text/utf8.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

const fs::path font_dir = ZL_FONT_DIR;
const fs::path unifont_hex = ZL_UNIFONT_HEX;

// Unifont's glyphs for the code points asked for, read from its hex source.
std::map<uint32_t, Bytes> unifont_glyphs(uint32_t first, uint32_t last) {
    std::map<uint32_t, Bytes> glyphs;
    std::ifstream in(unifont_hex);
    std::string line;
    while (std::getline(in, line)) {
        // A line is the code point in hex, a colon and the bitmap at two digits a byte: 16 bytes
        // for a glyph 8 pixels wide, 32 for one of 16.
        const auto colon = line.find(':');
        const uint32_t cp = static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        if (cp < first || cp > last) continue;
        Bytes b;
        // The loop takes whole pairs only, so an odd character at the end of the line is ignored.
        for (std::size_t i = colon + 1; i + 1 < line.size(); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        glyphs[cp] = b;
    }
    return glyphs;
}

class RealFonts : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the tests below may take all
        // three files as present.
        if (!fs::exists(font_dir / "english.fnt") || !fs::exists(font_dir / "hangul.fnt") || !fs::exists(unifont_hex))
            GTEST_SKIP() << "font files not built (Debian package unifont missing)";
    }
};

TEST_F(RealFonts, FilesHaveTheirLayoutsSizes) {
    EXPECT_EQ(fs::file_size(font_dir / "english.fnt"), ENGLISH_FONT_SIZE);
    EXPECT_EQ(fs::file_size(font_dir / "hangul.fnt"), HANGUL_FONT_SIZE);
}

TEST_F(RealFonts, EnglishGlyphsAreUnifontsCodePage437Characters) {
    ASSERT_EQ(load_english_font((font_dir / "english.fnt").string().c_str()), 1);
    const auto glyphs = unifont_glyphs(0, 0x2600);
    struct Case {
        int byte;
        uint32_t code_point;
    };
    // The byte is the place in the font and the code point names the picture due there: byte 0x82
    // must show U+00E9. The glyph for byte b starts at 16 * b, so 'A' (65) is at 1040.
    for (const Case c : {Case{'A', 0x41}, {'~', 0x7E}, {0x82, 0xE9}, {0xB0, 0x2591}, {0xDB, 0x2588},
                         {0xE1, 0xDF}, {0x7F, 0x2302}, {0x18, 0x2191}}) {
        // Only 8-pixel-wide glyphs fit the English font, and at() throws if the source has no such
        // code point.
        ASSERT_EQ(glyphs.at(c.code_point).size(), 16u);
        EXPECT_EQ(Bytes(english_font + 16 * c.byte, english_font + 16 * c.byte + 16), glyphs.at(c.code_point))
            << "byte " << c.byte;
    }
    EXPECT_EQ(Bytes(english_font, english_font + 16), Bytes(16, 0)) << "byte 0 has no picture";
}

TEST_F(RealFonts, ComposedSyllablesMatchUnifontAlmostEverywhere) {
    ASSERT_EQ(load_hangul_font((font_dir / "hangul.fnt").string().c_str()), 1);
    const auto glyphs = unifont_glyphs(0xAC00, 0xD7A3);
    // 0xD7A3 - 0xAC00 + 1 is 11172, so a gap in the source stops the test here and cannot lower
    // the pixel count unseen.
    ASSERT_EQ(glyphs.size(), 11172u);
    int exact = 0;
    long pixels = 0;
    for (const auto& [cp, want] : glyphs) {
        const uint16_t code = johab_from_unicode(cp);
        uint8_t glyph[32];
        compose_hangul(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), glyph);
        int d = 0;
        // The XOR leaves a 1 for each pixel that differs: 0xFF against 0xF0 adds 4.
        for (int i = 0; i < 32; ++i) d += static_cast<int>(std::bitset<8>(glyph[i] ^ want[static_cast<std::size_t>(i)]).count());
        pixels += d;
        // Adds 1 when no pixel differs.
        exact += d == 0;
    }
    // What the generator reached when it was written (10,127 exact, 17,297
    // pixels, 1.55 a syllable); a change that loses any of it fails here.
    EXPECT_GE(exact, 10127);
    EXPECT_LE(pixels, 17297);
    // Recorded as test properties, so the figures also reach the XML report when one is written.
    RecordProperty("exact_syllables", exact);
    RecordProperty("differing_pixels", static_cast<int>(pixels));
    std::printf("recomposed: %d of 11172 syllables exact, %ld pixels differ\n", exact, pixels);
}

}  // namespace
