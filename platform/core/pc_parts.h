// The PC parts behind platform/pc.h as they see each other; internal to
// platform/.
//
// Devices on offsets (the bus is platform/machine.h's): a chip names its port
// ranges and decodes offsets in them, never port numbers; the table in
// platform/core/devices.cpp (place_devices) puts each range at its base. A chip
// of one index/data pair, say:
//
//     class FmChip final : public PortDevice {
//     public:
//         enum Range : int { registers };  // offset 0 index (status when read), 1 data
//         static constexpr PortRange port_ranges[] = {{"registers", 2}};
//         std::span<const PortRange> ranges() const override { return port_ranges; }
//         uint8_t in8(int range, uint16_t offset) override;
//         void out8(int range, uint16_t offset, uint8_t value) override;
//     };
//
// is placed by one line per base in place_devices():
//
//     attach_ports(fm_chip(), FmChip::registers, 0x388);
//     attach_ports(fm_chip(), FmChip::registers, card_base + 8);  // after the card's range: it takes those ports
//
// An access the chip does not model goes to unknown(range, offset, value,
// write): counted, the first kept by its port for the snapshot.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {

// Every read of these devices' ports takes one ISA I/O cycle on the virtual clock.
inline void isa_read_cycle() {
    if (clock_is_virtual()) advance_clock_by(1000);
}

class Dma8237 final : public PortDevice {
public:
    enum Range : int { controller, page_registers };
    static constexpr PortRange port_ranges[] = {{"controller", 16}, {"page registers", 16}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int range, uint16_t offset) override;
    void out8(int range, uint16_t offset, uint8_t value) override;
    void reset();
    bool transfer(int channel, uint8_t& data);
    DmaChannelState state(int channel) const;
    uint64_t stray = 0;

private:
    enum class TransferType : uint8_t { verify = 0, write = 1, read = 2, illegal = 3 };
    // A channel's mode register, decoded when written.
    struct Mode {
        TransferType type = TransferType::verify;
        bool auto_initialise = false;  // reload base address and count at terminal count
        bool decrement = false;        // the address counts down
        uint8_t service = 0;           // 0 demand, 1 single, 2 block, 3 cascade (all run alike here)
    };
    static Mode decode_mode(uint8_t value);
    struct Channel {
        uint16_t base_address = 0, current_address = 0;
        uint16_t base_count = 0, current_count = 0;
        uint8_t mode_byte = 0;
        Mode mode;
    };
    std::array<Channel, 4> channels_{};
    std::array<uint8_t, 16> pages_{};
    uint8_t mask_ = 0x0F;
    uint8_t status_ = 0;
    uint8_t command_ = 0;
    uint8_t request_ = 0;
    bool flip_flop_ = false;
    uint8_t page_of(int channel) const;
};

class Pic8259 final : public PortDevice, public InterruptController {
public:
    enum Range : int { registers };  // offset 0 command, 1 data
    static constexpr PortRange port_ranges[] = {{"registers", 2}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int range, uint16_t offset) override;
    void out8(int range, uint16_t offset, uint8_t value) override;
    int acknowledge() override;
    int next_vector() const override;
    void reset();
    void set_line(int line, bool high);
    PicState state() const { return {imr_, irr_, isr_, base_, unhandled(), first_unknown()}; }

private:
    int highest_request() const;      // the line to take next, or -1
    void end_of_interrupt(int line);  // -1: the highest in service
    uint8_t imr_ = 0xB8;  // as DOS leaves it: timer, keyboard, IRQ 2 and 6 open
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t lines_ = 0;
    uint8_t base_ = 0x08;
    int init_step_ = 0;   // ICW2..ICW4 still expected after an ICW1
    bool needs_icw3_ = false, needs_icw4_ = false;
    bool read_isr_ = false;
};

// The speaker's cone during a span at time t: 0 at rest, +1 out, -1 in.
int speaker_span_level(const SpeakerSpan& span, uint64_t t_ns);

