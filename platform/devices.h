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

// ---- BIOS data area (segment 0x0040) ------------------------------------------
constexpr uint32_t bios_data_address = 0x400;
constexpr uint32_t bios_shift_flags = 0x17;       // 0040:0017, the shift state
constexpr uint32_t bios_tick_count = 0x6C;        // 0040:006C, 32 bits: timer ticks since midnight
constexpr uint32_t bios_midnight_flag = 0x70;     // 0040:0070, set when the count rolls over
// The 256 bytes at 0040:0000, filled on first use by the filler the BIOS's
// part registers (memory.cpp); unlike physical_memory() it hands nothing out.
uint8_t* bios_data_area();
void set_bios_data_filler(void (*fill)(uint8_t* area));
// Sets the tick count to the ticks since midnight at that time of day, as
// the BIOS does from the real-time clock at start-up (bios_keyboard.cpp).
void bios_set_tick_count(uint32_t time_of_day_ms);

}  // namespace zl::platform
