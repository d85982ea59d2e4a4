// UTF-8 to the library's ASCII + Johab strings, against a decoder written
// from the UTF-8 table of well-formed sequences.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/text/font.h"
#include "media/text/utf8.h"

namespace {

// Length of the well-formed sequence at s (its value in *cp), or 0.
ZL_FUZZ_UNCOVERED int well_formed(const unsigned char* s, uint32_t* cp) {
    const unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    unsigned char low = 0x80, high = 0xBF;
    int length;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) length = 3;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c == 0xEE || c == 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (s[1] < low || s[1] > high) return 0;
    for (int i = 2; i < length; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    uint32_t v = c & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) v = v << 6 | (s[i] & 0x3Fu);
    *cp = v;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every syllable has its own code, made of assigned Johab fields.
    static uint8_t seen[65536 / 8];
    for (uint32_t cp = 0xAC00; cp <= 0xD7A3; ++cp) {
        const uint16_t code = johab_from_unicode(cp);
        ZL_FUZZ_CHECK(code >= 0x8000);
        ZL_FUZZ_CHECK(!(seen[code / 8] & (1 << (code % 8))));
        seen[code / 8] = static_cast<uint8_t>(seen[code / 8] | 1 << (code % 8));
        HangulParts parts;
        hangul_parts(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), &parts);
        ZL_FUZZ_CHECK(parts.initial != 0 && parts.medial != 0);
    }
    ZL_FUZZ_CHECK(johab_from_unicode(0xABFF) == 0 && johab_from_unicode(0xD7A4) == 0);
    return 0;
}

// Input: the output buffer's size, then the text (up to its first 0 byte).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t out_size = data[0] < 0xF0 ? data[0] : size_t{data[0]} * 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // a 0 ends it early
    const auto out = std::make_unique<char[]>(out_size);  // exactly the size given
    size_t error_offset = SIZE_MAX;
    const int converted = text_from_utf8(text.c_str(), out.get(), out_size, &error_offset);

    // What the conversion gives, or the offset of the first character it refuses.
    std::string expected;
    size_t refused = SIZE_MAX;
    const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
    for (size_t at = 0; s[at];) {
        uint32_t cp = 0;
        const int length = well_formed(s + at, &cp);
        const uint16_t code = length ? johab_from_unicode(cp) : 0;
        const size_t grows = cp < 0x80 ? 1 : 2;
        if (length == 0 || (cp >= 0x80 && code == 0) || expected.size() + grows >= out_size) {
            refused = at;
            break;
        }
        if (cp < 0x80) expected.push_back(static_cast<char>(cp));
        else expected += {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        at += static_cast<size_t>(length);
    }
    if (refused == SIZE_MAX && expected.size() >= out_size) refused = std::strlen(text.c_str());

    ZL_FUZZ_CHECK(converted == (refused == SIZE_MAX ? 1 : 0));
    if (converted) {
        ZL_FUZZ_CHECK(error_offset == SIZE_MAX);
        ZL_FUZZ_CHECK(std::strlen(out.get()) == expected.size() && expected == out.get());
    } else {
        ZL_FUZZ_CHECK(error_offset == refused);
        if (out_size) ZL_FUZZ_CHECK(out[0] == '\0');
    }
    return 0;
}
