/** @file
 * Music on the FM chip (an AdLib-compatible OPL2, or the OPL3 of a Sound
 * Blaster Pro 2) at ports 0x388-0x38B.
 *
 * A song file is played by libadplug's player for its format, and every
 * register write the player makes goes out through the chip's ports, with the
 * status reads the chip needs between writes (6 after the index, 35 after the
 * data). Formats: IMF (id Software's, .imf at 560 ticks a second, .wlf at
 * 700), DRO (DOSBox's captures, both versions), RAD (Reality AdLib Tracker)
 * and standard MIDI files (.mid), the last on a General MIDI bank of FM
 * instruments.
 *
 * The player's ticks come, at the rate the song asks for, from one of two
 * places:
 *  - IRQ 0 (the default): music_play reprograms the timer's channel 0 to the
 *    song's rate and installs a handler on interrupt 0x08 that plays the ticks
 *    and chains to the handler before it 18.2 times a second, so the BIOS's
 *    clock keeps its time; music_stop puts both back.
 *  - A program with a timer handler of its own calls music_set_tick_rate(hz)
 *    before music_play and music_tick() from its handler, hz times a second;
 *    the module counts time in the song's ticks and plays as many as are due
 *    (a 560 Hz IMF song from a 70 Hz handler: 8 a call).
 *
 * One song at a time; module state exists once per program. Songs play
 * beside the card's sounds (media/sb) and the PC speaker. */
#ifndef ZL_MEDIA_MUSIC_H
#define ZL_MEDIA_MUSIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The FM chip's base port (index at 0x388, data at 0x389). */
#define MUSIC_BASE_PORT 0x388u
/** The loudest volume the music takes (0 is silent). */
#define MUSIC_VOLUME_MAX 100

/** The chip's detection as DOS programs ran it: resets both timers, reads the
 * status (0x00 expected), starts timer 1 at 0xFF, waits 100 us, reads the
 * status (0xC0 expected in bits 7-5), resets the timers. Returns 1 when the
 * chip answered at MUSIC_BASE_PORT, 0 when not. */
int music_detect(void);

/** Returns 1 when the song at path was loaded, ready to play from its start;
 * 0 when no chip answers, the file cannot be read, or it is none of the
 * formats above (the song before is closed either way). */
int music_open(const char* path);
/** Stops and forgets the song. */
void music_close(void);

/** Returns 1 when the song starts from its beginning (loop nonzero: it starts
 * over each time it ends), 0 when no song is open. */
int music_play(int loop);
/** Silences the chip (every note keyed off), stops the ticks (IRQ 0 and the
 * timer back as they were) and rewinds the song. */
void music_stop(void);
/** Returns 1 when the song was paused (paused nonzero: the chip muted and no
 * ticks played) or goes on, 0 when no song plays. */
int music_pause(int paused);
/** Returns 1 when the volume, 0 (silent) to MUSIC_VOLUME_MAX (the song's own
 * levels, the default), was set; 0 for a value outside. Applied to the
 * operators' levels the song writes, at once. */
int music_set_volume(int volume);
/** Returns 1 while a song plays (paused included), 0 once stopped or ended. */
int music_is_playing(void);

/** Returns 1 when the program will call music_tick() hz times a second
 * (1-10,000) instead of the module using IRQ 0; hz 0 goes back to IRQ 0.
 * 0 for a rate outside, or while a song plays. */
int music_set_tick_rate(uint32_t hz);
/** One tick of the program's own timer: plays the song's ticks now due. */
void music_tick(void);

#ifdef __cplusplus
}
#endif

#endif
