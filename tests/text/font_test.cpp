// Font stores, font file layouts and Johab composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/text/font.h"
#include "media/text/utf8.h"
#include "tests/support/test_support.h"
#include "tests/text/text_support.h"

using namespace zl::test;

namespace {

Bytes random_bytes(std::size_t n, unsigned start) {
    // The generator is seeded with `start`, so the same arguments give the same bytes on each run
    // and a failure can be repeated.
    std::mt19937 gen(start);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(gen());
    return b;
}

// The whole store as one run of bytes: ten initial sets of 640 from 0, the medial sets from 6400
// and the final sets from 9216, 12800 in all. The expected images in these tests are built to the
// same offsets.
Bytes store_bytes() {
    const auto* p = reinterpret_cast<const uint8_t*>(&hangul_font);
    return Bytes(p, p + sizeof hangul_font);
}

// Copies the store's full size whatever the length of `b`, so `b` must hold at least that many
// bytes.
void fill_store(const Bytes& b) { std::memcpy(&hangul_font, b.data(), sizeof hangul_font); }

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// The store as the 10 x 4 x 4 image that an 8 x 4 x 4 file of these bytes
// (blocks at 0, 5120 and 7936) should give.
Bytes expected_from_8x4x4(const Bytes& file) {
    Bytes e;
    const Bytes sets = slice(file, 0, 5120);
    e.insert(e.end(), sets.begin(), sets.end());
    // Bytes 3840 to 5119 are appended a second time, which brings the initial part from 5120 to
    // the 6400 bytes the store has for it.
    e.insert(e.end(), sets.begin() + 6 * 640, sets.end());  // sets 6, 7 again as 8, 9
    // The medial and final blocks follow each other in the file as in the store, so one slice does
    // for both. It ends at 11520, and any byte of the file after that is left out.
    const Bytes rest = slice(file, 5120, 2816 + 3584);
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
}

// The stores are globals that the other tests here fill and do not clear, so this test has to run
// before them in the same process.
TEST(FontStores, AreBlankBeforeAnyFontIsLoaded) {
    EXPECT_TRUE(std::all_of(std::begin(english_font), std::end(english_font), [](uint8_t b) { return b == 0; }));
    const Bytes h = store_bytes();
    EXPECT_TRUE(std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0; }));
    uint8_t glyph[32];
    // The buffer starts out non-zero, so the check below fails if compose_hangul leaves any byte
    // unwritten.
    std::memset(glyph, 0x5A, sizeof glyph);
    compose_hangul(0xD0, 0x65, glyph);
    EXPECT_TRUE(std::all_of(glyph, glyph + 32, [](uint8_t b) { return b == 0; }));
}

TEST(HangulFontFile, LengthDecidesTheLayout) {
    struct Case {
        std::size_t length;
        bool full_layout;
    };
    // 11520 is 5120 + 2816 + 3584, an exact 8 x 4 x 4 file. 12801 shows that the full layout needs
    // exactly 12800 bytes: one more and the file is read as 8 x 4 x 4.
    for (const Case c : {Case{12800, true}, {11520, false}, {12801, false}}) {
        SCOPED_TRACE(c.length);
        TempDir dir;
        const Bytes file = random_bytes(c.length, static_cast<unsigned>(c.length));
        write_file(dir / "h.fnt", file);
        // Cleared for each case, so that bytes left by the one before cannot make a failed load
        // look right.
        fill_store(Bytes(sizeof hangul_font, 0));
        ASSERT_EQ(load_hangul_font((dir / "h.fnt").string().c_str()), 1);
        const Bytes expected = c.full_layout ? slice(file, 0, 12800) : expected_from_8x4x4(file);
        EXPECT_EQ(store_bytes(), expected);
        if (!c.full_layout) {
            EXPECT_EQ(0, std::memcmp(hangul_font.initial[8], hangul_font.initial[6], 640));
            EXPECT_EQ(0, std::memcmp(hangul_font.initial[9], hangul_font.initial[7], 640));
        }
    }
}

