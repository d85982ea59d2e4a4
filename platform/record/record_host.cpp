// The recorder as a back-end of the host seam, "record", built into every
// program: what it keeps is kept by the display recorder (platform/chips/vga.cpp)
// and the audio sink (platform/core/audio_sink.cpp) in their own forms, exact to
// the nanosecond, so that its pictures and sound files come out the same
// whichever back-ends a program used. Its callbacks only switch them on.
#include "platform/display.h"
#include "platform/host/host_internal.h"

namespace zl::platform {

int record_open(int kind, int, HostBackend* backend) {
    *backend = HostBackend{};
    if (host_backend_options()[0] != '\0') {
        host_backend_failed("record takes no options");
        return 0;
    }
    if (kind == HOST_DISPLAY) {
        record_display(true);
        backend->close = [](void*) { record_display(false); };
    }
    // As audio there is nothing to hand over: the sink keeps the card's
    // samples while the recorder is the audio back-end (host_records_audio).
    return kind == HOST_DISPLAY || kind == HOST_AUDIO ? 1 : 0;
}

}  // namespace zl::platform
