/** @file
 * Sound bank files (SND): a 16-byte header (signature, entry count) and the
 * entries one after another, each a SoundEntry. */
#ifndef ZL_MEDIA_SND_H
#define ZL_MEDIA_SND_H

#include <stdint.h>
#include <stdio.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Bytes of a sound bank's header: the signature and the entry count. */
#define SND_HEADER_SIZE 16
/** Bytes of an entry's head: the length and the time constant. */
#define SND_ENTRY_HEAD 3
/** The most entries a bank holds: its count is one byte. */
#define SND_MAX_ENTRIES 255
/** The most samples an entry holds: its length is 16 bits. */
#define SND_MAX_SAMPLES 65535u
/** Largest entry in bytes: 65,535 samples and the 3-byte head. */
#define SND_MAX_ENTRY_SIZE (SND_MAX_SAMPLES + SND_ENTRY_HEAD)

/** SoundEntry: u16 length N (little-endian), u8 time constant, then N unsigned
 * 8-bit mono samples (128 = silence); N + 3 contiguous bytes, passed as a
 * pointer to the first. */
typedef uint8_t SoundEntry;

/** Returns N, the entry's number of samples. */
static inline uint16_t sound_entry_length(const SoundEntry* entry) {
    return (uint16_t)(entry[0] | (entry[1] << 8));
}
/** Returns the entry's time constant (see sound_time_constant_rate). */
static inline uint8_t sound_entry_time_constant(const SoundEntry* entry) { return entry[2]; }
/** Samples per second a time constant gives: 1,000,000 / (256 - tc), exactly
 * as a double (players truncate it or round it to whole Hz as they need). */
static inline double sound_time_constant_rate(uint8_t time_constant) { return 1000000.0 / (256 - time_constant); }
/** Returns the entry's first sample. */
static inline const uint8_t* sound_entry_samples(const SoundEntry* entry) { return entry + SND_ENTRY_HEAD; }
/** Bytes the entry occupies, head included: N + 3 (up to 65,538). */
static inline uint32_t sound_entry_size(const SoundEntry* entry) {
    return (uint32_t)sound_entry_length(entry) + SND_ENTRY_HEAD;
}

/** An open sound bank. `count` is the number of entries; the header on disk
 * is brought up to date by snd_close. */
typedef struct SoundBank {
    uint8_t count;  /**< entries in the bank; snd_write_entry adds 1 per entry */
    uint8_t mode; /**< the OpenMode given to snd_open */
    FILE* stream;  /**< the open file; the library's own, closed by snd_close */
} SoundBank;

/** Opens a bank: MODE_READ needs an existing, readable file and MODE_APPEND
 * an existing, writable one, each with the signature and at least one
 * entry; MODE_CREATE creates the file or writes over it, and snd_close cuts
 * away what is left of its old bytes. MODE_APPEND places new entries
 * directly after the last counted entry (bytes left behind by an
 * interrupted append are overwritten) and refuses a file whose counted
 * entries are incomplete. Create and append lock the file until snd_close,
 * as OpenMode tells. Returns null on any failure, having released what it
 * took. */
SoundBank* snd_open(const char* path, OpenMode mode);

/** As snd_open, on a stream the caller opened for reading (MODE_READ) or for
 * reading and writing ("r+b", for MODE_CREATE too, so that nothing is cut
 * before the lock). The header is read or written from offset 0, and a
 * create leaves a regular file exactly what it wrote. The handle owns the
 * stream from here on: snd_close closes it, and so does a failure, null
 * included. */
SoundBank* snd_open_stream(FILE* stream, OpenMode mode);

/** Create and append modes: rewrites the header with `count` and waits until
 * the device holds it. Closes the file and frees the handle in every mode.
 * Returns 1, or 0 when the header rewrite or the close failed (the handle is
 * gone either way). */
int snd_close(SoundBank* bank);

/** Size in bytes of the next entry, head included (N + 3, 3 to 65,538),
 * without moving the stream; 0 when no entry head can be read. */
uint32_t snd_entry_size(SoundBank* bank);

/** Reads the next entry whole into `entry`, which has room for
 * snd_entry_size bytes. Returns 1, or 0 when the file ends first. */
int snd_read_entry(SoundBank* bank, SoundEntry* entry);

/** Appends an entry of `length` samples, waits until the device holds it (the
 * header, rewritten by snd_close, follows it there) and increments `count`.
 * Returns 1,
 * or 0, with `count` unchanged, for a handle opened in MODE_READ, a bank that
 * already holds 255 entries (nothing written), or a write error; the stream
 * is then put back where the entry began. */
int snd_write_entry(SoundBank* bank, const uint8_t* samples, uint16_t length, uint8_t time_constant);

#ifdef __cplusplus
}
#endif

#endif
