/** @file
 * 256-colour PCX pictures (8 bits per pixel, one plane, run-length coded,
 * palette at the end of the file). The codec owns no pixels: the decoder
 * hands each one to a PixelSink, the encoder asks a PixelSource. Every path
 * call opens the file, does its work and closes it again; the _memory calls
 * do the same work on a whole file held by the caller, and pcx_decode reads
 * a file once, from first byte to last, through a PcxReader. */
#ifndef ZL_MEDIA_PCX_H
#define ZL_MEDIA_PCX_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Bytes of a PCX file's header, before the pixels' code. */
#define PCX_HEADER_SIZE 128
/** The byte before the palette at a 256-colour file's end. */
#define PCX_PALETTE_MARKER 0x0C
/** The palette tail: the marker byte and 256 x (red, green, blue), 8 bits each. */
#define PCX_PALETTE_TAIL (1 + PALETTE_SIZE)

/** Decodes the picture, delivering its pixel (i, j) to the sink at
 * (x0 + i, y0 + j). Rows are the window width long; when the bytes-per-line
 * field is larger (other writers pad odd rows to an even length), each row is
 * that long and the pad bytes are dropped. Header fields are not validated
 * and the end of the file is not detected: past it every byte counts as 255.
 * Returns 1, or 0 when the file cannot be opened. */
int pcx_load(const char* path, int16_t x0, int16_t y0, PixelSink sink);

/** As pcx_load, the sink being called with `user` (so that a caller needs no
 * file-scope state to say where the pixels go). The same pixels in the same
 * order; returns 1, or 0 when the file cannot be opened. */
int pcx_load_user(const char* path, int16_t x0, int16_t y0, UserPixelSink sink, void* user);

/** A row sink: pixel j of `pixels` goes to (x + j, y), for j below count. */
typedef void (*PixelRowSink)(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count);

/** Decodes as pcx_load does and delivers the same pixels in the same order,
 * but several consecutive pixels of a row per call (at most 4,096, never
 * passing x = 32,767 within one call). Returns 1, or 0 when the file cannot
 * be opened. */
int pcx_load_rows(const char* path, int16_t x0, int16_t y0, PixelRowSink sink);

/** Writes the rectangle (x1, y1)-(x2, y2), corners inclusive, asking the
 * source for each pixel once, row by row, then the palette (0-63 components
 * written as 0-252). Returns 1, or 0 when the file cannot be created or
 * written, or there is no memory for a row and its code (3 bytes a pixel;
 * no file is created then). */
int pcx_save(const char* path, int16_t x1, int16_t y1, int16_t x2, int16_t y2, PixelSource source,
             const uint8_t* palette);

/** As pcx_save, on a stream the caller opened for writing and keeps (it is
 * flushed, not closed): the picture goes at the stream's position. Returns
 * 1, or 0 on a write error or without memory for a row (nothing written). */
int pcx_save_stream(FILE* stream, int16_t x1, int16_t y1, int16_t x2, int16_t y2, PixelSource source,
                    const uint8_t* palette);
/** As pcx_save_stream, the source being called with `user` (so that a caller
 * needs no file-scope state to say which picture it hands over). */
int pcx_save_stream_user(FILE* stream, int16_t x1, int16_t y1, int16_t x2, int16_t y2, UserPixelSource source,
                         void* user, const uint8_t* palette);

/** Fills `palette` from the last 768 bytes of the file, each shifted right by
 * two bits. Returns 1, or 0 (palette untouched) when the file cannot be
 * opened or holds fewer than 768 bytes. */
int pcx_read_palette(const char* path, uint8_t* palette);

/** Stores the picture's width and height from the header's window. Returns 1,
 * or 0 (variables untouched) when the file cannot be opened or its header
 * is cut short. */
int pcx_read_size(const char* path, int16_t* width, int16_t* height);

