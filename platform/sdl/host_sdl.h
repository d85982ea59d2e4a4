/** @file
 * The SDL2 back-ends of the host seam (platform/host.h, host_backend.h): a window showing the
 * 320 x 200 screen through the DAC at a whole scale with square pixels, and
 * the card's output on SDL audio. Both go by the name "sdl".
 *
 * The window can be resized: the screen is drawn at the largest whole scale
 * that fits, centred between black bars. It keeps three keys for itself, so
 * that a program running in it never sees them: F11 and Alt+Enter switch
 * between the window and the whole screen, and F12 saves what the window
 * shows as NAME-NNNN.png in the current folder (NAME the window's name of
 * host_set_title, NNNN the first number free), saying so on stderr. The
 * first game controller SDL finds is the game port's stick. */
#ifndef ZL_PLATFORM_SDL_HOST_SDL_H
#define ZL_PLATFORM_SDL_HOST_SDL_H

#include <stdint.h>

#include "platform/host_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Registers the back-ends as "sdl"; returns what host_register returns. */
int host_sdl_register(void);

/** The opener host_sdl_register registers (a HostOpen), for a program that
 * wraps it. A display needs a window system SDL can reach (DISPLAY set, or
 * SDL_VIDEODRIVER); audio takes SDL_AUDIODRIVER as SDL does ("disk" and
 * "dummy" work without a sound device). */
int host_sdl_open(int kind, int scale, HostBackend* backend);

/** The audio back-end opens the device once, as it starts, at 48,000 samples
 * a second, signed 16-bit mono, and converts every rate of the card to it.
 * Every sample the card plays is due on the device a fixed latency after the
 * card played it, at every rate of the card: the card's silence before a
 * sound is shortened or lengthened so that the sound starts on time, and
 * inside a sound the samples follow one another (one that comes later than
 * the latency, after a stall of the program, plays late, and the silence
 * after the sound catches up). Sets the latency, 1-1000 ms (20 at start),
 * for the device open now and the ones after (host_set_audio_latency of
 * platform/host.h sets it for the ones after); returns 0 and changes nothing
 * outside that range. */
int host_sdl_set_audio_latency(uint32_t ms);

/** Why the audio back-end did not start the last time it was asked to (SDL's
 * own words), or "" when it did. */
const char* host_sdl_audio_error(void);

/** What the audio back-end did since it opened (all zero when closed). Counts
 * are of the card's samples where the card is named, else of the device's. */
typedef struct HostSdlAudioStats {
    uint32_t device_rate;     /**< samples a second the device was opened at */
    uint32_t buffer_samples;  /**< the device's buffer */
    uint32_t latency_samples; /**< the latency, in device samples */
    uint64_t received;        /**< the card's samples handed to the back-end */
    uint64_t skipped;         /**< the card's silence not queued: the queue was ahead of it */
    uint64_t added;           /**< silence added before a sound: the queue was behind it */
    uint64_t delivered;       /**< samples given to the device from the queue */
    uint64_t sound;           /**< of those, the ones that were not silence */
    uint64_t underrun;        /**< silence the device got because the queue was empty */
    uint64_t overflow;        /**< samples dropped because the queue was full */
    uint64_t starts;          /**< times the device started taking from the queue */
    uint64_t dry;             /**< times the queue ran dry after a start */
    uint32_t queued;          /**< samples waiting now */
    uint64_t sound_starts;    /**< sounds the device began: a sample louder than one step of the
                                 card's 8 bits after 10 ms or more of none */
    uint64_t sound_taken_ns;  /**< when the last of them was due on the device: the callback that
                                 took its first sample, plus that sample's place in the buffer
                                 (std::chrono::steady_clock, CLOCK_MONOTONIC, in ns) */
} HostSdlAudioStats;
/** Fills *stats with the audio back-end's counts (all zero while it is closed). */
void host_sdl_audio_stats(HostSdlAudioStats* stats);

/** The scale the window draws at now (its size over the screen's, whole), or
 * 0 while no window is open. */
int host_sdl_display_scale(void);

#ifdef __cplusplus
}
#endif

#endif
