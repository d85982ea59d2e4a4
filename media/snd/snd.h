/* Sound bank files (SND): a 16-byte header (signature, entry count) and the
 * entries one after another, each a SoundEntry. */
#ifndef ZL_MEDIA_SND_H
#define ZL_MEDIA_SND_H

#include <stdint.h>
#include <stdio.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SND_HEADER_SIZE 16
#define SND_ENTRY_HEAD 3
#define SND_MAX_ENTRIES 255

/* SoundEntry: u16 length N (little-endian), u8 time constant, then N unsigned
 * 8-bit mono samples (128 = silence); N + 3 contiguous bytes, passed as a
 * pointer to the first. */
typedef uint8_t SoundEntry;

static inline uint16_t sound_entry_length(const SoundEntry* entry) {
    return (uint16_t)(entry[0] | (entry[1] << 8));
}
static inline uint8_t sound_entry_time_constant(const SoundEntry* entry) { return entry[2]; }
static inline const uint8_t* sound_entry_samples(const SoundEntry* entry) { return entry + SND_ENTRY_HEAD; }

typedef struct SoundBank {
    uint8_t count;
    uint8_t mode;
    FILE* stream;
} SoundBank;

SoundBank* snd_open(const char* path, OpenMode mode);
void snd_close(SoundBank* bank);
uint16_t snd_entry_size(SoundBank* bank);
int snd_read_entry(SoundBank* bank, SoundEntry* entry);
int snd_write_entry(SoundBank* bank, const uint8_t* samples, uint16_t length, uint8_t time_constant);

#ifdef __cplusplus
}
#endif

#endif
