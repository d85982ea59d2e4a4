// The first 8259 interrupt controller (its two registers at ports 0x20 and
// 0x21 on the PC): edge-triggered
// requests, fixed priority (line 0 highest), mask register, end of interrupt,
// and the initialisation words that move the vector base.
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

constexpr uint16_t command_offset = 0;  // ICW1, OCW2, OCW3; IRR or ISR when read
constexpr uint16_t data_offset = 1;     // ICW2-ICW4, then the mask; the mask when read

// Command port bits: bit 4 marks an ICW1; otherwise bits 4-3 are 01 for an OCW3, 00 for an OCW2.
constexpr uint8_t icw1_bit = 0x10;
constexpr uint8_t ocw_kind_bits = 0x18, ocw3_kind = 0x08;
constexpr uint8_t icw1_single = 0x02;     // no ICW3: one controller
constexpr uint8_t icw1_needs_icw4 = 0x01;
constexpr uint8_t icw2_vector_bits = 0xF8;
constexpr uint8_t ocw3_read_register = 0x02, ocw3_read_isr = 0x01;  // bit 1: bit 0 chooses ISR or IRR
constexpr uint8_t ocw3_poll = 0x04, ocw3_special_mask = 0x40;
constexpr uint8_t ocw2_level_bits = 0x07;

// OCW2 bits 7-5.
enum Ocw2Operation : uint8_t {
    rotate_in_auto_eoi_clear = 0,
    non_specific_eoi = 1,
    no_operation = 2,
    specific_eoi = 3,
    rotate_in_auto_eoi_set = 4,
    rotate_on_non_specific_eoi = 5,
    set_priority = 6,
    rotate_on_specific_eoi = 7,
};

}  // namespace

void Pic8259::reset() {
    imr_ = 0xB8;
    irr_ = 0;
    isr_ = 0;
    lines_ = 0;
    base_ = 0x08;
    init_step_ = 0;
    needs_icw3_ = needs_icw4_ = false;
    read_isr_ = false;
    clear_unknown();
}

void Pic8259::set_line(int line, bool high) {
    if (line < 0 || line > 7) return;
    const auto bit = static_cast<uint8_t>(1u << line);
    const bool was = (lines_ & bit) != 0;
    if (high && !was) irr_ = static_cast<uint8_t>(irr_ | bit);  // rising edge
    if (!high) irr_ = static_cast<uint8_t>(irr_ & ~bit);         // a request needs the line held
    lines_ = high ? static_cast<uint8_t>(lines_ | bit) : static_cast<uint8_t>(lines_ & ~bit);
}

// Fully nested mode: a line in service holds back itself and every line of
// lower priority until its end of interrupt; a higher line gets through (to
// a handler that has set the interrupt flag again), so ISR can hold several.
int Pic8259::highest_request() const {
    const uint8_t pending = static_cast<uint8_t>(irr_ & ~imr_);
    for (int line = 0; line < 8; ++line) {
        const auto bit = static_cast<uint8_t>(1u << line);
        if (isr_ & bit) return -1;
        if (pending & bit) return line;
    }
    return -1;
}

int Pic8259::next_vector() const {
    const int line = highest_request();
    return line < 0 ? -1 : base_ + line;
}

int Pic8259::acknowledge() {
    const int line = highest_request();
    if (line < 0) return -1;
    const auto bit = static_cast<uint8_t>(1u << line);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    isr_ = static_cast<uint8_t>(isr_ | bit);
    return base_ + line;
}

void Pic8259::end_of_interrupt(int line) {
    if (line < 0) {
        for (line = 0; line < 8 && !(isr_ & (1u << line)); ++line) {
        }
        if (line == 8) return;
    }
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
}

uint8_t Pic8259::in8(int, uint16_t offset) {
    isa_read_cycle();
    if (offset == data_offset) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::out8(int range, uint16_t offset, uint8_t value) {
    if (offset == command_offset) {
        if (value & icw1_bit) {  // start of initialisation
            init_step_ = 2;
            needs_icw3_ = (value & icw1_single) == 0;
            needs_icw4_ = (value & icw1_needs_icw4) != 0;
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            read_isr_ = false;
        } else if ((value & ocw_kind_bits) == ocw3_kind) {
            if (value & ocw3_read_register) read_isr_ = (value & ocw3_read_isr) != 0;
            if (value & (ocw3_poll | ocw3_special_mask)) unknown(range, offset, value, true);  // not modelled
        } else {  // an OCW2: with bit 4 clear, bits 4-3 can only be 00 here
            switch (value >> 5) {
            case non_specific_eoi:
            case rotate_on_non_specific_eoi: end_of_interrupt(-1); break;  // rotation not modelled
            case specific_eoi:
            case rotate_on_specific_eoi: end_of_interrupt(value & ocw2_level_bits); break;
            case no_operation: break;
            default: unknown(range, offset, value, true); break;  // automatic rotation and priority settings
            }
        }
        return;
    }
    switch (init_step_) {
    case 2:
        base_ = static_cast<uint8_t>(value & icw2_vector_bits);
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
