// UTF-8 to ASCII + Johab.
#include "media/text/utf8.h"

namespace {

constexpr uint32_t first_syllable = 0xAC00;
constexpr uint32_t last_syllable = 0xD7A3;

// Johab field values of the Unicode jamo orders (vowels and finals skip the
// values Johab leaves unassigned).
constexpr uint8_t johab_medial[21] = {3,  4,  5,  6,  7,  10, 11, 12, 13, 14, 15,
                                      18, 19, 20, 21, 22, 23, 26, 27, 28, 29};

uint8_t johab_final(uint32_t t) {  // t = 0 (none) .. 27
    if (t == 0) return 1;          // the fill code
    return static_cast<uint8_t>(t <= 16 ? t + 1 : t + 2);
}

// Decodes one UTF-8 sequence at s; returns its length, or 0 when malformed
// (overlong forms, surrogates and values past U+10FFFF included).
int decode(const unsigned char* s, uint32_t* cp) {
    const unsigned char c = s[0];
    int length;
    uint32_t value;
    uint32_t minimum;
    if (c < 0x80) { *cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { length = 2; value = c & 0x1Fu; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { length = 3; value = c & 0x0Fu; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { length = 4; value = c & 0x07u; minimum = 0x10000; }
    else return 0;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

}  // namespace

uint16_t johab_from_unicode(uint32_t code_point) {
    if (code_point < first_syllable || code_point > last_syllable) return 0;
    const uint32_t s = code_point - first_syllable;
    const uint32_t initial = s / (21 * 28) + 2;
    const uint32_t medial = johab_medial[(s / 28) % 21];
    const uint32_t final = johab_final(s % 28);
    return static_cast<uint16_t>(0x8000u | (initial << 10) | (medial << 5) | final);
}

int text_from_utf8(const char* utf8, char* out, size_t out_size, size_t* error_offset) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    size_t used = 0;
    size_t at = 0;
    auto fail = [&] {
        if (out_size) out[0] = '\0';
        if (error_offset) *error_offset = at;
        return 0;
    };
    while (in[at]) {
        uint32_t cp = 0;
        const int length = decode(in + at, &cp);
        if (length == 0) return fail();
        if (cp < 0x80) {
            if (used + 1 >= out_size) return fail();
            out[used++] = static_cast<char>(cp);
        } else {
            const uint16_t code = johab_from_unicode(cp);
            if (code == 0 || used + 2 >= out_size) return fail();
            out[used++] = static_cast<char>(code >> 8);
            out[used++] = static_cast<char>(code & 0xFF);
        }
        at += static_cast<size_t>(length);
    }
    if (used >= out_size) return fail();
    out[used] = '\0';
    return 1;
}