TEST(HangulFontFile, ShortFileFillsFromTheStartOfEachReadAndKeepsTheRest) {
    TempDir dir;
    const Bytes before = random_bytes(sizeof hangul_font, 1);
    fill_store(before);
    // 6000 bytes: read in the 8 x 4 x 4 layout; the initial read gets 5120,
    // the medial read the remaining 880, the final read nothing.
    const Bytes file = random_bytes(6000, 2);
    write_file(dir / "short.fnt", file);
    ASSERT_EQ(load_hangul_font((dir / "short.fnt").string().c_str()), 1);
    Bytes expected = before;
    std::copy(file.begin(), file.begin() + 5120, expected.begin());
    // Sets 8 and 9 are still made from 6 and 7, since the initial block was read whole.
    std::copy(file.begin() + 6 * 640, file.begin() + 8 * 640, expected.begin() + 8 * 640);
    // The last 880 bytes land at 6400, the start of the medial sets. From 7280 on the store keeps
    // what it had.
    std::copy(file.begin() + 5120, file.end(), expected.begin() + 6400);
    EXPECT_EQ(store_bytes(), expected);
}

TEST(HangulFontFile, MissingFileReturnsZeroAndKeepsTheFont) {
    const Bytes before = random_bytes(sizeof hangul_font, 3);
    fill_store(before);
    EXPECT_EQ(load_hangul_font("/nonexistent/hangul.fnt"), 0);
    EXPECT_EQ(store_bytes(), before);
}

TEST(EnglishFontFile, ReadsUpToTheFirst4096BytesAndKeepsTheRestOfTheStore) {
    TempDir dir;
    struct Case {
        std::size_t length;
    };
    // A longer file is cut at 4096 bytes and a shorter one replaces only the start: 100 bytes
    // leave 3996 as they were. An empty file still counts as loaded and returns 1.
    for (const Case c : {Case{4096}, {5000}, {100}, {0}}) {
        SCOPED_TRACE(c.length);
        const Bytes before = random_bytes(4096, 4);
        // Refilled for each case, so that the bytes a short file must leave alone are known.
        std::memcpy(english_font, before.data(), 4096);
        const Bytes file = random_bytes(c.length, 5);
        write_file(dir / "e.fnt", file);
        ASSERT_EQ(load_english_font((dir / "e.fnt").string().c_str()), 1);
        Bytes expected = before;
        std::copy(file.begin(), file.begin() + static_cast<long>(std::min<std::size_t>(c.length, 4096)), expected.begin());
        EXPECT_EQ(Bytes(english_font, english_font + 4096), expected);
    }
    const Bytes kept(english_font, english_font + 4096);
    EXPECT_EQ(load_english_font((dir / "missing.fnt").string().c_str()), 0);
    EXPECT_EQ(Bytes(english_font, english_font + 4096), kept);
}

TEST(FontSetters, CopyTheCallersBlocksAsTheyAre) {
    // The three sizes add up to the store's 12800 bytes, so the comparison below covers all of it.
    const Bytes initial = random_bytes(6400, 6), medial = random_bytes(2816, 7), final = random_bytes(3584, 8);
    set_hangul_font(initial.data(), medial.data(), final.data());
    Bytes expected = initial;
    expected.insert(expected.end(), medial.begin(), medial.end());
    expected.insert(expected.end(), final.begin(), final.end());
    EXPECT_EQ(store_bytes(), expected);  // sets 8 and 9 are the caller's, not copies

    const Bytes english = random_bytes(4096, 9);
    set_english_font(english.data());
    EXPECT_EQ(Bytes(english_font, english_font + 4096), english);
}

