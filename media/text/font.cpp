// Font stores, their loaders and Johab glyph composition.
#include "media/text/font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os_file.h"

static_assert(sizeof(HangulFont) == HANGUL_FONT_SIZE, "the store is the 10 x 4 x 4 file image");

EnglishFont english_font;
HangulFont hangul_font;

namespace {

// Johab field value (0-31) -> glyph index; fill codes and unassigned values -> 0.
constexpr uint8_t initial_glyph_map[32] = {
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
constexpr uint8_t medial_glyph_map[32] = {
    0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 6, 7, 8, 9, 10, 11,
    0, 0, 12, 13, 14, 15, 16, 17, 0, 0, 18, 19, 20, 21, 0, 0,
};
constexpr uint8_t final_glyph_map[32] = {
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    15, 16, 0, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 0, 0,
};

// [0]: syllable without a final consonant, [1]: with one.
// ㄱ and ㅋ take the medial sets 0 / 2, every other initial 1 / 3.
constexpr uint8_t medial_set_by_initial[2][HANGUL_INITIAL_GLYPHS] = {
    {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1},
    {0, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3},
};
//                                         ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ
constexpr uint8_t initial_set_by_medial[2][HANGUL_MEDIAL_GLYPHS] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 3, 3, 1, 2, 4, 4, 4, 2, 1, 3, 0},
    {0, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 7, 7, 6, 8, 9, 9, 9, 8, 6, 9, 5},
};
constexpr uint8_t final_set_by_medial[HANGUL_MEDIAL_GLYPHS] = {
    0, 0, 2, 0, 2, 1, 2, 1, 2, 3, 0, 2, 1, 3, 3, 1, 2, 1, 3, 3, 1, 1,
};

// A font file's bytes, from a stream or from memory, read front to back.
struct FontSource {
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;
    std::size_t size = 0, at = 0;

    // Reads what the file still holds, up to size bytes; a short file leaves
    // the rest of the store as it was.
    void read_into(void* store, std::size_t n) {
        if (file) {
            (void)std::fread(store, 1, n, file);
            return;
        }
        const std::size_t got = std::min(n, size - at);
        if (got) std::memcpy(store, data + at, got);
        at += got;
    }
};

void load_english(FontSource& in) { in.read_into(english_font, ENGLISH_FONT_SIZE); }

void load_hangul(FontSource& in, uint32_t length) {
    if (length == HANGUL_FONT_SIZE) {
        in.read_into(hangul_font.initial, HANGUL_INITIAL_BLOCK_SIZE);
    } else {
        // Eight initial sets: those for ㅜ ㅠ and for ㅝ ㅞ ㅟ ㅢ with a final
        // consonant borrow the shapes of sets 6 and 7.
        in.read_into(hangul_font.initial, 8 * sizeof hangul_font.initial[0]);
        std::memcpy(hangul_font.initial[8], hangul_font.initial[6], 2 * sizeof hangul_font.initial[0]);
    }
    in.read_into(hangul_font.medial, HANGUL_MEDIAL_BLOCK_SIZE);
    in.read_into(hangul_font.final, HANGUL_FINAL_BLOCK_SIZE);
}

}  // namespace

int load_english_font(const char* path) {
    FontSource in;
    in.file = zl::os::os_fopen(path, "rb");
    if (!in.file) return 0;
    load_english(in);
    std::fclose(in.file);
    return 1;
}

int load_hangul_font(const char* path) {
    FontSource in;
    in.file = zl::os::os_fopen(path, "rb");
    if (!in.file) return 0;
    uint32_t length = 0;
    if (std::fseek(in.file, 0, SEEK_END) == 0) {
        long end = std::ftell(in.file);
        if (end > 0) length = static_cast<uint32_t>(end);
    }
    std::fseek(in.file, 0, SEEK_SET);
    load_hangul(in, length);
    std::fclose(in.file);
    return 1;
}

int load_english_font_memory(const uint8_t* data, size_t size) {
    FontSource in;
    in.data = data;
    in.size = data ? size : 0;
    load_english(in);
    return 1;
}

int load_hangul_font_memory(const uint8_t* data, size_t size) {
    FontSource in;
    in.data = data;
    in.size = data ? size : 0;
    load_hangul(in, static_cast<uint32_t>(in.size == HANGUL_FONT_SIZE ? HANGUL_FONT_SIZE : 0));
    return 1;
}

void set_english_font(const uint8_t* glyphs) {
    std::memcpy(english_font, glyphs, ENGLISH_FONT_SIZE);
}

void set_hangul_font(const uint8_t* initial_sets, const uint8_t* medial_sets,
                     const uint8_t* final_sets) {
    std::memcpy(hangul_font.initial, initial_sets, HANGUL_INITIAL_BLOCK_SIZE);
    std::memcpy(hangul_font.medial, medial_sets, HANGUL_MEDIAL_BLOCK_SIZE);
    std::memcpy(hangul_font.final, final_sets, HANGUL_FINAL_BLOCK_SIZE);
}

void hangul_parts(uint8_t lead, uint8_t trail, HangulParts* parts) {
    const uint8_t initial = initial_glyph_map[(lead >> 2) & 0x1F];
    const uint8_t medial = medial_glyph_map[((lead & 0x03) << 3) | (trail >> 5)];
    const uint8_t final = final_glyph_map[trail & 0x1F];
    const int with_final = final != 0;
    parts->initial = initial;
    parts->medial = medial;
    parts->final = final;
    parts->initial_set = initial_set_by_medial[with_final][medial];
    parts->medial_set = medial_set_by_initial[with_final][initial];
    parts->final_set = final_set_by_medial[medial];
}

void compose_hangul(uint8_t lead, uint8_t trail, uint8_t* glyph) {
    HangulParts p;
    hangul_parts(lead, trail, &p);
    std::memset(glyph, 0, 32);
    if (p.initial) merge_glyph(glyph, hangul_font.initial[p.initial_set][p.initial], 32);
    if (p.medial) merge_glyph(glyph, hangul_font.medial[p.medial_set][p.medial], 32);
    if (p.final) merge_glyph(glyph, hangul_font.final[p.final_set][p.final], 32);
}

void merge_glyph(uint8_t* dst, const uint8_t* src, int16_t count) {
    // Eight bytes at a time (an or acts on each byte alone), then the rest.
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t d, s;
        std::memcpy(&d, dst + i, 8);
        std::memcpy(&s, src + i, 8);
        d |= s;
        std::memcpy(dst + i, &d, 8);
    }
    for (; i < count; ++i) dst[i] = static_cast<uint8_t>(dst[i] | src[i]);
}
