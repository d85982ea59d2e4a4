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
    uint32_t room; /**< the library's own, in what was padding (the handle's size and the other fields'
                        places stay): what snd_entry_size last told the caller the next entry needs, which
                        snd_read_entry keeps within should the file change meanwhile; 0 when not asked since */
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
 * snd_entry_size bytes. Returns 1, or 0 when the file ends first, or when
 * the file changed since snd_entry_size so that the entry needs more room
 * than it said (nothing stored, the stream left on the entry). */
int snd_read_entry(SoundBank* bank, SoundEntry* entry);

/** Appends an entry of `length` samples, waits until the device holds it (the
 * header, rewritten by snd_close, follows it there) and increments `count`.
 * Returns 1,
 * or 0, with `count` unchanged, for a handle opened in MODE_READ, a bank that
 * already holds 255 entries (nothing written), or a write error; the stream
 * is then put back where the entry began. */
int snd_write_entry(SoundBank* bank, const uint8_t* samples, uint16_t length, uint8_t time_constant);

/** What is wrong with a sound bank, as snd_check_header and snd_each_entry
 * find it: the header's faults in the order they are looked for, then an
 * entry's. */
typedef enum SndStatus {
    SND_OK = 0,
    SND_NOT_FOUND = 1,       /**< cannot be opened (errno tells why) */
    SND_NO_SIGNATURE = 2,    /**< fewer than 15 bytes, or not the signature */
    SND_NO_COUNT = 3,        /**< the file ends after the signature, before the entry count */
    SND_NO_ENTRIES = 4,      /**< the entry count is 0 */
    SND_HEAD_CUT_SHORT = 5,  /**< the file ends before an entry's two length bytes */
    SND_ENTRY_CUT_SHORT = 6  /**< the file ends inside an entry's time constant or samples */
} SndStatus;

/** What snd_check_header reads of a file. */
typedef struct SndHeaderInfo {
    long file_size;     /**< bytes in the file */
    long header_bytes;  /**< bytes of the header the file holds, up to SND_HEADER_SIZE */
    uint8_t count;      /**< the entry count, when the file holds it */
} SndHeaderInfo;

/** Reads the start of the file at `path` and tells whether snd_open would
 * find a whole header there. Returns SND_OK, or the first of SND_NOT_FOUND
 * to SND_NO_ENTRIES that applies: the file cannot be opened for reading, it
 * holds fewer than 15 bytes or not the signature, it ends before the count
 * byte, or the count is 0. `info` (may be null) receives what was read once
 * the file was opened (all zero before that). The file is opened for
 * reading only, and closed again. */
SndStatus snd_check_header(const char* path, SndHeaderInfo* info);

/** One entry as snd_each_entry comes to it. */
typedef struct SndItem {
    unsigned index;           /**< from 1, the walk's first entry */
    long offset;              /**< of its 3-byte head */
    long end;                 /**< just after its samples; the end of the file when it is cut short */
    uint16_t length;          /**< samples, from its head; 0 when the head is cut short */
    uint8_t time_constant;    /**< from its head; 0 when the file ends before it */
    SndStatus status;         /**< SND_OK, SND_HEAD_CUT_SHORT or SND_ENTRY_CUT_SHORT */
    const SoundEntry* entry;  /**< the entry read whole, when status is SND_OK and room was given; else null */
} SndItem;

/** Called by snd_each_entry with each entry in turn: returns 1 to go on, 0
 * to stop the walk there. */
typedef int (*SndEntryVisit)(void* user, const SndItem* item);

/** Comes to the next `count` entries in turn from the stream's position (the
 * first entry after snd_open) and calls `visit` with each, `user` passed on.
 * With `room` (SND_MAX_ENTRY_SIZE bytes) each whole entry is read into it,
 * where it stays valid until `visit` returns; without it the samples are
 * passed over unread. An entry the file ends inside ends the walk after its
 * call. Returns 1 when all `count` entries were whole and `visit` never
 * returned 0; otherwise 0. The stream is left just after the last entry
 * come to (at the end of the file after a cut one). */
int snd_each_entry(SoundBank* bank, unsigned count, SoundEntry* room, SndEntryVisit visit, void* user);

#ifdef __cplusplus
}
#endif

#endif
