/* The back-ends breakout may open a window and play sound on: the SDL2 ones
 * where the program links zorlam::sdl (zorlam-sdl.pc), which defines
 * ZL_HAVE_SDL; without them it runs headless only. */
#ifdef ZL_HAVE_SDL
#include "platform/sdl/host_sdl.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

void zl_register_host_backends(void);
void zl_register_host_backends(void) {
#ifdef ZL_HAVE_SDL
    host_sdl_register();
#endif
}

#ifdef __cplusplus
}
#endif
