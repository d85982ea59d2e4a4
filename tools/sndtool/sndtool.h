/* sndtool's commands as functions, for its command line and for other front
 * ends. Each writes its report to `out` and its faults to `err`, and returns
 * the exit status: 0 success, 1 a refused or bad file, 2 a usage error. */
#ifndef ZL_TOOLS_SNDTOOL_H
#define ZL_TOOLS_SNDTOOL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The count, then index, samples, time constant, rate, duration and offset
 * per entry. */
int sndtool_list(const char* path, FILE* out, FILE* err);

/* 0 when the header and every counted entry are whole; otherwise 1 and the
 * first fault with its offset. Bytes after the last counted entry are a
 * warning (status 0). */
int sndtool_check(const char* path, FILE* out, FILE* err);

/* Writes the entries with the given indices (from 1; all when count is 0) as
 * dir/001.wav, ...: 8-bit unsigned mono at the entry's rate. Existing files
 * are replaced only with `force`; nothing is written unless every requested
 * entry can be. */
int sndtool_extract(const char* path, const unsigned* indices, size_t count, const char* dir, int force,
                    FILE* out, FILE* err);

/* A new sound bank from VOC files (their first block, as the converter reads
 * it) and any sound file libsndfile reads, in order, each mixed to mono and
 * made 8-bit unsigned. `rate` 0 keeps each file's own rate where a time
 * constant gives it within 1 %; otherwise the sound is resampled to the
 * nearest rate a time constant gives (to `rate`, or to the file's). */
int sndtool_pack(const char* out_path, const char* const* inputs, size_t count, uint32_t rate, int force,
                 FILE* out, FILE* err);

/* A copy of the bank holding every whole counted entry, with the count to
 * match; says what it dropped. */
int sndtool_repair(const char* path, const char* out_path, int force, FILE* out, FILE* err);

/* A sound bank entry (SoundEntry bytes) as an 8-bit unsigned mono WAV file
 * at its rate. Returns 1 with *data (release it with sndtool_free) and
 * *size, or 0. */
int sndtool_entry_wav(const uint8_t* entry, uint8_t** data, size_t* size);
void sndtool_free(void* data);

/* The whole command line: argv[0] is the program, argv[1] the command. */
int sndtool_main(int argc, char** argv, FILE* out, FILE* err);

#ifdef __cplusplus
}
#endif

#endif
