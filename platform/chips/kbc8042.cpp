// The 8042 keyboard controller (its data port, 0x60 on the PC, and its
// status and command port, 0x64) and the keyboard behind it: scan code set 1 make and break codes,
// the 0xE0 prefix of the extended keys, typematic repeat of the key held
// last, one byte a millisecond on the serial line, IRQ 1 while a byte waits.
#include <algorithm>

#include "platform/core/pc_parts.h"

namespace zl::platform {

void Kbc8042::reset() {
    queue_.clear();
    output_ = 0;
    full_ = false;
    enabled_ = true;
    ack_high_ = false;
    read_since_ack_ = false;
    free_at_ = 0;
    repeating_ = 0;
    repeat_at_ = UINT64_MAX;
    down_.reset();
    sent_ = lost_ = 0;
    clear_unknown();
}

void Kbc8042::send(uint8_t byte) {
    if (queue_.size() >= keyboard_buffer) {
        ++lost_;  // the keyboard's own buffer is full
        return;
    }
    queue_.push_back(byte);
}

void Kbc8042::send_key(uint16_t code, bool down) {
    if ((code >> 8) == extended_prefix) send(extended_prefix);
    const auto make = static_cast<uint8_t>(code & 0x7F);
    send(down ? make : static_cast<uint8_t>(make | break_bit));
}

void Kbc8042::key(uint16_t code, bool down) {
    const size_t i = index_of(code);
    if ((code & 0x7F) == 0) return;
    if (down) {
        if (down_[i] && repeating_ == code) return;  // already held: the typematic repeats it
        down_[i] = true;
        send_key(code, true);
        repeating_ = code;
        repeat_at_ = now_ns() + keyboard_repeat_delay_ns;
        return;
    }
    if (!down_[i]) return;
    down_[i] = false;
    send_key(code, false);
    if (repeating_ == code) {
        repeating_ = 0;
        repeat_at_ = UINT64_MAX;
    }
}

bool Kbc8042::key_down(uint16_t code) const { return down_[index_of(code)]; }

void Kbc8042::take() {
    if (!full_) return;
    full_ = false;
    free_at_ = std::max(free_at_, now_ns() + keyboard_byte_ns);
    interrupt_controller().set_line(1, false);
}

void Kbc8042::acknowledge(bool bit7) {
    // Bit 7 set clears the byte and holds the line until it is cleared again.
    // A handler reads the byte first, then acknowledges it: a byte that came
    // in between (the handler took more than a byte's time, a host sleep
    // inside it on the real clock) is the next key's, which the keyboard
    // would not have sent yet on the PC, and waits for the next interrupt.
    // Only a byte the program did not read since the last acknowledge is
    // thrown away.
    if (bit7 && !ack_high_) {
        if (!read_since_ack_) take();
        read_since_ack_ = false;
    }
    if (!bit7 && ack_high_) free_at_ = std::max(free_at_, now_ns());
    ack_high_ = bit7;
}

uint64_t Kbc8042::next_event_ns() const {
    uint64_t next = repeat_at_;
    if (!queue_.empty() && !full_ && !ack_high_ && enabled_) next = std::min(next, free_at_);
    return next;
}

void Kbc8042::run_until(uint64_t now) {
    while (repeat_at_ <= now) {
        send_key(repeating_, true);
        repeat_at_ += keyboard_repeat_period_ns;
    }
    if (queue_.empty() || full_ || ack_high_ || !enabled_ || free_at_ > now) return;
    output_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    ++sent_;
    // Raised here, delivered by the clock once every device has run.
    interrupt_controller().set_line(1, true);
}

uint8_t Kbc8042::in8(int range, uint16_t) {
    isa_read_cycle();
    if (range == data) {
        const uint8_t byte = output_;  // the last byte again when none waits
        take();
        read_since_ack_ = true;
        return byte;
    }
    return static_cast<uint8_t>(status_system | status_unlocked | (full_ ? status_output_full : 0));
}

void Kbc8042::out8(int range, uint16_t offset, uint8_t value) {
    if (range == data) {
        // A command for the keyboard (LEDs, rates, enable): it answers each
        // byte with an acknowledgement and otherwise ignores it.
        send(keyboard_ack);
        return;
    }
    switch (value) {
    case command_disable: enabled_ = false; break;
    case command_enable: enabled_ = true; break;
    default: unknown(range, offset, value, true); break;
    }
}

KeyboardState Kbc8042::state() const {
    return {full_, output_, static_cast<uint32_t>(queue_.size()), sent_, lost_, unhandled(), first_unknown(), enabled_};
}

}  // namespace zl::platform
