// The PC parts behind platform/pc.h as they see each other; internal to
// platform/.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {

// Every read of these devices' ports takes one ISA I/O cycle on the virtual clock.
inline void isa_read_cycle() {
    // Nanoseconds: 1000 is one microsecond. With a clock that is not virtual the call adds
    // nothing.
    if (clock_is_virtual()) advance_clock_by(1000);
}

class Dma8237 final : public PortDevice {
public:
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    void reset();
    bool transfer(int channel, uint8_t& data);
    DmaChannelState state(int channel) const;
    uint64_t stray = 0;

private:
    struct Channel {
        uint16_t base_address = 0, current_address = 0;
        uint16_t base_count = 0, current_count = 0;
        uint8_t mode = 0;
    };
    std::array<Channel, 4> channels_{};
    std::array<uint8_t, 16> pages_{};  // ports 0x80-0x8F
    // One bit per channel, all four set: transfer() serves no channel until the program unmasks
    // it.
    uint8_t mask_ = 0x0F;
    uint8_t status_ = 0;
    uint8_t command_ = 0;
    uint8_t request_ = 0;
    bool flip_flop_ = false;
    uint8_t page_of(int channel) const;
};

// A request passes from lines_ to irr_ on a rising edge, then acknowledge() moves it to isr_,
// where it blocks its own line and all higher-numbered ones until end_of_interrupt() clears the
// bit.
class Pic8259 final : public PortDevice, public InterruptController {
public:
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    int acknowledge() override;
    void reset();
    // Raising a line that is already high latches nothing new; it must fall first. Lines outside
    // 0-7 are ignored.
    void set_line(int line, bool high);
    PicState state() const { return {imr_, irr_, isr_, base_}; }

private:
    void end_of_interrupt(int line);  // -1: the highest in service
    uint8_t imr_ = 0xB8;  // as DOS leaves it: timer, keyboard, IRQ 2 and 6 open
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    // Present line levels, kept apart from irr_ to detect edges. ICW1 leaves them alone, so a line
    // held high through initialisation requests again only after falling and rising.
    uint8_t lines_ = 0;
    uint8_t base_ = 0x08;
    // Holds the number of the word port 0x21 expects next; at 0, writes there set imr_. ICW1 0x11
    // gives 2, 3, 4, then 0.
    int init_step_ = 0;   // ICW2..ICW4 still expected after an ICW1
    bool needs_icw3_ = false, needs_icw4_ = false;
    bool read_isr_ = false;
};

class AudioSink {
public:
    void add(uint64_t time_ns, uint32_t period_ns, uint8_t sample);
    void clear();
    const std::vector<AudioRun>& runs() const { return runs_; }
    uint64_t dropped() const { return dropped_; }
    static constexpr uint64_t limit = 1u << 26;  // samples kept at most

private:
    void append(uint32_t period_ns, uint8_t sample, uint64_t count);
    std::vector<AudioRun> runs_;
    uint64_t total_ = 0;
    uint64_t dropped_ = 0;
    uint64_t last_end_ns_ = 0;
    bool any_ = false;
};

class SoundCard final : public PortDevice, public TimedDevice {
public:
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint64_t next_event_ns() const override;
    void run_until(uint64_t now) override;

    void power_on(const SoundCardConfig& config);
    const SoundCardConfig& config() const { return config_; }
    void set_busy(DspBusy mode, uint32_t reads) {
        busy_mode_ = mode;
        busy_reads_ = reads;
        // Any other mode, or a count of 0, clears what an earlier setting left.
        shown_busy_ = mode == DspBusy::for_reads && reads > 0;
    }
    DspState state() const;
    uint8_t mixer(uint8_t index) const { return mixer_[index]; }

private:
    bool busy_now();
    void command_byte(uint8_t value);
    void dsp_reset();
    void raise_irq();
    void lower_irq();
    // Never 0: constants 0-255 give 256,000 down to 1,000 ns. The power-on 0x83 (131) gives
    // 125,000 ns, or 8,000 samples a second.
    uint32_t period_ns() const { return (256u - time_constant_) * 1000u; }

    SoundCardConfig config_{};
    // DSP
    bool in_reset_ = false;
    std::deque<uint8_t> read_buffer_;
    uint8_t last_read_ = 0xFF;
    uint8_t command_ = 0;
    int args_needed_ = 0;
    int args_have_ = 0;
    std::array<uint8_t, 2> args_{};
    bool speaker_ = false;
    uint8_t time_constant_ = 0x83;  // about 8 kHz at power-on
    bool transferring_ = false;
    uint32_t bytes_left_ = 0;
    uint64_t next_fetch_ns_ = 0;
    uint64_t end_irq_ns_ = UINT64_MAX;  // the last byte's end, when the interrupt comes
    uint64_t f2_irq_ns_ = UINT64_MAX;
    bool irq_high_ = false;
    uint32_t interrupts_ = 0;
    uint32_t resets_ = 0;
    uint32_t bytes_lost_ = 0;
    std::vector<uint8_t> received_;
    DspBusy busy_mode_ = DspBusy::no;
    uint32_t busy_reads_ = 0;
    bool shown_busy_ = false;  // what the last write-status read showed
    // Mixer
    uint8_t mixer_index_ = 0;
    std::array<uint8_t, 256> mixer_{};
};

Dma8237& dma_controller();
Pic8259& interrupt_controller();
SoundCard& sound_card();
AudioSink& audio_sink();

}  // namespace zl::platform
