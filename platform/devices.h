// Wiring of the stand-in machine's devices; internal to platform/.
#pragma once

#include <cstdint>

namespace zl::platform {

// Called once, on the first port access: plugs every standard device in.
void attach_standard_devices();

void attach_board();        // port 0x61: refresh toggle (board.cpp)
void attach_vga();          // VGA: DAC, retrace status, video modes (vga.cpp)
void attach_pc_devices();   // 8237 DMA, 8259 PIC, sound card (pc.cpp)

// Milliseconds since midnight on the virtual clock.
uint32_t virtual_time_of_day_ms();

}  // namespace zl::platform
