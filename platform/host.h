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
 * there, and host_backend_name() lists the rest.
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

/* ---- For programs ---------------------------------------------------------- */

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

/** Returns 1 when the display back-end of that name started (closing the one
 * before it), 0 when there is no such back-end or it could not start (no
 * window system, no screen); the display then stays as it was. "none" always
 * succeeds and makes the machine headless again. scale is the whole factor
 * each screen pixel is drawn at, 1-16; 0 asks for the largest that fits the
 * desktop, at least 2. */
int host_use_display(const char* name, int scale);

/** As host_use_display for the audio back-end ("sdl", "none", "record", ...). */
int host_use_audio(const char* name);

/** The registered back-ends in the order they were registered, "record"
 * first: the name of entry index, or null past the last. "none" is no entry
 * and is always accepted. */
const char* host_backend_name(int index);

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

/** Returns 1 once the user closed the window or pressed Esc (it stays 1). */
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

/* ---- For back-ends ---------------------------------------------------------- */

/** What a back-end gives the seam when it starts. Every call gets `user` back;
 * a call the back-end does not need may be null. */
typedef struct HostBackend {
    void* user;  /**< the back-end's own state, handed back on every call */
    /** Display: the screen as a retrace began. mode is the video mode (0x13
     * for 320 x 200 x 256), pixels the 64,000 visible bytes of the video
     * window, row by row, dac 256 x (red, green, blue) at 0-63. Both pointers
     * are only valid during the call. */
    void (*present)(void* user, uint8_t mode, const uint8_t* pixels, const uint8_t* dac);
    /** Audio: the next count samples the card played, 8-bit unsigned mono at
     * rate samples a second, in order, the silence between sounds included
     * (as 128). */
    void (*play)(void* user, const uint8_t* samples, uint32_t count, uint32_t rate);
    /** The machine has nothing to do for about us microseconds of host time
     * (a busy wait on a port): sleep, or yield to the browser. Returning
     * sooner is fine. */
    void (*idle)(void* user, uint32_t us);
    /** Take window and input events. */
    void (*pump)(void* user);
    /** Next key pressed (HOST_KEY_*), or HOST_KEY_NONE. */
    int (*next_key)(void* user);
    /** 1 once the window was closed or Esc pressed. */
    int (*quit_requested)(void* user);
    /** Release everything; no call follows. */
    void (*close)(void* user);
    /** Display: the program named its window (host_title() has it too). */
    void (*set_title)(void* user, const char* title);
    /** Audio: the next count samples the FM chip played, 16-bit signed mono at
     * rate samples a second, from its first register write on, to be mixed
     * with the card's. Null: the back-end plays the card only. */
    void (*play_fm)(void* user, const int16_t* samples, uint32_t count, uint32_t rate);
} HostBackend;

/** The window's name as the program set it (host_set_title), or "zorlam". */
const char* host_title(void);

enum { HOST_DISPLAY = 1, HOST_AUDIO = 2 };

/**@{*/
/** Input for the stand-in machine, from a back-end's pump: a key went down
 * (down 1) or up (0), named by its scan code set 1 make code with 0xE0 in
 * the high byte for the extended keys (0xE048: Up); the keyboard controller
 * sends its codes and raises IRQ 1 as the machine's clock moves on. And the
 * pointer over screen pixel (x, y) with buttons (bit 0 left, 1 right, 2
 * middle) down, for the mouse driver. Both take effect at the machine's
 * current time. */
void host_key_event(uint16_t key, int down);
void host_pointer_event(int x, int y, int buttons);
/**@}*/
/** And the game controller, for the game port's stick (platform/pc.h): plugged
 * in or not, stick A across and down, stick B across and down, each -32768
 * (left, up) to 32767 (right, down), buttons 1-4 in bits 0-3. A back-end
 * calls it whenever any of them changes. */
void host_gamepad_event(int connected, int x, int y, int x2, int y2, int buttons);

/** Starts the back-end as a display (kind HOST_DISPLAY, with the scale of
 * host_use_display) or as audio (HOST_AUDIO, scale 0). Fills *backend and
 * returns 1, or returns 0, leaving nothing open, when it cannot start or does
 * not serve that kind. */
typedef int (*HostOpen)(int kind, int scale, HostBackend* backend);

/** Makes a back-end available under name (at most 15 characters; a second
 * registration of a name replaces the first). Returns 0 when name is empty,
 * too long, "none", or the table of 8 names (the recorder's among them) is
 * full. */
int host_register(const char* name, HostOpen open);

#ifdef __cplusplus
}
#endif

#endif
