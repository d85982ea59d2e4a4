// The first 8259 interrupt controller at ports 0x20 and 0x21: edge-triggered
// requests, fixed priority (line 0 highest), mask register, end of interrupt,
// and the initialisation words that move the vector base.
#include "platform/pc_parts.h"

namespace zl::platform {

void Pic8259::reset() {
    imr_ = 0xB8;
    irr_ = 0;
    isr_ = 0;
    lines_ = 0;
    base_ = 0x08;
    init_step_ = 0;
    needs_icw3_ = needs_icw4_ = false;
    read_isr_ = false;
}

void Pic8259::set_line(int line, bool high) {
    if (line < 0 || line > 7) return;
    const auto bit = static_cast<uint8_t>(1u << line);
    const bool was = (lines_ & bit) != 0;
    if (high && !was) irr_ = static_cast<uint8_t>(irr_ | bit);  // rising edge
    if (!high) irr_ = static_cast<uint8_t>(irr_ & ~bit);         // a request needs the line held
    lines_ = high ? static_cast<uint8_t>(lines_ | bit) : static_cast<uint8_t>(lines_ & ~bit);
}

int Pic8259::acknowledge() {
    const uint8_t pending = static_cast<uint8_t>(irr_ & ~imr_);
    for (int line = 0; line < 8; ++line) {
        const auto bit = static_cast<uint8_t>(1u << line);
        if (isr_ & bit) return -1;  // this and every lower priority wait for its end
        if (pending & bit) {
            irr_ = static_cast<uint8_t>(irr_ & ~bit);
            isr_ = static_cast<uint8_t>(isr_ | bit);
            return base_ + line;
        }
    }
    return -1;
}

void Pic8259::end_of_interrupt(int line) {
    if (line < 0) {
        for (line = 0; line < 8 && !(isr_ & (1u << line)); ++line) {
        }
        if (line == 8) return;
    }
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
}

uint8_t Pic8259::in8(uint16_t port) {
    isa_read_cycle();
    if (port == 0x21) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::out8(uint16_t port, uint8_t value) {
    if (port == 0x20) {
        if (value & 0x10) {  // ICW1: start of initialisation
            init_step_ = 2;
            needs_icw3_ = (value & 0x02) == 0;
            needs_icw4_ = (value & 0x01) != 0;
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            read_isr_ = false;
        } else if ((value & 0x18) == 0x08) {  // OCW3
            if (value & 0x02) read_isr_ = (value & 0x01) != 0;
        } else if ((value & 0x18) == 0x00) {  // OCW2
            const int op = value >> 5;
            if (op == 1 || op == 5) end_of_interrupt(-1);      // non-specific (and rotate)
            else if (op == 3 || op == 7) end_of_interrupt(value & 7);  // specific
        }
        return;
    }
    switch (init_step_) {
    case 2:
        base_ = static_cast<uint8_t>(value & 0xF8);
        init_step_ = needs_icw3_ ? 3 : (needs_icw4_ ? 4 : 0);
        return;
    case 3:
        init_step_ = needs_icw4_ ? 4 : 0;
        return;
    case 4:
        init_step_ = 0;
        return;
    default:
        imr_ = value;
        return;
    }
}

}  // namespace zl::platform
