/** @file
 * Busy-wait millisecond delay on the system board's refresh toggle. Its own
 * unit, so programs that need only the delay link nothing else. */
#ifndef ZL_MEDIA_DELAY_H
#define ZL_MEDIA_DELAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Waits ms milliseconds, busy, by counting the flips of the system board's refresh toggle (port 0x61, bit 4). */
void delay_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
