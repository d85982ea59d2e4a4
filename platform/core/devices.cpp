// The machine's devices at their bases: the one place port numbers of the
// PC are written. Each device sees offsets in the ranges it names.
#include "platform/core/devices.h"

#include "platform/pc.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {

void place_devices(bool card_present, uint16_t card_base, bool fm_present) {
    attach_ports(dma_controller(), Dma8237::controller, 0x00);
    attach_ports(interrupt_controller(), Pic8259::registers, 0x20);
    attach_ports(programmable_timer(), Pit8254::registers, 0x40);
    attach_ports(keyboard_controller(), Kbc8042::data, 0x60);
    attach_ports(board_device(), BoardPorts::control, 0x61);
    attach_ports(keyboard_controller(), Kbc8042::command, 0x64);
    attach_ports(dma_controller(), Dma8237::page_registers, 0x80);
    attach_ports(vga_device(), VgaPorts::dac, 0x3C7);
    attach_ports(vga_device(), VgaPorts::input_status, 0x3DA);
    if (card_present) attach_ports(sound_card(), SoundCard::registers, card_base);  // 0x220 by default
    attach_ports(game_port_device(), GamePortPorts::data, game_port_base);         // 0x201
    if (fm_present) {
        attach_ports(fm_chip(), Opl3::registers, 0x388);
        if (card_present) {  // the card's copy, over its first ports and + 8, + 9
            attach_ports(fm_chip(), Opl3::card_copy, card_base);
            attach_ports(fm_chip(), Opl3::card_first_bank, static_cast<uint16_t>(card_base + 8));
        }
    }
}

void attach_standard_devices() { attach_pc_devices(); }

}  // namespace zl::platform
