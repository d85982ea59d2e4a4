// The 8237 DMA controller, channels 0-3, with the page registers at 0x80-0x8F.
// The address register counts 16 bits only: a transfer that runs past the end
// of its 64 KB page wraps to the page's start, as on the PC.
#include "platform/pc_parts.h"

namespace zl::platform {
namespace {

// Page register port (0x80 + index) of each channel.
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
}

uint8_t Dma8237::in8(uint16_t port) {
    isa_read_cycle();
    if (port >= 0x80) return pages_[port & 0x0F];
    if (port < 0x08) {
        Channel& c = channels_[port >> 1];
        const uint16_t value = (port & 1) ? c.current_count : c.current_address;
        const uint8_t byte = flip_flop_ ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
        flip_flop_ = !flip_flop_;
        return byte;
    }
    if (port == 0x08) {  // status: terminal counts (cleared by the read), requests
        const uint8_t value = status_;
        status_ &= 0xF0;
        return value;
    }
    return 0xFF;  // temporary register and write-only ports
}

void Dma8237::out8(uint16_t port, uint8_t value) {
    if (port >= 0x80) {
        pages_[port & 0x0F] = value;
        return;
    }
    if (port < 0x08) {
        Channel& c = channels_[port >> 1];
        uint16_t& base = (port & 1) ? c.base_count : c.base_address;
        uint16_t& current = (port & 1) ? c.current_count : c.current_address;
        base = flip_flop_ ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
                          : static_cast<uint16_t>((base & 0xFF00) | value);
        current = base;  // writes load the base and the current register together
        flip_flop_ = !flip_flop_;
        return;
    }
    const int channel = value & 3;
    switch (port) {
    case 0x08: command_ = value; break;
    case 0x09: request_ = value; break;
    case 0x0A:
        if (value & 4) mask_ = static_cast<uint8_t>(mask_ | (1u << channel));
        else mask_ = static_cast<uint8_t>(mask_ & ~(1u << channel));
        break;
    case 0x0B: channels_[static_cast<size_t>(channel)].mode = value; break;
    case 0x0C: flip_flop_ = false; break;
    case 0x0D:  // master clear
        command_ = 0;
        status_ = 0;
        request_ = 0;
        flip_flop_ = false;
        mask_ = 0x0F;
        break;
    case 0x0E: mask_ = 0; break;
    case 0x0F: mask_ = value & 0x0F; break;
    default: break;
    }
}

bool Dma8237::transfer(int channel, uint8_t& data) {
    if (channel < 0 || channel > 3) return false;
    if ((command_ & 0x04) || (mask_ & (1u << channel))) return false;
    Channel& c = channels_[static_cast<size_t>(channel)];
    const uint32_t address = (static_cast<uint32_t>(page_of(channel)) << 16) | c.current_address;
    switch ((c.mode >> 2) & 3) {
    case 1:  // write transfer: device to memory
        if (is_stray(address)) ++stray;
        bus_write(address, data);
        break;
    case 2:  // read transfer: memory to device
        if (is_stray(address)) ++stray;
        data = bus_read(address);
        break;
    default: break;  // verify: no memory cycle
    }
    c.current_address = static_cast<uint16_t>((c.mode & 0x20) ? c.current_address - 1 : c.current_address + 1);
    const uint16_t before = c.current_count;
    c.current_count = static_cast<uint16_t>(before - 1);
    if (before == 0) {  // terminal count: 0 counts down to 0xFFFF
        status_ = static_cast<uint8_t>(status_ | (1u << channel));
        if (c.mode & 0x10) {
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
    return {page_of(channel & 3), c.base_address, c.current_address, c.base_count, c.current_count, c.mode,
            (mask_ & (1u << (channel & 3))) != 0, (status_ & (1u << (channel & 3))) != 0};
}

}  // namespace zl::platform
