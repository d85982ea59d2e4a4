// Wiring of the stand-in machine's devices; internal to platform/.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace zl::platform {

// Called once, on the first port access: plugs every standard device in.
void attach_standard_devices();
// Places every device's ranges at their bases, the card's (when present) at
// `card_base`, and the FM chip's (when present) at 0x388 and over the card's:
// the one table of the machine's ports.
void place_devices(bool card_present, uint16_t card_base, bool fm_present);

// The port ranges of the devices that live in their own files.
struct BoardPorts {
    enum Range : int { control };  // refresh toggle, speaker, keyboard acknowledge
    static constexpr PortRange port_ranges[] = {{"control", 1}};
};
struct VgaPorts {
    enum Range : int { dac, input_status };  // read index, write index, data; status 1
    static constexpr PortRange port_ranges[] = {{"dac", 3}, {"input status", 1}};
};
PortDevice& board_device();  // board.cpp
void reset_board();          // its bits as at power-on
PortDevice& vga_device();    // vga.cpp (the mode and DAC: vga_mode.cpp)
struct GamePortPorts {
    enum Range : int { data };   // one-shots (bits 0-3) and buttons (4-7)
    static constexpr PortRange port_ranges[] = {{"data", 1}};
};
PortDevice& game_port_device();  // game_port.cpp
void attach_pc_devices();    // the chips and the card, with their clocks and lines (pc.cpp)

// The system's interrupt 0x09 handler: the BIOS keyboard's (bios_keyboard.cpp).
void bios_keyboard_interrupt();
void bios_keyboard_reset();
// The system's interrupt 0x08 handler: the BIOS's tick count at 0040:006C.
void bios_timer_interrupt();
void mouse_reset_driver();      // mouse_driver.cpp
void mouse_interrupt();         // its IRQ 4 handler, the system's vector 0x0C
void reset_game_port();         // one-shots idle, no stick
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
