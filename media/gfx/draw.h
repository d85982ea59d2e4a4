/** @file
 * Drawing primitives and image blocks on the frame buffer, all within the
 * clip window. Nothing reaches the screen until show_page. */
#ifndef ZL_MEDIA_DRAW_H
#define ZL_MEDIA_DRAW_H

#include <stdint.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Both ends included; the points depend on the direction of the line. */
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
/** Outline of the rectangle with these opposite corners, in any order. */
void draw_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
/** Filled rectangle from top-left (x1, y1) to bottom-right (x2, y2); reversed
 * corners draw nothing. */
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
/** Midpoint circle outline; a negative radius draws nothing. */
void draw_circle(int16_t cx, int16_t cy, int16_t radius, uint8_t colour);
/** 4-connected scan-line fill of the area of the colour found at (x, y). */
void flood_fill(int16_t x, int16_t y, uint8_t colour);

/**@{*/
/** Block pixel (i, j) goes to page point (x + i, y + j) where that is inside
 * the clip window; the masked form skips pixels equal to key. */
void put_block(int16_t x, int16_t y, const ImageBlock* block);
void put_block_masked(int16_t x, int16_t y, uint8_t key, const ImageBlock* block);
/**@}*/
/** Nearest-neighbour copy of source at new_width x new_height into destination,
 * which holds new_width * new_height + 4 bytes. A width or height of 0 or less
 * writes only the header. */
void scale_block(ImageBlock* destination, const ImageBlock* source, int16_t new_width, int16_t new_height);

#ifdef __cplusplus
}
#endif

#endif
