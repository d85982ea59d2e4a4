/* The SDL2 back-ends of the host seam (platform/host.h): a window showing the
 * 320 x 200 screen through the DAC at a whole scale with square pixels, and
 * the card's output on SDL audio. Both go by the name "sdl". */
#ifndef ZL_PLATFORM_SDL_HOST_SDL_H
#define ZL_PLATFORM_SDL_HOST_SDL_H

#include <stdint.h>

#include "platform/host.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the back-ends as "sdl"; returns what host_register returns. */
int host_sdl_register(void);

/* The opener host_sdl_register registers (a HostOpen), for a program that
 * wraps it. A display needs a window system SDL can reach (DISPLAY set, or
 * SDL_VIDEODRIVER); audio takes SDL_AUDIODRIVER as SDL does ("disk" and
 * "dummy" work without a sound device). */
int host_sdl_open(int kind, int scale, HostBackend* backend);

/* What the audio back-end did since it opened (all zero when closed). */
typedef struct HostSdlAudioStats {
    uint32_t device_rate;    /* samples a second the device was opened at */
    uint32_t buffer_samples; /* the device's buffer */
    uint64_t received;       /* samples handed to the back-end */
    uint64_t delivered;      /* samples of the card given to the device */
    uint64_t sound;          /* of those, the ones that were not silence (128) */
    uint64_t skipped;        /* silence not queued: the device played it already */
    uint64_t underrun;       /* silence the device got because none was queued */
    uint64_t overflow;       /* samples dropped because the queue was full */
    uint32_t queued;         /* samples waiting now */
} HostSdlAudioStats;
void host_sdl_audio_stats(HostSdlAudioStats* stats);

/* The window's scale, or 0 while no window is open. */
int host_sdl_display_scale(void);

#ifdef __cplusplus
}
#endif

#endif
