// Font loading from a file held in memory, then composing and drawing text
// in every style and layout: the stores hold what the file gave, and nothing
// outside the clip window changes.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/gfx/gfx.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "platform/machine.h"

namespace {

using zl::fuzz::Bytes;

std::unique_ptr<uint8_t[]> page;   // the frame buffer, sized exactly so that ASan sees a stray write
std::unique_ptr<uint8_t[]> glyph;  // one composed glyph, sized exactly for the same reason
uint8_t before[GFX_PAGE_SIZE];     // all one fill byte
int filled = -1;                   // that byte; -1 before the first input
ClipWindow drawn_in{};             // the previous input's clip window, the only part it may have changed
unsigned pages_full = 0;

void on_page_full() { ++pages_full; }

// What a loader leaves in a store that was all 0 before: the file's bytes
// in the store's layout.
ZL_FUZZ_UNCOVERED void expected_hangul(const uint8_t* file, size_t n, uint8_t* store) {
    std::memset(store, 0, HANGUL_FONT_SIZE);
    const auto part = [&](size_t from, size_t count, size_t to) {
        if (from < n) std::memcpy(store + to, file + from, std::min(count, n - from));
    };
    if (n == HANGUL_FONT_SIZE) {
        part(0, HANGUL_FONT_SIZE, 0);
        return;
    }
    const size_t set = HANGUL_INITIAL_GLYPHS * 32, eight = 8 * set;
    part(0, eight, 0);
    std::memcpy(store + eight, store + 6 * set, 2 * set);  // sets 8 and 9 borrow sets 6 and 7
    part(eight, HANGUL_MEDIAL_BLOCK_SIZE, HANGUL_INITIAL_BLOCK_SIZE);
    part(eight + HANGUL_MEDIAL_BLOCK_SIZE, HANGUL_FINAL_BLOCK_SIZE,
         HANGUL_INITIAL_BLOCK_SIZE + HANGUL_MEDIAL_BLOCK_SIZE);
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zl::platform::reset_machine();
    ZL_FUZZ_CHECK(gfx_init() == 1);
    page.reset(new uint8_t[GFX_PAGE_SIZE]);
    glyph.reset(new uint8_t[32]);
    frame_buffer = page.get();
    return 0;
}

// Input: flags, style, colour, colour step, the three metrics, x, y, the
// clip window (2 bytes each), the text's length and bytes, then the font
// file (English, or Hangul when flag 1 is set).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t expected[HANGUL_FONT_SIZE];
    Bytes in(data, size);
    const uint8_t flags = in.u8(), style = in.u8(), colour = in.u8(), step = in.u8();
    const uint8_t ascii_advance = in.u8(), hangul_advance = in.u8(), line_height = in.u8();
    const int16_t x = in.s16(), y = in.s16();
    const int16_t left = in.s16(), top = in.s16(), right = in.s16(), bottom = in.s16();
    const size_t text_length = in.u8();
    std::string text(reinterpret_cast<const char*>(in.rest()), std::min(text_length, in.left()));
    in.skip(text_length);

    if (flags & 1) {
        std::memset(&hangul_font, 0, sizeof hangul_font);
        ZL_FUZZ_CHECK(load_hangul_font_memory(in.left() ? in.rest() : nullptr, in.left()) == 1);
        expected_hangul(in.rest(), in.left(), expected);
        ZL_FUZZ_CHECK(std::memcmp(&hangul_font, expected, HANGUL_FONT_SIZE) == 0);
    } else {
        std::memset(english_font, 0, sizeof english_font);
        ZL_FUZZ_CHECK(load_english_font_memory(in.left() ? in.rest() : nullptr, in.left()) == 1);
        std::memset(expected, 0, ENGLISH_FONT_SIZE);
        std::memcpy(expected, in.rest(), std::min<size_t>(in.left(), ENGLISH_FONT_SIZE));
        ZL_FUZZ_CHECK(std::memcmp(english_font, expected, ENGLISH_FONT_SIZE) == 0);
    }

    // Composition of the text's code pairs stays within its glyph.
    for (size_t i = 0; i + 1 < text.size(); i += static_cast<uint8_t>(text[i]) >= 0x80 ? 2 : 1) {
        if (static_cast<uint8_t>(text[i]) < 0x80) continue;
        compose_hangul(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1]), glyph.get());
        HangulParts parts;
        hangul_parts(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1]), &parts);
        ZL_FUZZ_CHECK(parts.initial < HANGUL_INITIAL_GLYPHS && parts.medial < HANGUL_MEDIAL_GLYPHS &&
                      parts.final < HANGUL_FINAL_GLYPHS);
        ZL_FUZZ_CHECK(parts.initial_set < HANGUL_INITIAL_SETS && parts.medial_set < HANGUL_MEDIAL_SETS &&
                      parts.final_set < HANGUL_FINAL_SETS);
    }

    // The page all one byte. The previous input was checked to change
    // nothing outside its clip window: with the same byte only the window's
    // rows are filled again.
    const uint8_t fill = static_cast<uint8_t>(flags ^ 0x5A);
    if (fill != filled) {
        std::memset(page.get(), fill, GFX_PAGE_SIZE);
        std::memset(before, fill, GFX_PAGE_SIZE);
        filled = fill;
    } else if (drawn_in.top <= drawn_in.bottom) {
        std::memset(page.get() + drawn_in.top * GFX_PAGE_WIDTH, fill,
                    static_cast<size_t>(drawn_in.bottom - drawn_in.top + 1) * GFX_PAGE_WIDTH);
    }
    set_clip(left, top, right, bottom);
    set_text_style(style);
    set_colour_step(step);
    set_text_metrics(ascii_advance, hangul_advance, line_height);
    set_single_byte_only(flags & 2);
    pages_full = 0;
    set_wrap(flags & 4, flags & 8 ? on_page_full : nullptr);
    gprintf(x, y, colour, "%s", text.c_str());
    ZL_FUZZ_CHECK(pages_full <= text.size());
    drawn_in = clip_window;
    zl::fuzz::check_page_outside_clip(page.get(), before, clip_window);
    return 0;
}