// Keeps what the card played (while the recorder keeps the sound:
// host_records_audio) and what the speaker did, and hands both to the
// host's audio back-end as they happen: the speaker mixed into the
// card's samples while the card plays, on its own at speaker_live_period_ns
// while it does not (a timed device for that).
class AudioSink final : public TimedDevice {
public:
    void add(uint64_t time_ns, uint32_t period_ns, uint8_t sample);
    uint64_t next_event_ns() const override;
    void run_until(uint64_t now) override;
    static constexpr uint32_t speaker_live_period_ns = 45'351;  // 22,050 Hz
    static constexpr uint64_t speaker_live_batch_ns = 5'000'000;
    static constexpr int speaker_amplitude = 40;  // of the 8-bit scale, each way
    int speaker_level_at(uint64_t t_ns) const;
    void clear();
    const std::vector<AudioRun>& runs() const { return runs_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t first_ns() const { return first_ns_; }  // when the card's first sample began
    static constexpr uint64_t limit = 1u << 26;  // samples kept at most
    // The speaker from time_ns on (the one span at that time replaced).
    void speaker(const SpeakerSpan& span);
    const std::vector<SpeakerSpan>& speaker_spans() const { return speaker_; }
    static constexpr size_t speaker_limit = 1u << 20;  // spans kept at most
    // The FM chip's output from time_ns on (each call follows the last).
    void fm(uint64_t time_ns, const int16_t* mono, size_t count);
    const std::vector<int16_t>& fm_samples() const { return fm_; }
    uint64_t fm_start_ns() const { return fm_start_ns_; }
    static constexpr size_t fm_limit = 1u << 26;  // chip samples kept at most

private:
    void live(uint64_t time_ns, uint32_t period_ns, uint8_t sample, uint64_t count);
    bool speaker_audible_after(uint64_t t_ns) const;
    std::vector<SpeakerSpan> speaker_;
    SpeakerSpan speaker_now_{};  // the latest, kept past the limit too
    uint64_t first_ns_ = 0;
    uint64_t live_ns_ = 0;       // the host has had the sound up to here
    uint64_t fed_ns_ = 0;        // the speaker alone filled it up to here
    uint32_t last_period_ = 0;
    void append(uint32_t period_ns, uint8_t sample, uint64_t count);
    std::vector<AudioRun> runs_;
    std::vector<int16_t> fm_;
    uint64_t fm_start_ns_ = 0;
    uint64_t total_ = 0;
    uint64_t dropped_ = 0;
    uint64_t last_end_ns_ = 0;
    bool any_ = false;
};

class SoundCard final : public PortDevice, public TimedDevice {
public:
    enum Range : int { registers };  // the DSP's and the mixer's, from the card's base
    static constexpr PortRange port_ranges[] = {{"registers", 16}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int range, uint16_t offset) override;
    void out8(int range, uint16_t offset, uint8_t value) override;
    uint64_t next_event_ns() const override;
    void run_until(uint64_t now) override;

