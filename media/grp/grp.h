/* Group files (GRP): a 784-byte header (signature, image count, palette)
 * and the images one after another, each an ImageBlock head followed by its
 * run-length coded rows. */
#ifndef ZL_MEDIA_GRP_H
#define ZL_MEDIA_GRP_H

#include <stdint.h>
#include <stdio.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GRP_HEADER_SIZE 784
#define GRP_MAX_IMAGES 255
/* Largest ImageBlock: head and pixels together fit 16 bits. */
#define GRP_MAX_BLOCK_SIZE 65535u

/* An open group file. The caller reads and writes `count` and `palette`;
 * grp_close writes both into the header in create and append modes. */
typedef struct GroupFile {
    uint8_t count;    /* images in the file; the caller adds 1 per written image */
    uint8_t mode;     /* the OpenMode given to grp_open */
    Palette palette;  /* 0-63 per component; all zero after a create */
    FILE* stream;
} GroupFile;

/* Opens a group file. MODE_READ and MODE_APPEND need the signature, a count
 * above 0 and a whole palette; MODE_APPEND also needs every counted image to
 * lie within the file, and places new images directly after the last counted
 * one (bytes left there by an interrupted append are overwritten).
 * MODE_CREATE creates or empties the file. Null on any failure, having
 * released what it took. */
GroupFile* grp_open(const char* path, OpenMode mode);

/* Create and append modes: rewrites the header with `count` and `palette`.
 * Closes the stream and frees the handle in every mode. Returns 1, or 0 when
 * the header rewrite or the close failed (the handle is gone either way). */
int grp_close(GroupFile* file);

/* Bytes the next image needs as an ImageBlock (width x height + 4), without
 * moving the stream; 0 when no head can be read or the image would not fit
 * an ImageBlock (more than 65,535 bytes). */
uint16_t grp_image_size(GroupFile* file);

/* Decodes the next image into `block`, which has room for grp_image_size
 * bytes. A run past the end of its row is cut there. Returns 1. Returns 0
 * when the image would not fit an ImageBlock (nothing stored, the stream
 * left on the image), or when the file ended inside the image (the rest of
 * the block is then filled as runs of colour 255, and the stream is at the
 * end). */
int grp_read_image(GroupFile* file, ImageBlock* block);

/* Passes over the next image, consuming exactly what grp_read_image would. */
void grp_skip_image(GroupFile* file);

/* Appends `block` as the next image and flushes it to the file. Does not
 * change `count`. Returns 1, or 0 when nothing may be written (a handle
 * opened in MODE_READ, a file that already holds 255 images, a block of more
 * than 65,535 bytes) or the stream reports a write error; in that case the
 * stream is put back where the image began. */
int grp_write_image(GroupFile* file, const ImageBlock* block);

#ifdef __cplusplus
}
#endif

#endif
