/** @file
 * Playing sound bank entries through the Sound Blaster driver. */
#ifndef ZL_MEDIA_SND_PLAY_H
#define ZL_MEDIA_SND_PLAY_H

#include <stdint.h>

#include "media/snd/snd.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Port 0: detect port, IRQ and DMA channel; otherwise use the three given.
 * 1 when the driver runs. */
int16_t snd_start(int16_t port, int16_t irq, int16_t dma);
/** Stops what is playing and the driver, and puts the card's interrupt vector back. */
void snd_stop(void);
/** Plays the entry at its own rate; the result of sb_play. */
int16_t snd_play(const SoundEntry* entry);

#ifdef __cplusplus
}
#endif

#endif
