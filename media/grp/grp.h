/** @file
 * Group files (GRP): a 784-byte header (signature, image count, palette)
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

/** Bytes of a group file's header: the signature, the image count and the palette. */
#define GRP_HEADER_SIZE 784
/** The most images a group file holds: its count is one byte. */
#define GRP_MAX_IMAGES 255
/** Largest ImageBlock: head and pixels together fit 16 bits. */
#define GRP_MAX_BLOCK_SIZE 65535u

/** An open group file. The caller reads and writes `count` and `palette`;
 * grp_close writes both into the header in create and append modes. */
typedef struct GroupFile {
    uint8_t count;    /**< images in the file; the caller adds 1 per written image */
    uint8_t mode;     /**< the OpenMode given to grp_open */
    Palette palette;  /**< 0-63 per component; all zero after a create */
    uint16_t room; /**< the library's own, in what was padding (the handle's size and the other fields'
                        places stay): what grp_image_size last told the caller the next image needs, which
                        grp_read_image keeps within should the file change meanwhile; 0 when not asked since */
    FILE* stream;  /**< the open file; the library's own, closed by grp_close */
} GroupFile;

/** Opens a group file. MODE_READ and MODE_APPEND need the signature, a count
 * above 0 and a whole palette; MODE_APPEND also needs every counted image to
 * lie within the file, and places new images directly after the last counted
 * one (bytes left there by an interrupted append are overwritten).
 * MODE_CREATE creates the file or writes over it, and grp_close cuts away
 * what is left of its old bytes. Create and append lock the file until
 * grp_close, as OpenMode tells. Null on any failure, having released what it
 * took; a failed create or append may have waited for the lock, and a failed
 * create may have left a header that counts no image. */
GroupFile* grp_open(const char* path, OpenMode mode);

/** As grp_open, on a stream the caller opened (for MODE_CREATE and
 * MODE_APPEND, for reading and writing; "r+b" so that nothing is cut before
 * the lock). The header is read or written from offset 0, and a create
 * leaves a regular file exactly what it wrote. The handle owns the stream
 * from here on: grp_close closes it, and so does a failure, null included. */
GroupFile* grp_open_stream(FILE* stream, OpenMode mode);

/** Create and append modes: rewrites the header with `count` and `palette`
 * and waits until the device holds it. Closes the stream and frees the
 * handle in every mode. Returns 1, or 0 when the header rewrite or the close
 * failed (the handle is gone either way). */
int grp_close(GroupFile* file);

/** Bytes the next image needs as an ImageBlock (width x height + 4), without
 * moving the stream; 0 when no head can be read or the image would not fit
 * an ImageBlock (more than 65,535 bytes). */
uint16_t grp_image_size(GroupFile* file);

/** Decodes the next image into `block`, which has room for grp_image_size
 * bytes. A run past the end of its row is cut there. Returns 1. Returns 0
 * when the image would not fit an ImageBlock, or the file changed since
 * grp_image_size so that it needs more room than that said (nothing stored,
 * the stream left on the image), or when the file ended inside the image (the rest of
 * the block is then filled as runs of colour 255, and the stream is at the
 * end). */
int grp_read_image(GroupFile* file, ImageBlock* block);

/** Passes over the next image, consuming exactly what grp_read_image would
 * for every image it accepts. An image too large for an ImageBlock (more than
 * 65,535 bytes), which grp_read_image refuses without moving the stream, is
 * passed over all the same, so that the images after it stay reachable. When
 * the file ends inside the image, the stream is left at the end. */
void grp_skip_image(GroupFile* file);

/** Appends `block` as the next image and waits until the device holds it
 * (the header, rewritten by grp_close, follows it there). Does not change
 * `count`. Returns 1, or 0 when nothing may be written (a handle
 * opened in MODE_READ, a file that already holds 255 images, a block of more
 * than 65,535 bytes) or the stream reports a write error; in that case the
 * stream is put back where the image began. */
int grp_write_image(GroupFile* file, const ImageBlock* block);

/** Asks for the mapped walk, once for the process: from here on the walks
 * over a group file's images (grp_walk_images, and an append's pass to the
 * end of the file) read a regular file where the system keeps it, mapped,
 * instead of in large reads. For that the library installs its own SIGBUS
 * handler, chained to the one in place before the call: a file that another
 * program cuts under a walk then ends the walk, which reads the rest
 * through the stream, and every other bus fault goes on to the program's
 * handler (or ends the process, as without it). A handler the program
 * installs after the call replaces the library's; the walks then read again.
 * Without the call the library installs no signal handler at all. Returns 1
 * when the handler is in place, 0 where files are not mapped (the walks
 * read either way). */
int grp_enable_mapped_walk(void);

