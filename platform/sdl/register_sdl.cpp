/*
 * Registers SDL as the "sdl" back-end and gives C callers access to its display and audio halves;
 * host_sdl_open, handed over at registration, picks the half by kind.
 */
#include <SDL.h>

#include "platform/sdl/host_sdl.h"
#include "platform/sdl/sdl_internal.h"

void zl::platform::sdl::quit_subsystem(uint32_t subsystem) {
    SDL_QuitSubSystem(subsystem);
    // SDL_WasInit returns a mask of the subsystems still running, so closing audio while video is
    // open leaves SDL itself up.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool zl::platform::sdl::stand_in_driver(const char* driver, const char* variable) {
    if (!driver) return true;
    const bool stand_in = SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0 ||
                          SDL_strcasecmp(driver, "disk") == 0;
    const char* asked = SDL_getenv(variable);
    // With driver "dummy", an unset variable gives true, while "DUMMY" in it gives false, since
    // case is ignored.
    return stand_in && !(asked && SDL_strcasecmp(asked, driver) == 0);
}

extern "C" {

int host_sdl_open(int kind, int scale, HostBackend* backend) {
    if (!backend) return 0;
    if (host_backend_options()[0] != '\0') {
        host_backend_failed("sdl takes no options");
        return 0;
    }
    if (kind == HOST_DISPLAY) return zl::platform::sdl::open_display(scale, backend);
    if (kind == HOST_AUDIO) return zl::platform::sdl::open_audio(backend);
    // The kinds are compared whole, so HOST_INPUT alone or a combined mask opens nothing and
    // returns 0 without a message.
    return 0;
}

int host_sdl_register(void) { return host_register_kinds("sdl", HOST_DISPLAY | HOST_AUDIO | HOST_INPUT, host_sdl_open); }

int host_sdl_display_scale(void) { return zl::platform::sdl::display_scale(); }

void host_sdl_audio_stats(HostSdlAudioStats* stats) { zl::platform::sdl::audio_stats(stats); }

int host_sdl_set_audio_latency(uint32_t ms) { return zl::platform::sdl::set_audio_latency(ms); }

const char* host_sdl_audio_error(void) { return zl::platform::sdl::audio_error(); }

}  // extern "C"