/** What pcx_check finds. */
typedef enum PcxStatus {
    PCX_OK = 0,
    PCX_NOT_FOUND = 1,        /**< cannot be opened */
    PCX_NOT_256_COLOURS = 2,  /**< not a run-length coded PCX of 8 bits per pixel in one plane */
    PCX_BAD_SIZE = 3,         /**< width or height not positive, or rows shorter than the width */
    PCX_CUT_SHORT = 4,        /**< header, pixel data or palette tail missing */
    PCX_TOO_LARGE = 5         /**< more pixels than the caller's buffer holds (pcx_decode only) */
} PcxStatus;

/** A PCX header's size fields. */
typedef struct PcxInfo {
    int16_t width, height;
    uint16_t bytes_per_line;  /**< the bytes each coded row holds, pad bytes included */
} PcxInfo;
/** @var PcxInfo::width
 * The picture's width, from the header's window. */
/** @var PcxInfo::height
 * The picture's height, from the header's window. */

/** Reads the whole file and tells whether pcx_load, pcx_read_palette and
 * pcx_read_size would give a complete picture: a 256-colour header, a
 * positive size, every row's code and the palette tail after it. `info`
 * (may be null) receives the header's size fields when the header was read. */
PcxStatus pcx_check(const char* path, PcxInfo* info);

/**@{*/
/** The same operations on a whole file of `size` bytes at `data` (data may be
 * null when size is 0). Each gives what its path form gives for a file
 * holding those bytes, and never reads outside them; pcx_load_memory and
 * pcx_load_rows_memory return 1. */
int pcx_load_memory(const uint8_t* data, size_t size, int16_t x0, int16_t y0, PixelSink sink);
int pcx_load_memory_user(const uint8_t* data, size_t size, int16_t x0, int16_t y0, UserPixelSink sink,
                         void* user);
int pcx_load_rows_memory(const uint8_t* data, size_t size, int16_t x0, int16_t y0, PixelRowSink sink);
int pcx_read_palette_memory(const uint8_t* data, size_t size, uint8_t* palette);
int pcx_read_size_memory(const uint8_t* data, size_t size, int16_t* width, int16_t* height);
PcxStatus pcx_check_memory(const uint8_t* data, size_t size, PcxInfo* info);
/**@}*/

/** Where pcx_decode takes a file's bytes from, first to last: `read` stores up
 * to `size` bytes at `buffer` and returns how many it stored, 0 once the file
 * has ended (a read error counts as the end). `user` is handed back to it. */
typedef struct PcxReader {
    size_t (*read)(void* user, uint8_t* buffer, size_t size);  /**< stores up to size bytes at buffer; returns how many, 0 at the end */
    void* user;  /**< handed back to read */
} PcxReader;

/** Checks and decodes a file in one pass over its bytes. The checks and their
 * order are pcx_check's, with PCX_TOO_LARGE after PCX_BAD_SIZE: the header's
 * width x height exceeds `capacity`, found before any pixel is decoded.
 * Otherwise the picture is decoded into `pixels`, width bytes per row, rows
 * top to bottom: what pcx_load delivers to (0, 0)-(width - 1, height - 1),
 * pad bytes and the part of a run past its row's end dropped. On PCX_OK
 * `palette` (may be null) receives what pcx_read_palette gives; on any other
 * status it is untouched and `pixels` may hold part of the picture. `info`
 * (may be null) receives the header's size fields once the header was read.
 * With `pixels` null the file is only checked, as pcx_check does, and
 * `capacity` is not looked at. The reader is read to the end of the file
 * unless a check fails before. */
PcxStatus pcx_decode(const PcxReader* reader, PcxInfo* info, uint8_t* palette, uint8_t* pixels,
                     size_t capacity);
/** pcx_decode of a whole file of `size` bytes at `data`. */
PcxStatus pcx_decode_memory(const uint8_t* data, size_t size, PcxInfo* info, uint8_t* palette,
                            uint8_t* pixels, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