TEST(MergeGlyph, OrsCountBytesAndNothingForCountsBelowOne) {
    const uint8_t src[4] = {0x0F, 0xF0, 0x81, 0xFF};
    struct Case {
        int16_t count;
        std::vector<uint8_t> result;
    };
    // With count 4 the bytes are 0x30|0x0F = 0x3F, 0x03|0xF0 = 0xF3, 0x30|0x81 = 0xB1 and
    // 0x30|0xFF = 0xFF. With count 2 the last two stay 0x30.
    for (const Case& c : {Case{4, {0x3F, 0xF3, 0xB1, 0xFF}}, Case{2, {0x3F, 0xF3, 0x30, 0x30}},
                          Case{0, {0x30, 0x03, 0x30, 0x30}}, Case{-1, {0x30, 0x03, 0x30, 0x30}}}) {
        std::vector<uint8_t> dst = {0x30, 0x03, 0x30, 0x30};
        merge_glyph(dst.data(), src, c.count);
        EXPECT_EQ(dst, c.result) << "count " << c.count;
    }
}

TEST(MergeGlyph, EveryCountUpTo40AsByteByByte) {
    // Whole eight-byte steps and the bytes after them alike; nothing past count.
    for (int16_t count = 0; count <= 40; ++count) {
        const Bytes src = random_bytes(48, 100u + static_cast<unsigned>(count));
        // At 48 bytes the buffers are at least 8 longer than any count, so a write past the count
        // shows up in the comparison. `want` starts as a copy of `dst`.
        Bytes dst = random_bytes(48, 200u + static_cast<unsigned>(count)), want = dst;
        for (int i = 0; i < count; ++i) want[static_cast<std::size_t>(i)] |= src[static_cast<std::size_t>(i)];
        merge_glyph(dst.data(), src.data(), count);
        ASSERT_EQ(dst, want) << "count " << count;
    }
}

TEST(ComposeHangul, NamedExamplesTakeTheirComponentsFromTheRightSets) {
    set_identity_hangul_font();
    struct Case {
        const char* name;
        uint8_t lead, trail;
        Decoded expected;
    };
    const Component none;
    // Each pair is {set, component}. For "han", 0xD065 is a 1 bit and the five-bit fields 20, 3
    // and 5, which stand for initial 19, medial 1 and final 4. The component numbers differ from
    // the field values because Johab keeps some values for fill codes and leaves others unused.
    const Case cases[] = {
        {"ga", 0x88, 0x61, {{0, 1}, {0, 1}, none}},
        {"gak", 0x88, 0x62, {{5, 1}, {2, 1}, {0, 1}}},
        {"han", 0xD0, 0x65, {{5, 19}, {3, 1}, {0, 4}}},
        {"geul", 0x8B, 0x69, {{6, 1}, {2, 19}, {3, 8}}},
        {"fill codes", 0x84, 0x41, {none, none, none}},
        {"lone initial", 0x88, 0x00, {{0, 1}, none, none}},
    };
    for (const Case& c : cases) {
        uint8_t glyph[32];
        std::memset(glyph, 0xA5, sizeof glyph);
        compose_hangul(c.lead, c.trail, glyph);
        EXPECT_EQ(decode_identity(glyph), c.expected) << c.name;
        if (c.expected == Decoded{}) {
            EXPECT_TRUE(std::all_of(glyph, glyph + 32, [](uint8_t b) { return b == 0; })) << c.name;
        }
    }
}

TEST(ComposeHangul, EveryFieldValueComposesInsideTheStore) {
    set_identity_hangul_font();
    // The top bit is set in each of these codes, and the 15 bits below run through all 32 x 32 x
    // 32 field combinations, unassigned values included.
    for (int code = 0x8000; code <= 0xFFFF; ++code) {
        uint8_t glyph[32];
        compose_hangul(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), glyph);
        const Decoded d = decode_identity(glyph);
        ASSERT_FALSE(d.placeholder_drawn) << std::hex << code;
        ASSERT_LT(d.initial.set, HANGUL_INITIAL_SETS);
        ASSERT_LT(d.medial.set, HANGUL_MEDIAL_SETS);
        ASSERT_LT(d.final.set, HANGUL_FINAL_SETS);
    }
}

