/** @file
 * The FM chip's sound for the stand-in machine (Nuked OPL3 through libadplug,
 * its output converted with libsoxr for the sink's files). */
#ifndef ZL_PLATFORM_FM_H
#define ZL_PLATFORM_FM_H

#ifdef __cplusplus
extern "C" {
#endif

/** Gives the stand-in's FM chip its synthesis from now on (the chip is reset).
 * Returns 1; calling it again changes nothing. Programs that offer host
 * back-ends call it with zl_register_host_backends(); the music module calls
 * it when it opens a song. */
int zl_fm_register(void);

#ifdef __cplusplus
}
#endif

#endif