    void power_on(const SoundCardConfig& config);
    const SoundCardConfig& config() const { return config_; }
    void set_busy(DspBusy mode, uint32_t reads) {
        busy_mode_ = mode;
        busy_reads_ = reads;
        shown_busy_ = mode == DspBusy::for_reads && reads > 0;
    }
    DspState state() const;
    uint8_t mixer(uint8_t index) const { return mixer_[index]; }

private:
    bool busy_now();
    void command_byte(uint8_t value);
    void dsp_reset();
    void answer_reset();
    void raise_irq();
    void lower_irq();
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
    uint64_t reset_answer_ns_ = UINT64_MAX;  // when 0xAA comes after a reset pulse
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

// A counter's output as a function of the timer's ticks.
struct TimerWave {
    bool counting = false;  // not counting: the output stays high
    uint8_t mode = 3;       // 0, 2 or 3
    uint32_t divisor = 65536;
    uint64_t origin_tick = 0;
};
bool timer_wave_output(const TimerWave& wave, uint64_t tick);
// The first tick after `tick` at which the output changes (UINT64_MAX: never).
uint64_t timer_wave_next_change(const TimerWave& wave, uint64_t tick);

class Pit8254 final : public PortDevice, public TimedDevice {
public:
    enum Range : int { registers };  // offsets 0-2 the counters, 3 the control word
    static constexpr PortRange port_ranges[] = {{"registers", 4}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int range, uint16_t offset) override;
    void out8(int range, uint16_t offset, uint8_t value) override;
    uint64_t next_event_ns() const override;
    void run_until(uint64_t now) override;
    void reset();
    void set_gate(int channel, bool high);  // channel 2: port 0x61 bit 0
    void set_speaker(bool enabled);          // port 0x61 bit 1
    bool output(int channel) const;          // at the current time
    TimerChannelState state(int channel) const;
    uint64_t interrupts() const { return interrupts_; }

private:
    struct Channel {
        TimerWave wave;
        uint8_t mode = 3;
        uint8_t access = 3;
        uint32_t divisor = 65536;
        bool loaded = false;
        bool awaiting_count = false;  // a mode 0 control word: OUT low until a count is loaded
        bool gate = true;
        bool write_high = false;  // the next data write is the high byte
        uint8_t low = 0;
        bool read_high = false;
        bool count_latched = false;
        uint16_t latch = 0;
        bool status_latched = false;
        uint8_t status = 0;
        bool pending = false;     // a new count, taken at the next reload
        uint32_t pending_divisor = 0;
        uint64_t pending_tick = 0;
    };
    enum : uint8_t { access_latch = 0, access_low = 1, access_high = 2, access_both = 3 };
    static constexpr uint8_t read_back = 3;           // channel field of a read-back command
    static constexpr uint8_t read_back_no_count = 0x20, read_back_no_status = 0x10;
    static constexpr uint8_t status_output = 0x80, status_null_count = 0x40;

