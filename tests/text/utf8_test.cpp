// UTF-8 text to the library's byte strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/text/utf8.h"

namespace {

// The offset is kept even when a conversion succeeds, but the tests read it only after a refusal.
struct Converted {
    int result;
    std::string bytes;
    std::size_t offset;
};

// Filling the buffer with 0x7F makes a missing terminating zero show up as extra characters in
// bytes. Likewise 9999 matches no offset expected below, so a refusal that left the offset unset
// would fail its test.
Converted convert(const std::string& utf8, std::size_t out_size = 256) {
    std::string out(out_size, '\x7F');
    std::size_t offset = 9999;
    const int r = text_from_utf8(utf8.c_str(), out.data(), out_size, &offset);
    return {r, out_size ? std::string(out.c_str()) : std::string(), offset};
}

// Each syllable gives two bytes, high byte first: U+AC00 has the code 0x8861 and comes out as 88
// 61.
TEST(TextFromUtf8, AsciiStaysAndSyllablesBecomeJohab) {
    struct Case {
        const char* utf8;
        std::string bytes;
    };
    for (const Case& c : {Case{"Hello, world!\n", "Hello, world!\n"},
                          {"가", "\x88\x61"},
                          {"각", "\x88\x62"},
                          {"한글 OK", std::string("\xD0\x65\x8B\x69 OK")},
                          {"\xEA\xB0\x80", "\x88\x61"},    // U+AC00, the first syllable
                          {"\xED\x9E\xA3", "\xD3\xBD"},    // U+D7A3, the last
                          {"", ""}}) {
        const Converted r = convert(c.utf8);
        EXPECT_EQ(r.result, 1) << c.utf8;
        EXPECT_EQ(r.bytes, c.bytes) << c.utf8;
    }
}

// The offset is that of the first byte of the sequence refused, not of the byte where decoding
// gave up: "ok" and two bytes of a three-byte sequence give 2, not 4. The output must be empty
// even when a good prefix came before.
TEST(TextFromUtf8, RefusesWhatItCannotConvertAndSaysWhere) {
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t offset;
    };
    for (const Case& c : {Case{"Latin letter", "caf\xC3\xA9", 3},
                          {"before the syllables", "a\xEA\xAF\xBF", 1},   // U+ABFF
                          {"after the syllables", "ab\xED\x9E\xA4", 2},  // U+D7A4
                          {"compatibility jamo", "\xE3\x84\xB1", 0},     // U+3131
                          {"emoji", "x\xF0\x9F\x98\x80", 1},
                          {"stray continuation byte", "ab\x80", 2},
                          {"invalid lead byte", "\xFF", 0},
                          {"truncated sequence", "ok\xEA\xB0", 2},
                          {"overlong form", "\xC0\xAF", 0},
                          {"surrogate", "\xED\xA0\x80", 0}}) {
        const Converted r = convert(c.utf8);
        EXPECT_EQ(r.result, 0) << c.name;
        EXPECT_EQ(r.bytes, "") << c.name;
        EXPECT_EQ(r.offset, c.offset) << c.name;
    }
}

// "a한" needs 1 + 2 + 1 = 4 bytes, so with 3 the refusal falls on the syllable at offset 1.
TEST(TextFromUtf8, NeedsRoomForTheTerminatingZero) {
    EXPECT_EQ(convert("abc", 4).result, 1);
    EXPECT_EQ(convert("abc", 4).bytes, "abc");
    const Converted small = convert("abc", 3);
    EXPECT_EQ(small.result, 0);
    EXPECT_EQ(small.offset, 2u);
    EXPECT_EQ(convert("a한", 4).result, 1);
    EXPECT_EQ(convert("a한", 3).result, 0) << "a syllable is never split";
    EXPECT_EQ(convert("a한", 3).offset, 1u);
    EXPECT_EQ(convert("", 1).result, 1);
    // With a size of 0 there is no room even for the zero, so the byte must stay untouched.
    char none = 'x';
    EXPECT_EQ(text_from_utf8("", &none, 0, nullptr), 0);
    EXPECT_EQ(none, 'x');
}

// The results follow from Johab's layout, a set top bit and three five-bit fields: 0xD065 is 1
// 10100 00011 00101. The code points just outside the syllables give 0, and so does 0x41, though
// text_from_utf8 passes ASCII through.
TEST(JohabFromUnicode, OnlyPrecomposedSyllablesHaveACode) {
    EXPECT_EQ(johab_from_unicode(0xAC00), 0x8861);
    EXPECT_EQ(johab_from_unicode(0xD55C), 0xD065);  // 한
    EXPECT_EQ(johab_from_unicode(0xAE00), 0x8B69);  // 글
    EXPECT_EQ(johab_from_unicode(0xABFF), 0);
    EXPECT_EQ(johab_from_unicode(0xD7A4), 0);
    EXPECT_EQ(johab_from_unicode(0x41), 0);
}

}  // namespace
