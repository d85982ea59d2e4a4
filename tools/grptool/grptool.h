/* grptool's commands as functions, for its command line and for other front
 * ends. Each writes its report to `out` and its faults to `err`, and returns
 * the exit status: 0 success, 1 a refused or bad file, 2 a usage error. */
#ifndef ZL_TOOLS_GRPTOOL_H
#define ZL_TOOLS_GRPTOOL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum GrptoolFormat { GRPTOOL_PNG = 0, GRPTOOL_PCX = 1 } GrptoolFormat;

/* The count, then index, width, height, stored bytes and offset per image. */
int grptool_list(const char* path, FILE* out, FILE* err);

/* 0 when the header and every counted image are whole; otherwise 1 and the
 * first fault with its offset. Bytes after the last counted image are a
 * warning (status 0). */
int grptool_check(const char* path, FILE* out, FILE* err);

/* Writes the images with the given indices (from 1; all when count is 0) as
 * dir/001.png, ... (or .pcx). Existing files are replaced only with `force`;
 * nothing is written unless every requested image can be. */
int grptool_extract(const char* path, const unsigned* indices, size_t count, const char* dir,
                    GrptoolFormat format, int force, FILE* out, FILE* err);

/* A new group file from pictures, in order: 256-colour PCX, and PNG of any
 * kind. When the first picture is indexed (PCX or palette PNG) the file takes
 * its palette, and with `remap` the colours of a later picture that the
 * palette lacks go to its nearest colours. Otherwise the palette is built
 * from the colours of all the pictures (at most 256, exactly), the first seen
 * first. Fully transparent pixels take colour index `key` (0-255; -1 for
 * none, which refuses them). */
int grptool_pack(const char* out_path, const char* const* inputs, size_t count, int remap, int key, int force,
                 FILE* out, FILE* err);

/* A copy of the file holding every whole counted image, with the count to
 * match; says what it dropped. */
int grptool_repair(const char* path, const char* out_path, int force, FILE* out, FILE* err);

/* An image block as an indexed PNG with the palette expanded from 6 to 8
 * bits as the display does. Returns 1 with *data (release it with
 * grptool_free) and *size, or 0. */
int grptool_image_png(const ImageBlock* block, const uint8_t* palette, uint8_t** data, size_t* size);
void grptool_free(void* data);

/* The whole command line: argv[0] is the program, argv[1] the command. */
int grptool_main(int argc, char** argv, FILE* out, FILE* err);

#ifdef __cplusplus
}
#endif

#endif
