/** @file
 * Files written whole or not at all, for programs: a saved score, a
 * screenshot, a recording. The contents go into a new file in the target's
 * folder, which is synchronised to the disk and only then given the target's
 * name, so that a failed or interrupted write leaves any earlier file of that
 * name as it was. An existing target that is a device or a pipe is written
 * into directly. The toolkit's own programs write every file this way. */
#ifndef ZL_PLATFORM_SAVE_H
#define ZL_PLATFORM_SAVE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Writes the contents of a file onto @p stream, which save_file opened and
 * closes; returns 1 when every byte was written, 0 to give up (the target is
 * then left as it was). */
typedef int (*SaveWriter)(FILE* stream, void* context);

/** Makes the file @p path from what @p write puts on the stream it is given
 * (with @p context), replacing any file of that name once the new one is
 * whole and on the disk. Returns 1 on success; 0 when the file could not be
 * made, @p write returned 0, or a write, the sync or the rename failed:
 * save_error() then says why, and the earlier file is untouched. */
int save_file(const char* path, SaveWriter write, void* context);

/** As save_file, for @p size bytes at @p bytes. Returns 1 or 0. */
int save_bytes(const char* path, const void* bytes, size_t size);

/** Why the last save_file or save_bytes of this thread failed ("cannot
 * write score.dat: No space left on device"), or "" after a success. */
const char* save_error(void);

#ifdef __cplusplus
}
#endif

#endif
