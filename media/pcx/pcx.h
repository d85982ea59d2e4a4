/* 256-colour PCX pictures (8 bits per pixel, one plane, run-length coded,
 * palette at the end of the file). The codec owns no pixels: the decoder
 * hands each one to a PixelSink, the encoder asks a PixelSource. Every call
 * opens the file, does its work and closes it again. */
#ifndef ZL_MEDIA_PCX_H
#define ZL_MEDIA_PCX_H

#include <stdint.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PCX_HEADER_SIZE 128
#define PCX_PALETTE_MARKER 0x0C
/* The palette tail: the marker byte and 256 x (red, green, blue), 8 bits each. */
#define PCX_PALETTE_TAIL (1 + PALETTE_SIZE)

/* Decodes the picture, delivering its pixel (i, j) to the sink at
 * (x0 + i, y0 + j). Rows are the window width long; when the bytes-per-line
 * field is larger (other writers pad odd rows to an even length), each row is
 * that long and the pad bytes are dropped. Header fields are not validated
 * and the end of the file is not detected: past it every byte counts as 255.
 * Returns 1, or 0 when the file cannot be opened. */
int pcx_load(const char* path, int16_t x0, int16_t y0, PixelSink sink);

/* A row sink: pixel j of `pixels` goes to (x + j, y), for j below count. */
typedef void (*PixelRowSink)(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count);

/* Decodes as pcx_load does and delivers the same pixels in the same order,
 * but several consecutive pixels of a row per call (at most 4,096, never
 * passing x = 32,767 within one call). Returns 1, or 0 when the file cannot
 * be opened. */
int pcx_load_rows(const char* path, int16_t x0, int16_t y0, PixelRowSink sink);

/* Writes the rectangle (x1, y1)-(x2, y2), corners inclusive, asking the
 * source for each pixel, then the palette (0-63 components written as
 * 0-252). Returns 1, or 0 when the file cannot be created or written. */
int pcx_save(const char* path, int16_t x1, int16_t y1, int16_t x2, int16_t y2, PixelSource source,
             const uint8_t* palette);

/* Fills `palette` from the last 768 bytes of the file, each shifted right by
 * two bits. Returns 1, or 0 (palette untouched) when the file cannot be
 * opened or holds fewer than 768 bytes. */
int pcx_read_palette(const char* path, uint8_t* palette);

/* Stores the picture's width and height from the header's window. Returns 1,
 * or 0 (variables untouched) when the file cannot be opened or its header
 * is cut short. */
int pcx_read_size(const char* path, int16_t* width, int16_t* height);

/* What pcx_check finds. */
typedef enum PcxStatus {
    PCX_OK = 0,
    PCX_NOT_FOUND = 1,        /* cannot be opened */
    PCX_NOT_256_COLOURS = 2,  /* not a run-length coded PCX of 8 bits per pixel in one plane */
    PCX_BAD_SIZE = 3,         /* width or height not positive, or rows shorter than the width */
    PCX_CUT_SHORT = 4         /* header, pixel data or palette tail missing */
} PcxStatus;

typedef struct PcxInfo {
    int16_t width, height;
    uint16_t bytes_per_line;
} PcxInfo;

/* Reads the whole file and tells whether pcx_load, pcx_read_palette and
 * pcx_read_size would give a complete picture: a 256-colour header, a
 * positive size, every row's code and the palette tail after it. `info`
 * (may be null) receives the header's size fields when the header was read. */
PcxStatus pcx_check(const char* path, PcxInfo* info);

#ifdef __cplusplus
}
#endif

#endif
