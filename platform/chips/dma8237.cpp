// The 8237 DMA controller, channels 0-3, with the page registers at 0x80-0x8F.
// The address register counts 16 bits only: a transfer that runs past the end
// of its 64 KB page wraps to the page's start, as on the PC.
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

// Controller offsets 0x00-0x0F: each channel's address (2n) and count
// (2n + 1) registers, then these. The page registers are a range of their
// own, one a channel at the offsets of page_index (the others unused).
enum ControllerRegister : uint16_t {
    channel_registers_end = 0x08,
    status_or_command = 0x08,  // status when read, command when written
    request_register = 0x09,
    single_mask = 0x0A,
    mode_register = 0x0B,
    clear_flip_flop = 0x0C,
    master_clear = 0x0D,  // the temporary register when read
    clear_mask = 0x0E,
    all_mask = 0x0F,
};

constexpr uint8_t command_disable = 0x04;   // command bit 2: the controller stops
constexpr uint8_t single_mask_set = 0x04;   // single mask bit 2: set, not clear
constexpr uint8_t channel_field = 0x03;     // bits 1-0 of single mask, mode, request
constexpr uint8_t request_bits = 0xF0;  // of the status; bits 3-0 are the terminal counts

// Page register offset of each channel.
constexpr std::array<uint8_t, 4> page_index = {0x07, 0x03, 0x01, 0x02};

// The controller reads whatever the memory holds, allocated or not, so these
// accesses are outside AddressSanitizer's view; stray ones are counted.
__attribute__((no_sanitize("address"))) uint8_t bus_read(uint32_t address) {
    return address < physical_memory_size ? physical_memory()[address] : 0xFF;
}
__attribute__((no_sanitize("address"))) void bus_write(uint32_t address, uint8_t value) {
    if (address < physical_memory_size) physical_memory()[address] = value;
}

bool is_stray(uint32_t address) {
    return address >= far_heap_start && address < far_heap_end && !far_heap_is_allocated(address);
}

}  // namespace

// The mode byte: bits 7-6 service mode, 5 address decrement, 4 auto-initialise,
// 3-2 transfer type, 1-0 channel.
Dma8237::Mode Dma8237::decode_mode(uint8_t value) {
    Mode m;
    m.type = static_cast<TransferType>((value >> 2) & 3);
    m.auto_initialise = (value & 0x10) != 0;
    m.decrement = (value & 0x20) != 0;
    m.service = static_cast<uint8_t>(value >> 6);
    return m;
}

uint8_t Dma8237::page_of(int channel) const { return pages_[page_index[static_cast<size_t>(channel)]]; }

void Dma8237::reset() {
    channels_ = {};
    pages_ = {};
    mask_ = 0x0F;
    status_ = 0;
    command_ = 0;
    request_ = 0;
    flip_flop_ = false;
    stray = 0;
    clear_unknown();
}

uint8_t Dma8237::in8(int range, uint16_t offset) {
    isa_read_cycle();
    if (range == page_registers) return pages_[offset & 0x0F];
    if (offset < channel_registers_end) {
        Channel& c = channels_[offset >> 1];
        const uint16_t value = (offset & 1) ? c.current_count : c.current_address;
        const uint8_t byte = flip_flop_ ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
        flip_flop_ = !flip_flop_;
        return byte;
    }
    if (offset == status_or_command) {  // terminal counts (cleared by the read), requests
        const uint8_t value = status_;
        status_ &= request_bits;
        return value;
    }
    unknown(range, offset, 0xFF, false);  // the temporary register and the write-only ports
    return 0xFF;
}

void Dma8237::out8(int range, uint16_t offset, uint8_t value) {
    if (range == page_registers) {
        pages_[offset & 0x0F] = value;
        return;
    }
    if (offset < channel_registers_end) {
        Channel& c = channels_[offset >> 1];
        uint16_t& base = (offset & 1) ? c.base_count : c.base_address;
        uint16_t& current = (offset & 1) ? c.current_count : c.current_address;
        base = flip_flop_ ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
                          : static_cast<uint16_t>((base & 0xFF00) | value);
        current = base;  // writes load the base and the current register together
        flip_flop_ = !flip_flop_;
        return;
    }
    const int channel = value & channel_field;
    switch (offset) {
    case status_or_command: command_ = value; break;
    case request_register: request_ = value; break;
    case single_mask:
        if (value & single_mask_set) mask_ = static_cast<uint8_t>(mask_ | (1u << channel));
        else mask_ = static_cast<uint8_t>(mask_ & ~(1u << channel));
        break;
    case mode_register: {
        Channel& c = channels_[static_cast<size_t>(channel)];
        c.mode_byte = value;
        c.mode = decode_mode(value);
        if (c.mode.type == TransferType::illegal) unknown(range, offset, value, true);
        break;
    }
    case clear_flip_flop: flip_flop_ = false; break;
    case master_clear:
        command_ = 0;
        status_ = 0;
        request_ = 0;
        flip_flop_ = false;
        mask_ = 0x0F;
        break;
    case clear_mask: mask_ = 0; break;
    case all_mask: mask_ = value & 0x0F; break;
    default: unknown(range, offset, value, true); break;
    }
}

bool Dma8237::transfer(int channel, uint8_t& data) {
    if (channel < 0 || channel > 3) return false;
    if ((command_ & command_disable) || (mask_ & (1u << channel))) return false;
    Channel& c = channels_[static_cast<size_t>(channel)];
    const uint32_t address = (static_cast<uint32_t>(page_of(channel)) << 16) | c.current_address;
    switch (c.mode.type) {
    case TransferType::write:  // device to memory
        if (is_stray(address)) ++stray;
        bus_write(address, data);
        break;
    case TransferType::read:  // memory to device
        if (is_stray(address)) ++stray;
        data = bus_read(address);
        break;
    case TransferType::verify:
    case TransferType::illegal: break;  // no memory cycle
    }
    c.current_address = static_cast<uint16_t>(c.mode.decrement ? c.current_address - 1 : c.current_address + 1);
    const uint16_t before = c.current_count;
    c.current_count = static_cast<uint16_t>(before - 1);
    if (before == 0) {  // terminal count: 0 counts down to 0xFFFF
        status_ = static_cast<uint8_t>(status_ | (1u << channel));
        if (c.mode.auto_initialise) {
            c.current_address = c.base_address;
            c.current_count = c.base_count;
        } else {
            mask_ = static_cast<uint8_t>(mask_ | (1u << channel));
        }
    }
    return true;
}

DmaChannelState Dma8237::state(int channel) const {
    const Channel& c = channels_[static_cast<size_t>(channel & 3)];
    return {page_of(channel & 3), c.base_address, c.current_address, c.base_count, c.current_count, c.mode_byte,
            (mask_ & (1u << (channel & 3))) != 0, (status_ & (1u << (channel & 3))) != 0, unhandled(),
            first_unknown()};
}

}  // namespace zl::platform
