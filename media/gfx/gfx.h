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

/** GFX_ prefix: PAGE_SIZE alone is a system macro on some C libraries. */
#define GFX_PAGE_WIDTH 320
#define GFX_PAGE_HEIGHT 200
#define GFX_PAGE_SIZE 64000u

typedef uint8_t FrameBuffer;           /**< GFX_PAGE_SIZE bytes, pixel (x, y) at y * 320 + x */
typedef uint16_t RowTable[GFX_PAGE_HEIGHT];
typedef int16_t SineTable[360];

typedef struct ClipWindow {
    int16_t left, top, right, bottom; /**< inclusive */
} ClipWindow;

typedef void (*PageFullHandler)(void);

typedef struct TextSettings {
    uint8_t ascii_advance;
    uint8_t hangul_advance;
    uint8_t line_height;
    uint8_t style;
    uint16_t colour_step;
    uint8_t single_byte_only;
    uint8_t wrap;
    PageFullHandler on_page_full;
} TextSettings;

/** The library-wide instances; valid from gfx_init to gfx_shutdown. */
extern FrameBuffer* frame_buffer;
extern RowTable row_table;
extern ClipWindow clip_window;
extern SineTable sine_table;
extern TextSettings text_settings;

int gfx_init(void);
void gfx_shutdown(void);
void clear_page(uint8_t colour);
void put_pixel(int16_t x, int16_t y, uint8_t colour);
/** Pixel j of `pixels` to (x + j, y), each exactly as put_pixel would store
 * it, for j below count; x + count - 1 must not pass 32,767. The row-sink
 * shape of pcx_load_rows. */
void put_pixel_row(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count);
uint8_t get_pixel(int16_t x, int16_t y);
void set_clip(int16_t left, int16_t top, int16_t right, int16_t bottom);
uint16_t block_size(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void get_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ImageBlock* block);
void show_page(int16_t from, int16_t to);

/** The library's pseudo-random generator: the classic 15-bit generator of the
 * C library (x = x * 1103515245 + 12345, result (x / 65536) % 32768).
 * gfx_init starts it from the low 16 bits of the calendar time. */
void gfx_srand(uint32_t start);
uint16_t gfx_rand(void); /**< 0 to 32,767 */

#ifdef __cplusplus
}
#endif

#endif
