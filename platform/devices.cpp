/*
 * Runs the board's, the VGA's and the PC devices' attach functions in turn.
 */
#include "platform/devices.h"

namespace zl::platform {

void attach_standard_devices() {
    attach_board();
    attach_vga();
    attach_pc_devices();
}

}  // namespace zl::platform
