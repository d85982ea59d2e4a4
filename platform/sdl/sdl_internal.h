// The two SDL2 back-ends as the registration sees them; internal.
#pragma once

#include <cstdint>

#include "platform/sdl/host_sdl.h"

namespace zl::platform::sdl {

int open_display(int scale, HostBackend* backend);
int open_audio(HostBackend* backend);
int display_scale();
void audio_stats(HostSdlAudioStats* stats);

// Ends one of SDL's subsystems, and SDL itself (its D-Bus connection, its
// signal handlers) once no subsystem is left.
void quit_subsystem(uint32_t subsystem);

}  // namespace zl::platform::sdl
