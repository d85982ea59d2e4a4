// Placeholder until the DMA controller, interrupt controller and sound card land.
#include "platform/devices.h"

namespace zl::platform {
void attach_pc_devices() {}
}  // namespace zl::platform
