/** @file
 * Sound Blaster driver: 8-bit mono playback by single-cycle DMA.
 *
 * Configuration and detection, the DSP and mixer, the four 8237 DMA
 * operations, and playback with mixing and the card's interrupt handler.
 * Module state exists once per program; the configuration at load is port
 * 0x220, IRQ 7, DMA channel 1, and -1 stands for "none". */
#ifndef ZL_MEDIA_SB_H
#define ZL_MEDIA_SB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The rate, samples a second, the driver sets when it starts and after a recovery. */
#define SB_DEFAULT_RATE 8000u

/* ---- Configuration and detection ---- */
/** Reads the configuration: port, interrupt line and DMA channel (-1: none). A pointer may be null. */
void sb_get_config(int16_t* port, int16_t* irq, int16_t* dma);
void sb_set_config(int16_t port, int16_t irq, int16_t dma); /**< stored unchecked */
/** Scans ports 0x210-0x270, then finds the interrupt line (2, 5 or 7) and the
 * DMA channel (1 or 3). 1 when all three were found. Vectors and the
 * interrupt mask are as they were when it returns. */
int16_t sb_detect(void);

/* ---- DSP and mixer (at the configured port) ---- */
int16_t dsp_reset(int16_t base);  /**< 1 when the DSP answered 0xAA */
/** Writes a byte to the DSP at the configured port, waiting while it is busy (and resetting it when it stays busy). */
void dsp_write(uint8_t byte);
void sb_set_rate(uint16_t rate);  /**< samples per second */
/** Turns the DSP's speaker output on (nonzero) or off. */
void sb_speaker(uint8_t on);
void sb_set_voice_volume(uint16_t right, uint16_t left); /**< 0-15 each, more counts as 15 */

/* ---- 8237 DMA, channels 0-3 (the low byte of channel, unsigned) ---- */
/** Programs and unmasks the channel; 0 (no port touched) for a zero length, a
 * channel above 3 or a block that runs past the end of its 64 KB page. */
int16_t dma_setup(uint32_t address, uint16_t length, int16_t channel, uint8_t output);
/** Masks (stops) the channel; 0, touching no port, for a channel above 3. */
int16_t dma_mask(int16_t channel);
/** Unmasks the channel; 0, touching no port, for a channel above 3. */
int16_t dma_unmask(int16_t channel);
uint16_t dma_remaining(int16_t channel); /**< bytes still to move; 0 once done */

/* ---- Playback ---- */
int16_t sb_start(void); /**< 0 when the DSP does not answer; nothing changed then */
/** Halts playback, frees the driver's buffer, turns the speaker off and removes the interrupt handler. */
void sb_stop(void);
/** Plays a copy of the block, mixed into what is still playing. 0 for a null
 * pointer, a zero length, or when no memory could be had. */
int16_t sb_play(const uint8_t* data, uint16_t length);
void sb_halt(uint16_t release); /**< nonzero: free the driver's buffer too */
/** Returns 1 while a sound is playing, 0 once all have ended. */
uint8_t sb_is_playing(void);

#ifdef __cplusplus
}
#endif

#endif