    static bool output_at(const Channel& ch, uint64_t tick);
    void control(uint8_t value);
    void write_count(Channel& ch, int index, uint8_t value);
    void load(Channel& ch, int index, uint32_t divisor, uint64_t tick);
    void start(Channel& ch, uint64_t tick);
    uint16_t count_at(const Channel& ch, uint64_t tick) const;
    void latch_count(Channel& ch);
    void apply_pending(uint64_t now);
    void record_speaker();
    std::array<Channel, 3> channels_{};
    bool speaker_ = false;
    bool line_ = false;
    uint64_t interrupts_ = 0;
    // next_event_ns()'s last answer, good from next_from_ until it comes.
    mutable bool next_known_ = false;
    mutable uint64_t next_from_ = 0, next_ns_ = 0;
};

class Kbc8042 final : public PortDevice, public TimedDevice {
public:
    enum Range : int { data, command };  // the status when read
    static constexpr PortRange port_ranges[] = {{"data", 1}, {"command", 1}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int range, uint16_t offset) override;
    void out8(int range, uint16_t offset, uint8_t value) override;
    uint64_t next_event_ns() const override;
    void run_until(uint64_t now) override;
    void reset();
    void key(uint16_t code, bool down);   // at the current time
    bool key_down(uint16_t code) const;
    void acknowledge(bool bit7);           // port 0x61 bit 7
    KeyboardState state() const;

private:
    static constexpr uint8_t status_output_full = 0x01, status_system = 0x04, status_unlocked = 0x10;
    static constexpr uint8_t command_disable = 0xAD, command_enable = 0xAE;
    static constexpr uint8_t keyboard_ack = 0xFA, extended_prefix = 0xE0, break_bit = 0x80;
    static constexpr size_t keyboard_buffer = 16;
    static size_t index_of(uint16_t code) { return (code & 0xFF) | ((code >> 8) == extended_prefix ? 0x100u : 0u); }
    void send(uint8_t byte);
    void send_key(uint16_t code, bool down);
    void take();  // the output buffer was read or cleared
    std::deque<uint8_t> queue_;
    uint8_t output_ = 0;
    bool full_ = false;
    bool enabled_ = true;
    bool ack_high_ = false;
    bool read_since_ack_ = false;  // port 0x60 read since the last acknowledge
    uint64_t free_at_ = 0;  // when the serial line can carry the next byte
    uint16_t repeating_ = 0;
    uint64_t repeat_at_ = UINT64_MAX;
    std::bitset<512> down_;
    uint64_t sent_ = 0, lost_ = 0;
};

// The sound of the FM chip: a model of its synthesis, linked in by the
// programs that play it (platform/fm), so that the chip's timers and status
// work without it and the wholly static programs stay without it.
class OplSynth {
public:
    virtual ~OplSynth() = default;
    virtual void reset() = 0;
    // reg 0x000-0x0FF the first register bank, 0x100-0x1FF the second.
    virtual void write(uint16_t reg, uint8_t value) = 0;
    // The next `frames` output samples at opl_rate_hz, mono.
    virtual void generate(int16_t* mono, size_t frames) = 0;
};
using OplSynthFactory = OplSynth* (*)();
// Converts mono samples from one rate to another (the WAV writer's mixing).
using FmResampler = std::vector<int16_t> (*)(const int16_t* in, size_t count, uint32_t from, uint32_t to);
void set_opl_synth(OplSynthFactory factory, FmResampler resampler);
FmResampler fm_resampler();

// The FM chip (OPL3, compatible with the OPL2 of the AdLib): four ports from
// its base, offset 0 the status (read) and the first bank's register index,
// 1 its data, 2 and 3 the same for the second bank. The chip's two timers
// and its status are kept here; its sound comes from the OplSynth.
class Opl3 final : public PortDevice, public TimedDevice {
public:
    // One range for each place the chip answers, so that an access is known
    // by its port: its own four ports, the card's copy over its base, and the
    // card's copy at + 8 (the first bank's pair alone). The same offsets in all.
    enum Range : int { registers, card_copy, card_first_bank };
    static constexpr PortRange port_ranges[] = {
        {"registers", 4}, {"card's copy", 4}, {"card's copy of the first bank", 2}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int range, uint16_t offset) override;
    void out8(int range, uint16_t offset, uint8_t value) override;
    uint64_t next_event_ns() const override;
    void run_until(uint64_t now) override;
    void reset();
    uint8_t read(uint16_t offset);
    void write(uint16_t offset, uint8_t value);
    // Sound up to time t (the sink's files ask for it before they are written).
    void catch_up(uint64_t t);
    OplState state();  // brings the timers' flags up to now first
    uint8_t reg(uint16_t index) const { return regs_[index & 0x1FF]; }
    bool log_start(const std::string& path);
    bool log_stop();

private:
    static constexpr uint64_t address_wait_ns = 3'300, data_wait_ns = 23'000;
    static constexpr uint8_t status_irq = 0x80, status_timer1 = 0x40, status_timer2 = 0x20;
    struct Timer {
        uint8_t preset = 0;
        bool running = false;
        uint64_t start_ns = 0;
        uint64_t step_ns = 80'000;
    };
    uint64_t chip_time();
    void update_timers(uint64_t t);
    void timer_control(uint8_t value, uint64_t t);
    void data(uint16_t reg, uint8_t value, uint64_t t);
    uint64_t due_frames(uint64_t t) const;

    std::array<uint8_t, 0x200> regs_{};
    std::array<uint8_t, 2> index_{};
    std::array<Timer, 2> timers_{};
    uint8_t flags_ = 0;          // status bits 6 and 5
    uint64_t checked_ns_ = 0;    // timers brought up to here
    uint64_t last_write_ns_ = 0;
    uint64_t reads_since_write_ = 0;
    uint64_t ready_ns_ = 0;      // the chip takes the next write from here
    uint64_t writes_ = 0, early_ = 0;
    std::unique_ptr<OplSynth> synth_;  // made by the factory linked in, on the first reset after it
    bool sounding_ = false;      // a register of the sound was written
    uint64_t origin_ns_ = 0;     // the time of output sample 0
    uint64_t generated_ = 0;     // output samples made
    std::vector<int16_t> scratch_;
    struct Log;
    Log* log_ = nullptr;
};

Opl3& fm_chip();

Pit8254& programmable_timer();
Kbc8042& keyboard_controller();
Dma8237& dma_controller();
Pic8259& interrupt_controller();
SoundCard& sound_card();
AudioSink& audio_sink();

}  // namespace zl::platform
