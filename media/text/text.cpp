// gprintf, bitmap drawing, the text setters and the style transforms.
#include "media/text/text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/text/font.h"

namespace {

constexpr int glyph_rows = 16;

// Bytes per glyph row for the two glyph sizes; 0 for any other count.
int row_bytes(int16_t count) {
    return count == 16 ? 1 : count == 32 ? 2 : 0;
}

uint8_t shift_right(uint8_t b) { return static_cast<uint8_t>(b >> 1); }

// A glyph of up to 32 bytes held in four 64-bit words (bytes past its count
// are 0), so that a transform handles eight bytes at a time. Every operation
// used on the words (or, xor, each byte's own shift) acts on each byte
// alone, so the byte order does not matter.
struct GlyphWords {
    uint64_t w[4] = {};
};

// `count` bytes from `bytes`, put at byte `at` of the words.
GlyphWords glyph_words(const uint8_t* bytes, int count, int at = 0) {
    GlyphWords g;
    if (count > 0) std::memcpy(reinterpret_cast<uint8_t*>(g.w) + at, bytes, static_cast<std::size_t>(count));
    return g;
}

// Every byte of a word shifted one bit right or left, as for one byte alone.
uint64_t shift_bytes_right(uint64_t x) { return (x >> 1) & 0x7F7F7F7F7F7F7F7Fu; }
uint64_t shift_bytes_left(uint64_t x) { return (x << 1) & 0xFEFEFEFEFEFEFEFEu; }

}  // namespace

void draw_bitmap(int16_t x, int16_t y, int colour, int16_t width, int16_t height,
                 const uint8_t* bits) {
    if (width <= 0 || height <= 0) return;
    // Pixels past 32,767 lie beyond any page: stop there instead of letting
    // the 16-bit coordinate wrap round to the other side.
    const int columns = width < INT16_MAX - x + 1 ? width : INT16_MAX - x + 1;
    const int rows = height < INT16_MAX - y + 1 ? height : INT16_MAX - y + 1;
    const ClipWindow w = clip_window;
    // A row that lies wholly inside the clip window passes put_pixel's test
    // for every pixel, so its pixels are stored through the row table at
    // once (and only within the page, whatever the window holds); rows that
    // reach outside go through put_pixel pixel by pixel.
    const bool columns_inside = frame_buffer && x >= w.left && x + columns - 1 <= w.right && x >= 0 &&
                                x + columns <= GFX_PAGE_WIDTH;
    uint8_t current = static_cast<uint8_t>(colour);
    for (int r = 0; r < rows; ++r) {
        const int py = y + r;
        uint32_t k = static_cast<uint32_t>(r) * static_cast<uint32_t>(width);
        if (columns_inside && py >= w.top && py <= w.bottom && py >= 0 && py < GFX_PAGE_HEIGHT) {
            uint8_t* out = frame_buffer + row_table[py] + x;
            for (int j = 0; j < columns;) {
                const unsigned shift = k & 7;
                const int run = 8 - static_cast<int>(shift) < columns - j ? 8 - static_cast<int>(shift) : columns - j;
                // The next `run` bits of the stream, from bit 7 - shift of this byte.
                unsigned byte = static_cast<uint8_t>(bits[k >> 3] << shift);
                for (int n = 0; byte && n < run; ++n, byte = static_cast<uint8_t>(byte << 1))
                    if (byte & 0x80) out[j + n] = current;
                j += run;
                k += static_cast<uint32_t>(run);
            }
        } else if (py >= w.top && py <= w.bottom) {
            // put_pixel refuses every point outside the window: only the
            // row's columns inside it are asked for.
            const int first = w.left - x > 0 ? w.left - x : 0;
            const int last = w.right - x < columns - 1 ? w.right - x : columns - 1;
            for (int j = first; j <= last; ++j) {
                const uint32_t b = k + static_cast<uint32_t>(j);
                if (bits[b >> 3] & (0x80u >> (b & 7)))
                    put_pixel(static_cast<int16_t>(x + j), static_cast<int16_t>(py), current);
            }
        }
        current = static_cast<uint8_t>(current + text_settings.colour_step);
    }
}

