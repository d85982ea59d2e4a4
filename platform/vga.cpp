// Placeholder until the VGA stand-in lands: modes are accepted, no DAC yet.
#include "platform/devices.h"
#include "platform/hw.h"

namespace zl::platform {
void attach_vga() {}
}  // namespace zl::platform

extern "C" void bios_set_video_mode(uint8_t) {}
