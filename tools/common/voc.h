/* The first sound block of a Creative Voice file (VOC), read from bytes in
 * memory: what the sound converter stores as a sound bank entry. */
#ifndef ZL_TOOLS_VOC_H
#define ZL_TOOLS_VOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Offsets in a VOC file with the standard 26-byte header (not checked):
 * block type, 24-bit body length, time constant, pack type, samples. */
#define VOC_BLOCK_TYPE_OFFSET 26
#define VOC_SAMPLES_OFFSET 32
#define VOC_MAX_SAMPLES 65535u
/* Bytes of a file that decide every outcome: a reader may stop there. */
#define VOC_MAX_NEEDED (VOC_SAMPLES_OFFSET + VOC_MAX_SAMPLES)

/* Outcomes, in the order in which they are checked. */
typedef enum VocStatus {
    VOC_OK = 0,
    VOC_SHORT_HEAD,     /* the file ends before the pack type (offset 31) */
    VOC_NOT_8BIT,       /* first block not type 1, or pack type not 0 */
    VOC_BAD_LENGTH,     /* body length below 2 */
    VOC_TOO_LONG,       /* more than 65,535 samples */
    VOC_NO_SAMPLES,     /* body length 2: a block without samples */
    VOC_SHORT_SAMPLES   /* the file ends before the samples the length announces */
} VocStatus;

/* The sound: `samples` points into the bytes given to voc_parse. */
typedef struct VocSound {
    const uint8_t* samples;
    uint16_t length;
    uint8_t time_constant;
} VocSound;

/* Reads the first block of the `size` bytes at `data` (the whole file, or at
 * least its first VOC_MAX_NEEDED bytes). Returns VOC_OK with `out` filled, or
 * the first fault found. `out->length` and `out->time_constant` are also set
 * for VOC_SHORT_SAMPLES (the head was whole; `samples` is then null), and
 * `out` is zeroed for every other fault. */
VocStatus voc_parse(const uint8_t* data, size_t size, VocSound* out);

/* The converter's message for a fault, byte for byte ("VOC file reading
 * error." ...); VOC_NO_SAMPLES gives "Out of the memory.", as a block without
 * samples is refused by the allocation of its zero bytes. Null for VOC_OK. */
const char* voc_status_message(VocStatus status);

#ifdef __cplusplus
}
#endif

#endif
