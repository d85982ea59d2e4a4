/** @file
 * Types and constants shared by the media modules. */
#ifndef ZL_MEDIA_TYPES_H
#define ZL_MEDIA_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** How a container file (group file, sound bank) is opened. A handle opened
 * in MODE_CREATE or MODE_APPEND holds an exclusive lock on the file until it
 * is closed: a second writer waits in the open call for it (and a create
 * writes over the file only once it holds it), so that concurrent appends take
 * turns. Readers never wait for a lock (a group file's walk over its images
 * holds a read lock on the open file while it lasts, when it can have one,
 * so that no writer cuts the file it maps). The writers' lock is a lock of
 * the open file (fcntl F_OFD_SETLKW where the system has it): other
 * processes and other threads of the holder wait for it alike. Once the
 * lock is held the path must still name the file opened: a file renamed
 * into place while the writer waited is opened (and waited for) again, at
 * most 64 times; the toolkit's own replaces hold the lock of the file they
 * rename over across the rename. A stream without a file
 * descriptor (fmemopen) is neither locked nor synchronised. */
typedef enum OpenMode { MODE_READ = 0, MODE_CREATE = 1, MODE_APPEND = 2 } OpenMode;

/**@{*/
/** File signatures: 14 ASCII characters and a 0x00, 15 bytes in all. */
#define SIGNATURE_SIZE 15
#define SND_SIGNATURE "zorlam SND 1.0"
#define GRP_SIGNATURE "zorlam GRP 1.0"
/**@}*/

/**@{*/
/** Palette: 256 x (red, green, blue), each 0-63. */
#define PALETTE_SIZE 768
typedef uint8_t Palette[PALETTE_SIZE];
/**@}*/

/** ImageBlock: u16 width, u16 height (little-endian), then width x height
 * pixel bytes row by row; at most 65,535 bytes in all. Passed as a byte
 * pointer to its first byte. */
typedef uint8_t ImageBlock;
/** Bytes of an ImageBlock's head (width and height) before its pixels. */
#define IMAGE_BLOCK_HEAD 4

/**@{*/
/** Returns an ImageBlock's width and height, from its head. */
static inline uint16_t image_block_width(const ImageBlock* block) {
    return (uint16_t)(block[0] | (block[1] << 8));
}
static inline uint16_t image_block_height(const ImageBlock* block) {
    return (uint16_t)(block[2] | (block[3] << 8));
}
/**@}*/

/**@{*/
/** Pixel callbacks of the PCX codec; put_pixel and get_pixel have these shapes. */
typedef void (*PixelSink)(int16_t x, int16_t y, uint8_t colour);
typedef uint8_t (*PixelSource)(int16_t x, int16_t y);
/**@}*/
/**@{*/
/** The same shapes with the caller's context, handed back on every call. */
typedef void (*UserPixelSink)(void* user, int16_t x, int16_t y, uint8_t colour);
typedef uint8_t (*UserPixelSource)(void* user, int16_t x, int16_t y);
/**@}*/

#ifdef __cplusplus
}
#endif

#endif
