/** @file
 * The host seam: where the stand-in machine meets the real machine it runs on.
 *
 * The stand-in VGA hands every frame it shows at a retrace to a display
 * back-end, and the stand-in sound card hands every sample it plays, at its
 * rate, to an audio back-end. Back-ends are optional: with none attached (the
 * default) the machine stays headless, the card's samples are kept by the
 * recorder (below) for WAV files, and nothing here changes how the machine
 * behaves.
 *
 * A program picks its back-ends by name from its own command line; nothing in
 * the environment does it. Every back-end built into a program registers a
 * name first (an SDL2 build calls host_sdl_register() of
 * platform/sdl/host_sdl.h); "none" and the recorder, "record", are always
 * there, and host_backend_name() lists the rest with the kinds each serves.
 * A name may carry options for its back-end after a ':' ("frames:DIR").
 * Back-ends themselves are written to platform/host_backend.h.
 *
 *   host_sdl_register();                        // when the build has SDL2
 *   if (!host_use_display(display_flag, scale)) // "sdl", "none", "record", ...
 *       ... fall back to headless ...
 *   host_use_audio(audio_flag);
 *   while (host_poll() && !done) { ... draw, play, host_next_key() ... }
 *   host_shutdown();
 *
 * A display back-end is only useful on the real clock (ZL_CLOCK unset or
 * "real", or use_real_clock() of platform/machine.h): on the virtual clock the
 * machine runs far ahead of the host and frames are still handed over, as fast
 * as the program makes them.
 *
 * Everything here runs on the program's one thread. */
#ifndef ZL_PLATFORM_HOST_H
#define ZL_PLATFORM_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Keys a display back-end reports. Letters and digits come as their lower-case
 * ASCII code. */
enum {
    HOST_KEY_NONE = 0,
    HOST_KEY_ENTER = 13,
    HOST_KEY_ESCAPE = 27,
    HOST_KEY_SPACE = 32,
    HOST_KEY_RIGHT = 0x100,
    HOST_KEY_LEFT = 0x101,
    HOST_KEY_UP = 0x102,
    HOST_KEY_DOWN = 0x103
};

/** What a back-end serves: a display, audio, or the user's input (keys,
 * pointer, stick), which comes with a display. */
enum { HOST_DISPLAY = 1, HOST_AUDIO = 2, HOST_INPUT = 4 };

/** Returns 1 when the display back-end of that name started (closing the one
 * before it), 0 when there is no such back-end or it could not start (no
 * window system, no screen); the display then stays as it was. "none" always
 * succeeds and makes the machine headless again. scale is the whole factor
 * each screen pixel is drawn at, 1-16; 0 asks for the largest that fits the
 * desktop, at least 2. */
int host_use_display(const char* name, int scale);

/** As host_use_display for the audio back-end ("sdl", "none", "record", ...). */
int host_use_audio(const char* name);

/** Why the last host_use_display or host_use_audio returned 0, in the
 * back-end's words where it gave them, else ""; "" after one that started.
 * Or why an open back-end gave up (host_quit_requested() is 2). */
const char* host_backend_error(void);

/** How long after the card plays a sample an audio back-end is to play it,
 * 1-1000 ms (20 at start), for the audio back-ends opened from now on.
 * Returns 0 and changes nothing outside that range. */
int host_set_audio_latency(uint32_t ms);

/** The registered back-ends in the order they were registered, "record"
 * first: the name of entry index, or null past the last. "none" is no entry
 * and is always accepted. */
const char* host_backend_name(int index);
/** The kinds (HOST_DISPLAY | HOST_AUDIO | HOST_INPUT) entry index serves, or
 * 0 past the last. */
int host_backend_kinds(int index);

/** The recorder, "record", is built in: as the display it keeps the screen at
 * every retrace start and every DAC write while it is in use (the display
 * recorder of platform/display.h, turned off again when it closes); as audio
 * it keeps every sample the card played and what the speaker did (the audio
 * sink of platform/pc.h), which programs write as a WAV file. Headless (audio
 * "none") it keeps the sound too, as the machine always has. While another
 * audio back-end plays, it keeps nothing unless asked: host_record_alongside(1)
 * keeps the sound from then on, as well (0, the default, stops keeping it).
 * Returns the setting before. */
int host_record_alongside(int on);

/**@{*/
/** The names of the back-ends in use: "none" when headless. */
const char* host_display_name(void);
const char* host_audio_name(void);
/**@}*/

/** Brings the machine up to the host's clock (frames due are presented,
 * samples due are played), hands any samples still held back to the audio
 * back-end, and lets the back-ends take their window and input events.
 * Returns 0 once a quit was requested, 1 otherwise. Call it from a program's
 * own loop whenever it is not polling the machine's ports, at least every few
 * milliseconds while a sound plays. */
int host_poll(void);

/** Waits ms milliseconds on the host's clock without spinning a core,
 * polling all the while; returns early, with 0, when a quit is requested.
 * On the virtual clock it moves the machine's clock on by ms instead. */
int host_wait_ms(uint32_t ms);

/** Returns 1 once the user closed the window or pressed Esc (it stays 1),
 * 2 once an open back-end could go on no longer (host_backend_error() says
 * why): a failure, not the user's wish. */
int host_quit_requested(void);

/** Returns the next key pressed (HOST_KEY_*), or HOST_KEY_NONE. */
int host_next_key(void);

/** Closes both back-ends; the machine is headless again, and a quit request
 * and host_record_alongside(1) are forgotten. */
void host_shutdown(void);

/** Names the program's window (at most 63 bytes of UTF-8 are kept), now and
 * for windows opened later; "zorlam" until a program names it. The name
 * also begins the window's screenshots (F12: NAME-0001.png ...). A null or
 * empty title is ignored. */
void host_set_title(const char* title);

/** Writes the screen as the VGA shows it now, through the DAC, as a 320 x 200
 * RGB PNG file. Returns 1, or 0 when the file could not be written or the
 * library was built without libpng. Works headless too. */
int host_write_screen_png(const char* path);

#ifdef __cplusplus
}
#endif

#endif
