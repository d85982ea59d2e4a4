// Wiring of the stand-in machine's devices; internal to platform/.
#pragma once

#include <cstdint>

namespace zl::platform {

// Called once, on the first port access: plugs every standard device in.
void attach_standard_devices();

void attach_board();        // port 0x61: refresh toggle, speaker, keyboard ack (board.cpp)
void reset_board();         // port 0x61's bits as at power-on
void attach_vga();          // VGA: DAC, retrace status, video modes (vga.cpp)
void attach_pc_devices();   // 8237 DMA, 8259 PIC, sound card (pc.cpp)

// The system's interrupt 0x09 handler: the BIOS keyboard's (bios_keyboard.cpp).
void bios_keyboard_interrupt();
void bios_keyboard_reset();
// The system's interrupt 0x08 handler: the BIOS's tick count at 0040:006C.
void bios_timer_interrupt();
void mouse_reset_driver();      // mouse_driver.cpp
void input_reset();             // scheduled input (input.cpp)

// Milliseconds since midnight on the virtual clock.
uint32_t virtual_time_of_day_ms();

}  // namespace zl::platform
