// The Sound Blaster card: DSP (reset handshake, write status, read buffer,
// 8-bit single-cycle DMA output, time constant, speaker and its status, halt,
// version, interrupt test) and the mixer's index/data pair. Offsets from the
// base the wiring places the card at:
// 0x04/0x05 mixer, 0x06 reset, 0x0A read data, 0x0C write status and
// command/data, 0x0E read status (the read acknowledges the interrupt).
//
// A reset pulse (1 then 0 to the reset port) is answered with 0xAA in the
// read buffer as a timed event of the card, at reset_answer_delay_ns after the
// falling write, like the interrupt of command 0xF2. Port accesses and DSP
// commands the card does not model are counted (DspState::unhandled).
//
// A transfer fetches one byte through the DMA controller every (256 - time
// constant) us, the first at once; the interrupt comes when the last byte's
// period has run out. Bytes are fetched lazily, whenever the clock reaches
// them, so a second of sound costs one call per fetched byte at most.
#include <algorithm>

#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

// Register offsets from the card's base port.
enum CardRegister : uint16_t {
    mixer_address = 0x04,
    mixer_value = 0x05,
    reset_register = 0x06,
    read_data = 0x0A,
    write_register = 0x0C,  // write status when read, command or data when written
    data_available = 0x0E,  // read status; the read acknowledges the interrupt
};

// The DSP commands the card carries out; any other is counted and ignored.
// The card is a Sound Blaster Pro (its mixer has the voice volume at
// register 0x04), whose DSP is version 3.02. Left out on purpose: input
// (0x20, 0x24), auto-initialised and high-speed transfers (0x1C, 0x90, 0x91,
// 0x48), ADPCM, the DSP's identification and test registers (0xE0, 0xE4,
// 0xE8) and MIDI.
enum class DspCommand : uint8_t {
    single_cycle_8bit_output = 0x14,  // length - 1, low byte first
    set_time_constant = 0x40,         // one byte: 256 - 1,000,000 / rate
    halt_dma = 0xD0,
    speaker_on = 0xD1,
    speaker_off = 0xD3,
    continue_dma = 0xD4,
    speaker_status = 0xD8,  // answers 0xFF with the speaker on, 0x00 off (DSP 2.0 and later)
    get_version = 0xE1,     // answers two bytes: major, minor
    interrupt_test = 0xF2,
};

constexpr uint8_t dsp_version_major = 3, dsp_version_minor = 2;

constexpr uint8_t mixer_reset_register = 0x00;  // a write to it resets the mixer
constexpr uint8_t reset_answer = 0xAA;
constexpr uint8_t status_bit = 0x80;            // bit 7 of both status registers
constexpr uint64_t reset_answer_delay_ns = 0;   // answered as soon as the clock runs the card
constexpr uint64_t interrupt_test_delay_ns = 10000;

}  // namespace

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
    lower_irq();
    command_ = 0;
    args_needed_ = args_have_ = 0;
    speaker_ = false;
    transferring_ = false;
    bytes_left_ = 0;
    end_irq_ns_ = f2_irq_ns_ = UINT64_MAX;
    read_buffer_.clear();
    if (busy_mode_ == DspBusy::until_reset) busy_mode_ = DspBusy::no;
    reset_answer_ns_ = now_ns() + reset_answer_delay_ns;
}

void SoundCard::answer_reset() {
    reset_answer_ns_ = UINT64_MAX;
    ++resets_;
    read_buffer_.assign(1, reset_answer);
}

uint8_t SoundCard::in8(int range, uint16_t offset) {
    isa_read_cycle();  // time first: what the read shows is the state after it
    switch (offset) {
    case mixer_value: return mixer_[mixer_index_];
    case reset_register: return 0xFF;
    case read_data:
        if (!read_buffer_.empty()) {
            last_read_ = read_buffer_.front();
            read_buffer_.pop_front();
        }
        return last_read_;
    case write_register:
        shown_busy_ = busy_now();
        return shown_busy_ ? 0xFF : static_cast<uint8_t>(0xFF & ~status_bit);
    case data_available:
        lower_irq();
        return read_buffer_.empty() ? static_cast<uint8_t>(0xFF & ~status_bit) : 0xFF;
    default: unknown(range, offset, 0xFF, false); return 0xFF;
    }
}

void SoundCard::out8(int range, uint16_t offset, uint8_t value) {
    switch (offset) {
    case mixer_address: mixer_index_ = value; break;
    case mixer_value:
        if (mixer_index_ == mixer_reset_register) mixer_.fill(0);
        else mixer_[mixer_index_] = value;
        break;
    case reset_register:
        if (value & 1) in_reset_ = true;
        else if (in_reset_) {
            in_reset_ = false;
            if (reset_answer_ns_ != UINT64_MAX) answer_reset();  // the pulse before, not yet run
            dsp_reset();
        }
        break;
    case write_register:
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
    default: unknown(range, offset, value, true); break;
    }
}

void SoundCard::command_byte(uint8_t value) {
    const uint64_t now = now_ns();
    if (args_needed_ > args_have_) {
        args_[static_cast<size_t>(args_have_++)] = value;
        if (args_have_ < args_needed_) return;
        args_needed_ = args_have_ = 0;
        switch (static_cast<DspCommand>(command_)) {
        case DspCommand::set_time_constant: time_constant_ = args_[0]; break;
        case DspCommand::single_cycle_8bit_output:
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
    switch (static_cast<DspCommand>(value)) {
    case DspCommand::single_cycle_8bit_output: args_needed_ = 2; break;
    case DspCommand::set_time_constant: args_needed_ = 1; break;
    case DspCommand::halt_dma:  // the transfer pauses, and its end will not be signalled
        run_until(now);
        transferring_ = false;
        end_irq_ns_ = UINT64_MAX;
        break;
    case DspCommand::continue_dma:  // a halted transfer
        if (bytes_left_ > 0 && !transferring_) {
            transferring_ = true;
            next_fetch_ns_ = now;
        }
        break;
    case DspCommand::speaker_on: speaker_ = true; break;
    case DspCommand::speaker_off: speaker_ = false; break;
    case DspCommand::speaker_status: read_buffer_.push_back(speaker_ ? 0xFF : 0x00); break;
    case DspCommand::get_version:
        read_buffer_.push_back(dsp_version_major);
        read_buffer_.push_back(dsp_version_minor);
        break;
    case DspCommand::interrupt_test: f2_irq_ns_ = now + interrupt_test_delay_ns; break;  // after a moment
    default: unknown(registers, write_register, value, true); break;  // commands the card does not know are ignored
    }
}

uint64_t SoundCard::next_event_ns() const {
    uint64_t next = std::min({end_irq_ns_, f2_irq_ns_, reset_answer_ns_});
    // Fetches need no event of their own: every run brings them up to date,
    // and the clock runs the card before each port access. Waking at the
    // expected end is enough; a stall only moves the end later.
    if (transferring_) next = std::min(next, next_fetch_ns_ + static_cast<uint64_t>(bytes_left_) * period_ns());
    return next;
}

void SoundCard::run_until(uint64_t now) {
    if (reset_answer_ns_ <= now) answer_reset();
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
            resets_, bytes_lost_, received_, unhandled(), first_unknown()};
}

}  // namespace zl::platform
