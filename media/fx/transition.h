/** @file
 * Animated ways of bringing the page onto the screen, paced by wait_frame.
 * A source rectangle x1, y1, x2, y2 (inclusive page coordinates) goes to the
 * screen with its top-left pixel at (dx, dy); source pixels of the key colour
 * are not drawn. None of them changes the page as the caller sees it. */
#ifndef ZL_MEDIA_TRANSITION_H
#define ZL_MEDIA_TRANSITION_H

#include <stdint.h>

#include "media/common/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The widest rectangle random_dissolve takes, in columns. */
#define DISSOLVE_COLUMNS 1000
/** random_dissolve's mark of a column that is wholly revealed. */
#define DISSOLVE_DONE 3000

/** Reveals the rectangle column by column in random order, straight into video memory. */
void random_dissolve(int16_t dx, int16_t dy, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t key);
/** Reveals the rectangle row by row, each new row stretched down for one frame.
 * Returns 0, changing nothing, when its two 64,000-byte buffers cannot be had. */
int drop_wipe(int16_t dx, int16_t dy, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t key);
/** One frame of the page with each row shifted along a sine wave of amplitude a
 * pixels (0-79; others are taken modulo 360 degrees for the phase). No wait. */
void wave_page(int16_t a);
/** Fades the 16-colour picture on the screen (under from) into the one in the
 * page (meant for to) through the palette alone. Both palettes are expanded and
 * from ends equal to to. Returns 0, changing nothing, when its buffer cannot be had. */
int cross_fade16(Palette from, Palette to);

/** The whole-screen transitions as one table, for programs that bring picture
 * after picture on: each row takes the same scene and is one function in
 * transition_table.cpp (docs/graphics_effects.md lists the places to touch).
 *
 * The new picture is in the page, meant for palette; the screen shows the old
 * one under old_palette. key is a colour the page leaves unused, or -1 when it
 * uses all 256. A row returns 1 when the page is on the screen, or 0, changing
 * nothing, when it cannot run (no key it needs, no buffer); row 0 never fails,
 * so it is the one to fall back on. Like the transitions under them, the rows
 * leave the page as the caller sees it; a row that does not fade leaves the
 * DAC as it is (meant for pictures that share one palette). */
typedef struct FxScene {
    const uint8_t* old_palette; /**< 768 bytes */
    const uint8_t* palette;     /**< 768 bytes */
    int16_t key;  /**< a colour the page leaves unused, or -1 when it uses all 256 */
} FxScene;

/** One row of the table: a transition by name, run on a scene. */
typedef struct FxTransition {
    const char* name;  /**< its name, as a program offers it ("dissolve", ...) */
    int (*run)(const FxScene* scene);  /**< runs it: 1 when the page is on the screen, 0 when it could not run */
} FxTransition;

/** The table, fx_transition_count rows, row 0 the one that never fails. */
extern const FxTransition fx_transitions[];
/** The rows of fx_transitions. */
extern const unsigned fx_transition_count;

#ifdef __cplusplus
}
#endif

#endif
