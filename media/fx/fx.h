/** @file
 * Timing and VGA palette access: the retrace wait, frame pacing on the DOS
 * time of day, and reading and writing the DAC one entry or all 256 at once.
 * The millisecond delay lives in delay.h, its own unit. */
#ifndef ZL_MEDIA_FX_H
#define ZL_MEDIA_FX_H

#include <stdint.h>

#include "media/common/types.h"
#include "media/fx/delay.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Module state, one instance for the program, with these values at load:
 * frame_period 10 ms, last_frame_time 0, fade_delay 0. */
extern uint16_t frame_period;    /**< milliseconds per animation frame */
extern uint32_t last_frame_time; /**< time_of_day_ms when the current frame began */
extern uint16_t fade_delay;      /**< milliseconds each fade step waits first */

/** Returns when a vertical retrace begins (one already in progress is let pass). */
void wait_retrace(void);

/** Milliseconds since midnight from the DOS time of day, in steps of 10 ms. */
uint32_t time_of_day_ms(void);

/** Sets the frame period to 1000 / fps ms and restarts the frame clock.
 * fps 0 keeps the period as it is and only restarts the clock. */
void set_frame_rate(uint16_t fps);

/** Waits out what is left of the current frame, then starts the next one. */
void wait_frame(void);

/** Reads DAC entry index as red, green and blue, 0-63 each (through ports 0x3C7 and 0x3C9). */
void get_colour(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
void set_colour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue); /**< at a retrace */
/** Reads all 256 DAC entries into palette. */
void get_palette(Palette palette);
void set_palette(const Palette palette); /**< all 768 bytes at the start of a retrace */

/** Sets fade_delay, the milliseconds each fade step waits first (0 at load). */
void set_fade_delay(uint16_t ms);

#ifdef __cplusplus
}
#endif

#endif
