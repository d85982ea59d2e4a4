/** @file
 * Palette effects: darken, brighten and rotate a range of a Palette, and the
 * 64-step fades of a range to or from black, white or its grey levels. A fade
 * works on its own copy: the caller's palette is never changed, and colours
 * outside the range keep the caller's values throughout. */
#ifndef ZL_MEDIA_FADE_H
#define ZL_MEDIA_FADE_H

#include <stdint.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The steps of every fade: one a DAC level, 0 to 63. */
#define FADE_STEPS 64

/**@{*/
/** Each component of colours first..last: minus n (not below 0) / plus n (not above 63). */
void palette_darken(Palette palette, uint8_t first, uint8_t last, int16_t n);
void palette_brighten(Palette palette, uint8_t first, uint8_t last, int16_t n);
/**@}*/

/**@{*/
/** Each of the 64 steps: delay_ms(fade_delay), compute, set_palette. */
void fade_to_black(const Palette palette, uint8_t first, uint8_t last);
void fade_from_black(const Palette palette, uint8_t first, uint8_t last);
void fade_to_white(const Palette palette, uint8_t first, uint8_t last);
void fade_from_white(const Palette palette, uint8_t first, uint8_t last);
void fade_to_grey(const Palette palette, uint8_t first, uint8_t last);
void fade_from_grey(const Palette palette, uint8_t first, uint8_t last);
/**@}*/

/** Grey level of a colour: (30 red + 59 green + 11 blue) / 100. */
uint8_t palette_grey_level(uint8_t red, uint8_t green, uint8_t blue);

/** Moves colours first..last n places toward first; the first n wrap to the end.
 * n is taken modulo the range's length (a negative n rotates toward last);
 * first > last leaves the palette unchanged. The DAC is not written. */
void palette_rotate(Palette palette, uint8_t first, uint8_t last, int16_t n);

#ifdef __cplusplus
}
#endif

#endif
