// The host seam's own parts (platform/host.h, host_backend.h) for its
// built-in back-ends; internal to platform/. The machine reaches the seam only
// through its hook (platform/core/host_hook.h), which host.cpp fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_backend.h"

namespace zl::platform {

// While the audio back-end's play runs: the machine time at which the last of
// the samples handed over ended, so that a back-end can place them in time
// (compare clock_reading_ns()).
uint64_t host_audio_handed_end_ns();
// The recorder's opener, built into every program's table (platform/record).
int record_open(int kind, int scale, HostBackend* backend);

}  // namespace zl::platform