void gprintf(int16_t x, int16_t y, int colour, const char* format, ...) {
    char text[TEXT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(text, sizeof text, format, args);  // cuts at 255 bytes
    va_end(args);
    if (formatted < 0) return;  // an invalid conversion: nothing to draw

    // The pen is kept wider than 16 bits so that a long unwrapped line runs
    // off to the right instead of wrapping round to the left edge.
    int pen_x = x;
    int pen_y = y;
    uint8_t glyph[32];
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        const bool hangul = b >= 0x80 && !text_settings.single_byte_only;
        int16_t count = 16;
        if (hangul) {
            ++i;  // a lead byte at the very end pairs with the terminating zero
            compose_hangul(b, static_cast<uint8_t>(text[i]), glyph);
            count = 32;
        } else {
            std::memcpy(glyph, english_font + 16 * b, 16);
        }

        const uint8_t style = text_settings.style;
        if (style & STYLE_BOLD) style_bold(glyph, count);
        if (style & STYLE_INVERSE) style_inverse(glyph, count);
        if (style & STYLE_UNDERLINE) style_underline(glyph, count);
        if (style & STYLE_OUTLINE) style_outline(glyph, count);
        if (style & STYLE_SHADE) style_shade(glyph, count);
        if (style & STYLE_SHADOW) style_shadow(glyph, count);

        if (text_settings.wrap) {
            const int advance = hangul ? text_settings.hangul_advance : text_settings.ascii_advance;
            const ClipWindow w = clip_window;
            if (pen_x < w.left) pen_x = w.left;
            if (pen_x + advance > w.right) {
                pen_x = w.left;
                pen_y += text_settings.line_height;
            }
            if (pen_y < w.top) pen_y = w.top;
            if (pen_y + text_settings.line_height > w.bottom) {
                // Page full: start again at the top-left corner, after the
                // handler (if any) has had its turn.
                pen_y = w.top;
                pen_x = w.left;
                if (text_settings.on_page_full) text_settings.on_page_full();
            }
        }

        if (pen_x <= INT16_MAX && pen_y <= INT16_MAX)
            draw_bitmap(static_cast<int16_t>(pen_x), static_cast<int16_t>(pen_y), colour,
                        hangul ? 16 : 8, 16, glyph);
        pen_x += hangul ? text_settings.hangul_advance : text_settings.ascii_advance;
    }
}

void set_text_metrics(int ascii_advance, int hangul_advance, int line_height) {
    text_settings.ascii_advance = static_cast<uint8_t>(ascii_advance);
    text_settings.hangul_advance = static_cast<uint8_t>(hangul_advance);
    text_settings.line_height = static_cast<uint8_t>(line_height);
}

void set_text_style(int style) { text_settings.style = static_cast<uint8_t>(style); }
void set_colour_step(int step) { text_settings.colour_step = static_cast<uint16_t>(step); }
void set_single_byte_only(int flag) { text_settings.single_byte_only = static_cast<uint8_t>(flag); }

void set_wrap(int wrap, PageFullHandler handler) {
    text_settings.wrap = static_cast<uint8_t>(wrap);
    text_settings.on_page_full = handler;
}

void style_bold(uint8_t* glyph, int16_t count) {
    if (!row_bytes(count)) return;
    for (int i = 0; i < count; ++i) glyph[i] = static_cast<uint8_t>(glyph[i] | shift_right(glyph[i]));
}

void style_inverse(uint8_t* glyph, int16_t count) {
    if (!row_bytes(count)) return;
    for (int i = 0; i < count; ++i) glyph[i] = static_cast<uint8_t>(~glyph[i]);
}

void style_underline(uint8_t* glyph, int16_t count) {
    const int stride = row_bytes(count);
    if (!stride) return;
    // Row line_height - 1; a taller line underlines the glyph's bottom row,
    // and a line height of 0 (row -1, above the glyph) draws no underline.
    int row = text_settings.line_height - 1;
    if (row < 0) return;
    if (row >= glyph_rows) row = glyph_rows - 1;
    std::memset(glyph + row * stride, 0xFF, static_cast<std::size_t>(stride));
}

void style_outline(uint8_t* glyph, int16_t count) {
    const int stride = row_bytes(count);
    if (!stride) return;
    // Each pixel's four neighbours (left, right, the rows below and above),
    // less the glyph itself.
    const GlyphWords o = glyph_words(glyph, count);
    const GlyphWords below = glyph_words(glyph + stride, count - stride);     // byte i: o[i + stride]
    const GlyphWords above = glyph_words(glyph, count - stride, stride);      // byte i: o[i - stride]
    GlyphWords w;
    for (int k = 0; k < 4; ++k)
        w.w[k] = (o.w[k] | shift_bytes_right(o.w[k]) | shift_bytes_left(o.w[k]) | below.w[k] | above.w[k]) ^ o.w[k];
    std::memcpy(glyph, w.w, static_cast<std::size_t>(count));
}

void style_shade(uint8_t* glyph, int16_t count) {
    const int stride = row_bytes(count);
    if (!stride) return;
    for (int i = 0; i < count; ++i) {
        const bool even_row = (i / stride) % 2 == 0;
        glyph[i] = static_cast<uint8_t>(glyph[i] | (even_row ? 0xAA : 0x55));
    }
}

void style_shadow(uint8_t* glyph, int16_t count) {
    const int stride = row_bytes(count);
    if (!stride) return;
    // Each pixel's neighbours to the left and in the row above, less the
    // glyph itself.
    const GlyphWords o = glyph_words(glyph, count);
    const GlyphWords above = glyph_words(glyph, count - stride, stride);  // byte i: o[i - stride]
    GlyphWords w;
    for (int k = 0; k < 4; ++k) w.w[k] = (o.w[k] | shift_bytes_right(o.w[k]) | above.w[k]) ^ o.w[k];
    std::memcpy(glyph, w.w, static_cast<std::size_t>(count));
}
