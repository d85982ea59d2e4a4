/** @file
 * Formatted and styled text on the frame buffer, and 1-bit bitmap drawing.
 * Bytes below 0x80 are English 8 x 16 glyphs; a byte of 0x80 or more starts a
 * two-byte Johab code drawn as a composed 16 x 16 Hangul glyph (unless
 * single_byte_only is set). The layout comes from text_settings (gfx.h). */
#ifndef ZL_MEDIA_TEXT_TEXT_H
#define ZL_MEDIA_TEXT_TEXT_H

#include <stdint.h>

#include "media/gfx/gfx.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Style bits; the transforms run in this order. Bits 6 and 7 do nothing. */
#define STYLE_BOLD 0x01
#define STYLE_INVERSE 0x02
#define STYLE_UNDERLINE 0x04
#define STYLE_OUTLINE 0x08
#define STYLE_SHADE 0x10
#define STYLE_SHADOW 0x20

/** gprintf formats into this many bytes: longer text is cut at 255 bytes. */
#define TEXT_BUFFER_SIZE 256

#if defined(__GNUC__)
#define ZL_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ZL_PRINTF_LIKE(f, a)
#endif

/** Draws a bitmap of width x height pixels, one continuous bit stream (rows
 * not padded to whole bytes, bit 7 first), top-left at (x, y). Set bits go
 * through put_pixel; row k is drawn in colour + k * colour_step (mod 256). */
void draw_bitmap(int16_t x, int16_t y, int colour, int16_t width, int16_t height,
                 const uint8_t* bits);

/** Formats like printf and draws the text from (x, y); colour (low 8 bits) is
 * the top row's colour of every glyph. No byte has a control meaning. */
void gprintf(int16_t x, int16_t y, int colour, const char* format, ...) ZL_PRINTF_LIKE(4, 5);

/** Setters: they store the low bits of their arguments and nothing else. */
void set_text_metrics(int ascii_advance, int hangul_advance, int line_height);
void set_text_style(int style);
void set_colour_step(int step);
void set_single_byte_only(int flag);
void set_wrap(int wrap, PageFullHandler handler);

/** The style transforms, in place; count is 16 (8 x 16 glyph) or 32
 * (16 x 16 glyph). Any other count leaves the glyph as it is. */
void style_bold(uint8_t* glyph, int16_t count);
void style_inverse(uint8_t* glyph, int16_t count);
void style_underline(uint8_t* glyph, int16_t count);
void style_outline(uint8_t* glyph, int16_t count);
void style_shade(uint8_t* glyph, int16_t count);
void style_shadow(uint8_t* glyph, int16_t count);

#ifdef __cplusplus
}
#endif

#endif
