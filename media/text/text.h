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
#define STYLE_BOLD 0x01  /**< each set pixel also sets the one to its right */
#define STYLE_INVERSE 0x02  /**< every pixel of the glyph cell flipped */
#define STYLE_UNDERLINE 0x04  /**< row line_height - 1 of the glyph set (its bottom row when the line is taller) */
#define STYLE_OUTLINE 0x08  /**< the pixels around the glyph (left, right, above, below) instead of the glyph */
#define STYLE_SHADE 0x10  /**< a checkerboard of set pixels over the whole cell */
#define STYLE_SHADOW 0x20  /**< the pixels just right of and below the glyph instead of the glyph */

/** gprintf formats into this many bytes: longer text is cut at 255 bytes. */
#define TEXT_BUFFER_SIZE 256

#if defined(__GNUC__)
/** Lets the compiler check a printf-like call's arguments (format at f, arguments from a). */
#define ZL_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ZL_PRINTF_LIKE(f, a)  /**< nothing, for other compilers */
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
/** Sets text_settings.style: STYLE_ bits, 0 for plain text. */
void set_text_style(int style);
/** Sets text_settings.colour_step, added to the colour after each glyph row (0: one colour). */
void set_colour_step(int step);
/** Sets text_settings.single_byte_only: nonzero makes bytes 0x80-0xFF single-byte characters (no Hangul). */
void set_single_byte_only(int flag);
/** Sets wrapping at the clip window's right edge (wrap nonzero) and the handler called when wrapped text passes the bottom (may be null). */
void set_wrap(int wrap, PageFullHandler handler);

/**@{*/
/** The style transforms, in place; count is 16 (8 x 16 glyph) or 32
 * (16 x 16 glyph). Any other count leaves the glyph as it is. */
void style_bold(uint8_t* glyph, int16_t count);
void style_inverse(uint8_t* glyph, int16_t count);
void style_underline(uint8_t* glyph, int16_t count);
void style_outline(uint8_t* glyph, int16_t count);
void style_shade(uint8_t* glyph, int16_t count);
void style_shadow(uint8_t* glyph, int16_t count);
/**@}*/

#ifdef __cplusplus
}
#endif

#endif
