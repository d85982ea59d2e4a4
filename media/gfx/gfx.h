/** @file
 * The frame buffer: one 320 x 200 page of palette indices in ordinary memory,
 * its row table, clip window, sine table and text settings, and the basic
 * pixel and block operations. */
#ifndef ZL_MEDIA_GFX_H
#define ZL_MEDIA_GFX_H

#include <stdint.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GFX_ prefix: PAGE_SIZE alone is a system macro on some C libraries. */
/** Pixels a row of the page and of the screen. */
#define GFX_PAGE_WIDTH 320
/** Rows of the page and of the screen. */
#define GFX_PAGE_HEIGHT 200
/** Bytes of a page: 320 x 200. */
#define GFX_PAGE_SIZE 64000u

typedef uint8_t FrameBuffer;           /**< GFX_PAGE_SIZE bytes, pixel (x, y) at y * 320 + x */
/** The offset of each row, y * 320, by which every pixel is addressed. */
typedef uint16_t RowTable[GFX_PAGE_HEIGHT];
/** The sine of each whole degree 0-359, times 100, truncated (from -99 to 99); the transitions read it. */
typedef int16_t SineTable[360];

/** The rectangle drawing stays inside; (0, 0, 319, 199) after gfx_init. */
typedef struct ClipWindow {
    int16_t left, top, right, bottom; /**< inclusive */
} ClipWindow;
/** @var ClipWindow::left
 * The leftmost column inside. */
/** @var ClipWindow::top
 * The top row inside. */
/** @var ClipWindow::right
 * The rightmost column inside. */

/** Called when wrapped text passes the clip window's bottom. */
typedef void (*PageFullHandler)(void);

/** How text is laid out (media/text/text.h sets each field). */
typedef struct TextSettings {
    uint8_t ascii_advance;  /**< x advance after an English character (8 after gfx_init) */
    uint8_t hangul_advance;  /**< x advance after a Hangul syllable (16) */
    uint8_t line_height;  /**< y advance when text wraps; places the underline too (16) */
    uint8_t style;  /**< STYLE_ bits of media/text/text.h (0) */
    uint16_t colour_step;  /**< added to the colour after each glyph row, modulo 256 (0 at start; gfx_init keeps it) */
    uint8_t single_byte_only;  /**< nonzero: bytes 0x80-0xFF are single-byte characters too (gfx_init keeps it) */
    uint8_t wrap;  /**< nonzero: wrap at the clip window's right edge (0) */
    PageFullHandler on_page_full;  /**< called when wrapped text passes the bottom (none) */
} TextSettings;

/** The frame buffer, GFX_PAGE_SIZE bytes, valid from gfx_init to gfx_shutdown (null otherwise); like the
 * tables and settings below, one for the whole program. */
extern FrameBuffer* frame_buffer;
/** The row table (see RowTable). */
extern RowTable row_table;
/** The clip window set_clip stores. */
extern ClipWindow clip_window;
/** The sine table, built by gfx_init. */
extern SineTable sine_table;
/** The text settings, put back to their defaults by gfx_init. */
extern TextSettings text_settings;

/** Sets the 320 x 200 256-colour mode (BIOS mode 0x13), builds the tables and takes a cleared frame buffer from the far heap. Returns 1, or 0 when the frame buffer cannot be had (the mode is set then; call gfx_shutdown). */
int gfx_init(void);
/** Frees the frame buffer (if any) and sets text mode 0x03. May be called without gfx_init. */
void gfx_shutdown(void);
/** Fills the whole frame buffer with the colour, whatever the clip window. */
void clear_page(uint8_t colour);
/** Writes one pixel when (x, y) is inside the clip window; does nothing otherwise. */
void put_pixel(int16_t x, int16_t y, uint8_t colour);
/** Pixel j of `pixels` to (x + j, y), each exactly as put_pixel would store
 * it, for j below count; x + count - 1 must not pass 32,767. The row-sink
 * shape of pcx_load_rows. */
void put_pixel_row(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count);
/** Returns the pixel at (x, y), or 0 when (x, y) is outside the clip window. */
uint8_t get_pixel(int16_t x, int16_t y);
/** Sets the clip window, inclusive, unchecked: keep it within the page. */
void set_clip(int16_t left, int16_t top, int16_t right, int16_t bottom);
/** Returns the bytes get_block needs for the rectangle with corners (x1, y1) and (x2, y2), inclusive: width x height + 4, modulo 65,536. */
uint16_t block_size(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
/** Captures that rectangle of the frame buffer into block (block_size bytes): its head, then the pixels; pixels outside the clip window come as 255. */
void get_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ImageBlock* block);
/** Copies between the frame buffer (page 0) and the screen (page 1): show_page(0, 1) shows the frame buffer; any other pair copies the screen back into the frame buffer. Neither waits for the retrace (wait_retrace first for a copy without tearing). */
void show_page(int16_t from, int16_t to);

/** The library's pseudo-random generator: the classic 15-bit generator of the
 * C library (x = x * 1103515245 + 12345, result (x / 65536) % 32768).
 * gfx_init starts it from the low 16 bits of the calendar time. */
/** Starts the generator of gfx_rand from a number (a game that must run the same every time sets it). */
void gfx_srand(uint32_t start);
uint16_t gfx_rand(void); /**< 0 to 32,767 */

#ifdef __cplusplus
}
#endif

#endif
