/** @file
 * A host back-end's whole contract with the stand-in machine (programs use
 * platform/host.h). A back-end registers an opener under a name with the kinds
 * it serves; host_use_display("frames:out", 2) finds "frames", checks that it
 * serves HOST_DISPLAY and calls its opener, which reads "out" with
 * host_backend_options() and fills a HostBackend. From then on the machine
 * calls present at each retrace, play as the card plays, idle in its busy
 * waits, pump from host_poll; close last. A pump hands the user's keys,
 * pointer and stick on with the events below. One thread throughout. */
#ifndef ZL_PLATFORM_HOST_BACKEND_H
#define ZL_PLATFORM_HOST_BACKEND_H

#include <stdint.h>

#include "platform/host.h"

#ifdef __cplusplus
extern "C" {
#endif

/** What a back-end gives the machine as it opens: every call gets `user`
 * back, and any call it does not need may be null. */
typedef struct HostBackend {
    void* user;  /**< the back-end's own state */
    /** Display: the screen as a retrace began, mode the video mode (0x13),
     * pixels its 64,000 bytes row by row, dac 256 x (r, g, b) at 0-63; both
     * valid during the call only. */
    void (*present)(void* user, uint8_t mode, const uint8_t* pixels, const uint8_t* dac);
    /** Audio: the card's next count samples, 8-bit unsigned mono at rate, its
     * silence included (128). */
    void (*play)(void* user, const uint8_t* samples, uint32_t count, uint32_t rate);
    /** Nothing to do for about us microseconds: sleep, or yield to the browser. */
    void (*idle)(void* user, uint32_t us);
    void (*pump)(void* user);            /**< take window and input events */
    int (*next_key)(void* user);         /**< next HOST_KEY_*, or HOST_KEY_NONE */
    int (*quit_requested)(void* user);   /**< 1 once closed or Esc pressed */
    void (*close)(void* user);           /**< release everything; no call follows */
    void (*set_title)(void* user, const char* title);  /**< display: host_title() changed */
    /** Audio: the FM chip's next count samples, 16-bit signed mono at rate, to
     * mix with the card's; null plays the card only. */
    void (*play_fm)(void* user, const int16_t* samples, uint32_t count, uint32_t rate);
} HostBackend;

/** Opens the back-end as kind (HOST_DISPLAY with host_use_display's scale, or
 * HOST_AUDIO with 0): fills *backend and returns 1, or returns 0 with nothing
 * left open. */
typedef int (*HostOpen)(int kind, int scale, HostBackend* backend);

/** Makes a back-end serving kinds (HOST_DISPLAY | HOST_AUDIO | HOST_INPUT)
 * available under name (1-15 characters, no ':', not "none"); a name given
 * again is replaced. 0 when the name is refused or 8 names are taken. */
int host_register_kinds(const char* name, int kinds, HostOpen open);
/** host_register_kinds for a back-end that serves display and audio. */
int host_register(const char* name, HostOpen open);

/** While an opener runs: what followed the name and a ':' ("" if nothing). */
const char* host_backend_options(void);
/** An opener about to return 0 says why; an open back-end that cannot go on
 * says why and the program is asked to quit (host_quit_requested() 2). */
void host_backend_failed(const char* why);
/** Audio: how long after the card plays a sample it is to be heard, in ms. */
uint32_t host_audio_latency_ms(void);
/** The window's name (host_set_title), or "zorlam". */
const char* host_title(void);

/** Input, taking effect at the machine's time now: a key down (1) or up (0)
 * by its set 1 make code (0xE0 high byte for extended keys: 0xE048 Up); the
 * pointer over screen pixel (x, y), buttons bit 0 left, 1 right, 2 middle; the
 * game port's sticks A and B, -32768 (left, up) to 32767, buttons 1-4 in bits
 * 0-3, sent whenever any of them changes. */
void host_key_event(uint16_t key, int down);
void host_pointer_event(int x, int y, int buttons);  /**< see host_key_event */
void host_gamepad_event(int connected, int x, int y, int x2, int y2, int buttons);  /**< see host_key_event */

/** A 6-bit DAC component as an 8-bit intensity (0 -> 0, 63 -> 255). */
#ifdef __cplusplus
constexpr
#else
static
#endif
    inline uint8_t dac_to_8bit(uint8_t v) { return (uint8_t)(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); }

#ifdef __cplusplus
}
#endif

#endif
