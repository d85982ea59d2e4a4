// The two SDL2 back-ends as the registration sees them; internal.
#pragma once

#include <cstdint>

#include "platform/sdl/host_sdl.h"

namespace zl::platform::sdl {

int open_display(int scale, HostBackend* backend);
int open_audio(HostBackend* backend);
int display_scale();
void audio_stats(HostSdlAudioStats* stats);
int set_audio_latency(uint32_t ms);
const char* audio_error();

// Ends one of SDL's subsystems, and SDL itself (its D-Bus connection, its
// signal handlers) once no subsystem is left.
void quit_subsystem(uint32_t subsystem);

// Whether SDL settled on a driver that reaches no screen or speaker
// ("offscreen", "dummy", "disk") without the user naming it in `variable`
// (SDL_VIDEODRIVER, SDL_AUDIODRIVER): SDL falls back to those when nothing
// else starts, and a show nobody can see or hear would wait for ever.
bool stand_in_driver(const char* driver, const char* variable);

}  // namespace zl::platform::sdl
