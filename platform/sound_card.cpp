// The Sound Blaster card: DSP (reset handshake, write status, read buffer,
// 8-bit single-cycle DMA output, time constant, speaker, halt, interrupt
// test) and the mixer's index/data pair. Ports relative to the base:
// 0x04/0x05 mixer, 0x06 reset, 0x0A read data, 0x0C write status and
// command/data, 0x0E read status (the read acknowledges the interrupt).
//
// A transfer fetches one byte through the DMA controller every (256 - time
// constant) us, the first at once; the interrupt comes when the last byte's
// period has run out. Bytes are fetched lazily, whenever the clock reaches
// them, so a second of sound costs one call per fetched byte at most.
#include <algorithm>

#include "platform/pc_parts.h"

namespace zl::platform {

void SoundCard::power_on(const SoundCardConfig& wanted) {
    const SoundCardConfig config = wanted;  // may be our own, which the reset clears
    lower_irq();
    const DspBusy mode = busy_mode_;
    const uint32_t reads = busy_reads_;
    const bool shown = shown_busy_;
    *this = SoundCard();
    config_ = config;
    busy_mode_ = mode;
    busy_reads_ = reads;
    shown_busy_ = shown;
}

bool SoundCard::busy_now() {
    switch (busy_mode_) {
    case DspBusy::no: return false;
    case DspBusy::for_reads:
        if (busy_reads_ == 0) {
            busy_mode_ = DspBusy::no;
            return false;
        }
        --busy_reads_;
        return true;
    case DspBusy::until_reset:
    case DspBusy::always: return true;
    }
    return false;
}

void SoundCard::raise_irq() {
    ++interrupts_;
    if (!irq_high_) {
        irq_high_ = true;
        interrupt_controller().set_line(config_.irq, true);
    }
}

void SoundCard::lower_irq() {
    if (irq_high_) {
        irq_high_ = false;
        interrupt_controller().set_line(config_.irq, false);
    }
}

void SoundCard::dsp_reset() {
    ++resets_;
    lower_irq();
    command_ = 0;
    args_needed_ = args_have_ = 0;
    speaker_ = false;
    transferring_ = false;
    bytes_left_ = 0;
    end_irq_ns_ = f2_irq_ns_ = UINT64_MAX;
    read_buffer_.assign(1, 0xAA);
    if (busy_mode_ == DspBusy::until_reset) busy_mode_ = DspBusy::no;
}

uint8_t SoundCard::in8(uint16_t port) {
    isa_read_cycle();  // time first: what the read shows is the state after it
    switch (port - config_.port) {
    case 0x05: return mixer_[mixer_index_];
    case 0x06: return 0xFF;
    case 0x0A:
        if (!read_buffer_.empty()) {
            last_read_ = read_buffer_.front();
            read_buffer_.pop_front();
        }
        return last_read_;
    case 0x0C:
        shown_busy_ = busy_now();
        return shown_busy_ ? 0xFF : 0x7F;
    case 0x0E:
        lower_irq();
        return read_buffer_.empty() ? 0x7F : 0xFF;
    default: return 0xFF;
    }
}

void SoundCard::out8(uint16_t port, uint8_t value) {
    switch (port - config_.port) {
    case 0x04: mixer_index_ = value; break;
    case 0x05:
        if (mixer_index_ == 0x00) mixer_.fill(0);  // register 0 resets the mixer
        else mixer_[mixer_index_] = value;
        break;
    case 0x06:
        if (value & 1) in_reset_ = true;
        else if (in_reset_) {
            in_reset_ = false;
            dsp_reset();
        }
        break;
    case 0x0C:
        if (in_reset_) break;
        // A byte written while the DSP is busy is lost. The busy state is the
        // one the last status read showed.
        if (busy_mode_ == DspBusy::until_reset || busy_mode_ == DspBusy::always ||
            (busy_mode_ == DspBusy::for_reads && shown_busy_)) {
            ++bytes_lost_;
            break;
        }
        received_.push_back(value);
        command_byte(value);
        break;
    default: break;
    }
}

void SoundCard::command_byte(uint8_t value) {
    const uint64_t now = now_ns();
    if (args_needed_ > args_have_) {
        args_[static_cast<size_t>(args_have_++)] = value;
        if (args_have_ < args_needed_) return;
        args_needed_ = args_have_ = 0;
        switch (command_) {
        case 0x40: time_constant_ = args_[0]; break;
        case 0x14:
            transferring_ = true;
            bytes_left_ = static_cast<uint32_t>(args_[0] | (args_[1] << 8)) + 1u;
            next_fetch_ns_ = now;
            end_irq_ns_ = UINT64_MAX;
            run_until(now);
            break;
        default: break;
        }
        return;
    }
    command_ = value;
    switch (value) {
    case 0x14: args_needed_ = 2; break;
    case 0x40: args_needed_ = 1; break;
    case 0xD0:  // halt: the transfer pauses, and its end will not be signalled
        run_until(now);
        transferring_ = false;
        end_irq_ns_ = UINT64_MAX;
        break;
    case 0xD4:  // continue a halted transfer
        if (bytes_left_ > 0 && !transferring_) {
            transferring_ = true;
            next_fetch_ns_ = now;
        }
        break;
    case 0xD1: speaker_ = true; break;
    case 0xD3: speaker_ = false; break;
    case 0xF2: f2_irq_ns_ = now + 10000; break;  // the DSP answers after a moment
    default: break;  // commands the card does not know are ignored
    }
}

uint64_t SoundCard::next_event_ns() const {
    uint64_t next = std::min(end_irq_ns_, f2_irq_ns_);
    // Fetches need no event of their own: every run brings them up to date,
    // and the clock runs the card before each port access. Waking at the
    // expected end is enough; a stall only moves the end later.
    if (transferring_) next = std::min(next, next_fetch_ns_ + static_cast<uint64_t>(bytes_left_) * period_ns());
    return next;
}

void SoundCard::run_until(uint64_t now) {
    while (transferring_ && next_fetch_ns_ <= now) {
        const uint64_t t = next_fetch_ns_;
        const uint32_t period = period_ns();
        uint8_t sample = 0x80;
        if (dma_transfer(config_.dma, sample)) {
            if (speaker_) audio_sink().add(t, period, sample);
            if (--bytes_left_ == 0) {
                transferring_ = false;
                end_irq_ns_ = t + period;
            }
        }
        // A channel that does not serve stalls the DSP; it asks again next period.
        next_fetch_ns_ = t + period;
    }
    if (end_irq_ns_ <= now) {
        end_irq_ns_ = UINT64_MAX;
        raise_irq();
    }
    if (f2_irq_ns_ <= now) {
        f2_irq_ns_ = UINT64_MAX;
        raise_irq();
    }
}

DspState SoundCard::state() const {
    return {speaker_, time_constant_, transferring_, bytes_left_, irq_high_, interrupts_,
            resets_, bytes_lost_, received_};
}

}  // namespace zl::platform