// Letters in the Unicode (and glyph index) order, for stating the set rules
// by the shapes of the vowels.
const std::u32string vowels = U"ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ";

// Sets 0 to 4 serve syllables without a final and 5 to 9 those with one. The groups are not the
// same in both halves: ㅢ goes with ㅘ ㅙ ㅚ in set 3, but with ㅝ ㅞ ㅟ in set 9. Nor is their order, as
// ㅜ has set 2 and then 8, after the wrapped vowels' 7.
int initial_set_for(char32_t vowel, bool with_final) {
    const std::u32string beside = U"ㅏㅐㅑㅒㅓㅔㅕㅖㅣ", below = U"ㅗㅛㅡ", below_down = U"ㅜㅠ";
    const std::u32string wrapped = U"ㅘㅙㅚ", wrapped_down = U"ㅝㅞㅟ";
    auto in = [&](const std::u32string& s) { return s.find(vowel) != std::u32string::npos; };
    if (!with_final) {
        if (in(beside)) return 0;
        if (in(below)) return 1;
        if (in(below_down)) return 2;
        if (in(wrapped) || vowel == U'ㅢ') return 3;
        return 4;
    }
    if (in(beside)) return 5;
    if (in(below)) return 6;
    if (in(wrapped)) return 7;
    if (in(below_down)) return 8;
    return 9;  // ㅝ ㅞ ㅟ and ㅢ
}

// The final's set depends on the vowel alone; the initial has no say in it.
int final_set_for(char32_t vowel) {
    if (std::u32string(U"ㅏㅑㅘ").find(vowel) != std::u32string::npos) return 0;
    if (std::u32string(U"ㅓㅕㅚㅝㅟㅢㅣ").find(vowel) != std::u32string::npos) return 1;
    if (std::u32string(U"ㅐㅒㅔㅖㅙㅞ").find(vowel) != std::u32string::npos) return 2;
    return 3;  // ㅗ ㅛ ㅜ ㅠ ㅡ
}

TEST(ComposeHangul, AllSyllablesDecodeBackAndComposeTheirComponents) {
    set_identity_hangul_font();
    ASSERT_EQ(vowels.size(), 21u);
    for (uint32_t s = 0; s < 11172; ++s) {
        // Unicode orders syllables by initial, then vowel, then final, with 28 finals (0 for none)
        // and 21 x 28 = 588 syllables to an initial. U+D55C has s = 10588, so l = 18, v = 0 and t
        // = 4, the "han" of the examples above.
        const uint32_t l = s / 588, v = s / 28 % 21, t = s % 28;
        const uint16_t code = johab_from_unicode(0xAC00 + s);
        ASSERT_TRUE(code & 0x8000) << s;
        const auto lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);

        HangulParts p;
        hangul_parts(lead, trail, &p);
        // Initials and medials count from 1 here, so l and v go up by one. A final of 0 already
        // means none, so t is used as it is.
        ASSERT_EQ(p.initial, l + 1) << s;
        ASSERT_EQ(p.medial, v + 1) << s;
        ASSERT_EQ(p.final, t) << s;

        const bool with_final = t != 0;
        const bool g_or_k = l == 0 || l == 15;  // ㄱ, ㅋ
        Decoded expected;
        expected.initial = {initial_set_for(vowels[v], with_final), static_cast<int>(l + 1)};
        // ㄱ and ㅋ take medial set 0, or 2 with a final; other initials take 1 or 3.
        expected.medial = {(g_or_k ? 0 : 1) + (with_final ? 2 : 0), static_cast<int>(v + 1)};
        // Without a final the default Component stays, which stands for nothing drawn.
        if (with_final) expected.final = {final_set_for(vowels[v]), static_cast<int>(t)};
        uint8_t glyph[32];
        compose_hangul(lead, trail, glyph);
        ASSERT_EQ(decode_identity(glyph), expected) << "U+" << std::hex << 0xAC00 + s;
    }
}

}  // namespace