/** Where a stored image lies, as a walk over the file finds it. */
typedef struct GrpImageSpan {
    long offset;             /**< of its 4-byte head */
    long end;                /**< just after its code; the end of the file when it is cut short */
    uint16_t width, height;  /**< from its head; 0 x 0 when the file ends inside the head */
    uint8_t whole;           /**< 0 when the file ends inside the image */
} GrpImageSpan;
/** @var GrpImageSpan::width
 * Its width, from its head; 0 when the file ends inside the head. */

/** Passes over up to `count` images from the stream's position, each as
 * grp_skip_image does (images too large for an ImageBlock included), decoding
 * no pixel, and describes them in `spans`. After grp_enable_mapped_walk a
 * regular file that no other writer holds is read where the system keeps
 * it, mapped; anything else in large blocks. Stops after the first image
 * that the file ends inside. Returns the number of spans filled; the stream
 * is left just after the last image passed over (at the end of the file
 * after a cut one). */
unsigned grp_walk_images(GroupFile* file, GrpImageSpan* spans, unsigned count);

/** What is wrong with a group file, as grp_check_header and grp_span_status
 * find it: the header's faults in the order they are looked for, then an
 * image's. */
typedef enum GrpStatus {
    GRP_OK = 0,
    GRP_NOT_FOUND = 1,          /**< cannot be opened (errno tells why) */
    GRP_NO_SIGNATURE = 2,       /**< fewer than 15 bytes, or not the signature */
    GRP_NO_COUNT = 3,           /**< the file ends after the signature, before the image count */
    GRP_NO_IMAGES = 4,          /**< the image count is 0 */
    GRP_PALETTE_CUT_SHORT = 5,  /**< the file ends inside the palette */
    GRP_HEAD_CUT_SHORT = 6,     /**< the file ends inside an image's 4-byte head */
    GRP_IMAGE_TOO_LARGE = 7,    /**< an image of more than 65,535 bytes as an ImageBlock */
    GRP_IMAGE_CUT_SHORT = 8     /**< the file ends inside an image's code */
} GrpStatus;

/** What grp_check_header reads of a file. */
typedef struct GrpHeaderInfo {
    long file_size;     /**< bytes in the file */
    long header_bytes;  /**< bytes of the header the file holds, up to GRP_HEADER_SIZE */
    uint8_t count;      /**< the image count, when the file holds it */
} GrpHeaderInfo;

/** Reads the start of the file at `path` and tells whether grp_open would
 * find a whole header there: GRP_OK, or the first of GRP_NOT_FOUND to
 * GRP_PALETTE_CUT_SHORT that applies. `info` (may be null) receives what was
 * read once the file was opened (all zero before that). */
GrpStatus grp_check_header(const char* path, GrpHeaderInfo* info);

/** What a span from grp_walk_images says of its image: GRP_OK for a whole
 * image, else GRP_HEAD_CUT_SHORT, GRP_IMAGE_TOO_LARGE or GRP_IMAGE_CUT_SHORT,
 * the first that applies. */
GrpStatus grp_span_status(const GrpImageSpan* span);

/** One image as grp_each_image comes to it. */
typedef struct GrpItem {
    unsigned index;          /**< from 1, the walk's first image */
    GrpImageSpan span;       /**< where it lies, and its size from its head */
    GrpStatus status;        /**< GRP_OK, or GRP_HEAD_CUT_SHORT, GRP_IMAGE_TOO_LARGE or GRP_IMAGE_CUT_SHORT */
    const ImageBlock* block; /**< the image decoded, when status is GRP_OK and room was given; else null */
} GrpItem;

/** Called by grp_each_image with each image in turn: returns 1 to go on, 0
 * to stop the walk there. */
typedef int (*GrpImageVisit)(void* user, const GrpItem* item);

/** Comes to the next `count` images in turn from the stream's position (the
 * first image after grp_open) and calls `visit` with each, `user` passed on.
 * With `room` (GRP_MAX_BLOCK_SIZE bytes) each whole image is decoded into it
 * by grp_read_image, where it stays valid until `visit` returns; without it
 * the images are passed over undecoded, as grp_walk_images does. An image
 * too large for an ImageBlock is passed over (status GRP_IMAGE_TOO_LARGE)
 * and the walk goes on when `visit` says so; an image the file ends inside
 * ends the walk after its call. Returns 1 when the walk came to all `count`
 * images, the file ending inside none of them, and `visit` never returned
 * 0; otherwise 0. The stream is left just after the last image come to (at
 * the end of the file after a cut one). */
int grp_each_image(GroupFile* file, unsigned count, ImageBlock* room, GrpImageVisit visit, void* user);

#ifdef __cplusplus
}
#endif

#endif
