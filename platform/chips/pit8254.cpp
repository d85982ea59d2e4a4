// The 8254 programmable interval timer (ports 0x40-0x43 on the PC): three counters on
// a 1,193,182 Hz input, the control word, counter latches and the read-back
// command. Channel 0's output is IRQ 0; channel 2's, behind the gate of port
// 0x61 bit 0, is the speaker's (and port 0x61 bit 5).
#include <algorithm>

#include "platform/core/pc_parts.h"

namespace zl::platform {

namespace {
constexpr uint64_t ns_per_second = 1'000'000'000u;
constexpr uint16_t control_offset = 3;  // after the three counters
}  // namespace

uint64_t timer_tick_at(uint64_t t_ns) {
    // Split so that no product overflows, however long the machine runs.
    return t_ns / ns_per_second * timer_input_hz + t_ns % ns_per_second * timer_input_hz / ns_per_second;
}

uint64_t timer_tick_time(uint64_t tick) {
    const uint64_t rest = tick % timer_input_hz;
    return tick / timer_input_hz * ns_per_second + (rest * ns_per_second + timer_input_hz - 1) / timer_input_hz;
}

// Mode 2 (rate generator): high, low for the last tick of each period.
// Mode 3 (square wave): high for the first half (the longer one when the
// divisor is odd), low for the second. Mode 0: low until the count runs out,
// then high. Each period starts again where the last ended.
bool timer_wave_output(const TimerWave& w, uint64_t tick) {
    if (!w.counting || tick < w.origin_tick) return true;
    const uint64_t d = tick - w.origin_tick;
    const uint64_t n = w.divisor;
    switch (w.mode) {
    case 0: return d >= n;
    case 2: return d % n != n - 1;
    default: return d % n < (n + 1) / 2;
    }
}

uint64_t timer_wave_next_change(const TimerWave& w, uint64_t tick) {
    if (!w.counting) return UINT64_MAX;
    if (tick < w.origin_tick) return w.mode == 0 ? w.origin_tick : timer_wave_next_change(w, w.origin_tick);
    const uint64_t d = tick - w.origin_tick;
    const uint64_t n = w.divisor;
    const uint64_t p = d % n;
    switch (w.mode) {
    case 0: return d >= n ? UINT64_MAX : w.origin_tick + n;
    case 2: return p < n - 1 ? tick + (n - 1 - p) : tick + 1;
    default: {
        const uint64_t high = (n + 1) / 2;
        return p < high ? tick + (high - p) : tick + (n - p);
    }
    }
}

void Pit8254::reset() {
    next_known_ = false;
    channels_ = {};
    speaker_ = false;
    line_ = false;
    interrupts_ = 0;
    clear_unknown();
    // As the BIOS leaves channel 0: mode 3, divisor 65,536, counting from now.
    Channel& ch0 = channels_[0];
    ch0.mode = 3;
    ch0.access = access_both;
    load(ch0, 0, 65536, timer_tick_at(now_ns()));
    // The line is up already: the first request comes with the first period's end.
    line_ = output(0);
    // Channel 2 waits for a program to load it, its gate low.
    channels_[2].gate = false;
}

void Pit8254::start(Channel& ch, uint64_t tick) {
    next_known_ = false;
    ch.wave.counting = ch.loaded && ch.gate;
    ch.wave.mode = ch.mode;
    ch.wave.divisor = ch.divisor;
    ch.wave.origin_tick = tick;
}

void Pit8254::load(Channel& ch, int index, uint32_t divisor, uint64_t tick) {
    // Modes 2 and 3 cannot count a period of one tick.
    if ((ch.mode == 2 || ch.mode == 3) && divisor < 2) divisor = 2;
    ch.divisor = divisor;
    ch.loaded = true;
    ch.awaiting_count = false;
    ch.pending = false;
    start(ch, tick);
    if (index == 2) record_speaker();
}

void Pit8254::record_speaker() {
    const Channel& ch = channels_[2];
    audio_sink().speaker({now_ns(), speaker_, ch.wave.counting, ch.wave.mode, ch.wave.divisor, ch.wave.origin_tick});
}

bool Pit8254::output_at(const Channel& ch, uint64_t tick) {
    return !ch.awaiting_count && timer_wave_output(ch.wave, tick);
}

bool Pit8254::output(int channel) const {
    if (channel < 0 || channel > 2) return true;
    return output_at(channels_[static_cast<size_t>(channel)], timer_tick_at(now_ns()));
}

uint16_t Pit8254::count_at(const Channel& ch, uint64_t tick) const {
    if (!ch.wave.counting || tick < ch.wave.origin_tick) return static_cast<uint16_t>(ch.divisor);
    const uint64_t d = tick - ch.wave.origin_tick;
    const uint64_t n = ch.wave.divisor;
    switch (ch.wave.mode) {
    case 0: return static_cast<uint16_t>(n - d % 65536u);  // wraps past 0, as the counter does
    case 2: return static_cast<uint16_t>(n - d % n);
    default: {
        // Mode 3 counts down by two, once for each half period.
        const uint64_t high = (n + 1) / 2;
        const uint64_t p = d % n;
        return static_cast<uint16_t>((n & ~1ull) - 2 * (p < high ? p : p - high));
    }
    }
}

void Pit8254::latch_count(Channel& ch) {
    if (ch.count_latched) return;  // a second latch before the first was read does nothing
    ch.count_latched = true;
    ch.latch = count_at(ch, timer_tick_at(now_ns()));
    ch.read_high = false;
}

void Pit8254::control(uint8_t value) {
    const int index = value >> 6;
    if (index == read_back) {
        for (int i = 0; i < 3; ++i) {
            if (!(value & (2u << i))) continue;
            Channel& ch = channels_[static_cast<size_t>(i)];
            if (!(value & read_back_no_count)) latch_count(ch);
            if (!(value & read_back_no_status) && !ch.status_latched) {
                ch.status_latched = true;
                ch.status = static_cast<uint8_t>((output(i) ? status_output : 0) | (ch.loaded ? 0 : status_null_count) |
                                                 (ch.access << 4) | (ch.mode << 1));
            }
        }
        return;
    }
    Channel& ch = channels_[static_cast<size_t>(index)];
    const auto access = static_cast<uint8_t>((value >> 4) & 3);
    if (access == access_latch) {
        latch_count(ch);
        return;
    }
    uint8_t mode = (value >> 1) & 7;
    if (mode > 5) mode = static_cast<uint8_t>(mode - 4);  // 6 and 7 are 2 and 3
    if ((value & 1) || (mode != 0 && mode != 2 && mode != 3)) unknown(registers, control_offset, value, true);
    // A control word stops the counter until a count is loaded. The output
    // goes low for mode 0 (the 8254 drives OUT low on a mode 0 control word
    // and holds it low until the count runs out) and high for every other.
    ch.awaiting_count = mode == 0;
    if (mode == 1 || mode == 4 || mode == 5) mode = 0;
    ch.mode = mode;
    ch.access = access;
    ch.loaded = false;
    ch.pending = false;
    ch.write_high = false;
    ch.read_high = false;
    ch.count_latched = false;
    ch.status_latched = false;
    start(ch, timer_tick_at(now_ns()));
    if (index == 0) run_until(now_ns());
    if (index == 2) record_speaker();
}

void Pit8254::write_count(Channel& ch, int index, uint8_t value) {
    uint32_t count = 0;
    switch (ch.access) {
    case access_low: count = value; break;
    case access_high: count = static_cast<uint32_t>(value) << 8; break;
    default:
        if (!ch.write_high) {
            ch.low = value;
            ch.write_high = true;
            return;
        }
        ch.write_high = false;
        count = ch.low | static_cast<uint32_t>(value) << 8;
        break;
    }
    if (count == 0) count = 65536;
    const uint64_t tick = timer_tick_at(now_ns());
    if (ch.loaded && ch.wave.counting && ch.mode != 0) {
        // Counting in mode 2 or 3: the new count is taken at the next reload.
        const uint64_t d = tick - std::min(tick, ch.wave.origin_tick);
        ch.pending = true;
        next_known_ = false;
        ch.pending_divisor = count;
        ch.pending_tick = ch.wave.origin_tick + (d / ch.wave.divisor + 1) * ch.wave.divisor;
        return;
    }
    load(ch, index, count, tick);
    if (index == 0) run_until(now_ns());
}

void Pit8254::set_gate(int channel, bool high) {
    if (channel < 1 || channel > 2) return;
    Channel& ch = channels_[static_cast<size_t>(channel)];
    if (ch.gate == high) return;
    ch.gate = high;
    // A rising gate starts the period again; a low gate holds the output high.
    ch.pending = false;
    start(ch, timer_tick_at(now_ns()));
    if (channel == 2) record_speaker();
}

void Pit8254::set_speaker(bool enabled) {
    if (speaker_ == enabled) return;
    speaker_ = enabled;
    record_speaker();
}

void Pit8254::apply_pending(uint64_t now) {
    const uint64_t tick = timer_tick_at(now);
    for (int i = 0; i < 3; ++i) {
        Channel& ch = channels_[static_cast<size_t>(i)];
        if (!ch.pending || ch.pending_tick > tick) continue;
        ch.pending = false;
        ch.divisor = std::max<uint32_t>(ch.pending_divisor, 2);
        start(ch, ch.pending_tick);
        if (i == 2) record_speaker();
    }
}

// Asked before every step of the clock, so the answer is kept for as long as
// it holds: until the time it names, while no count or mode changes.
uint64_t Pit8254::next_event_ns() const {
    const uint64_t now = now_ns();
    if (next_known_ && now >= next_from_ && now < next_ns_) return next_ns_;
    const uint64_t tick = timer_tick_at(now);
    uint64_t next = timer_wave_next_change(channels_[0].wave, tick);
    for (const Channel& ch : channels_)
        if (ch.pending) next = std::min(next, std::max(ch.pending_tick, tick));
    const uint64_t next_ns = next == UINT64_MAX ? UINT64_MAX : timer_tick_time(next);
    next_known_ = true;
    next_from_ = now;
    next_ns_ = next_ns;
    return next_ns;
}

void Pit8254::run_until(uint64_t now) {
    apply_pending(now);
    const bool out = output_at(channels_[0], timer_tick_at(now));
    if (out == line_) return;
    line_ = out;
    if (out) ++interrupts_;
    pic_set_line(0, out);
}

uint8_t Pit8254::in8(int, uint16_t offset) {
    isa_read_cycle();
    if (offset == control_offset) return 0xFF;  // write-only
    Channel& ch = channels_[offset];
    if (ch.status_latched) {
        ch.status_latched = false;
        return ch.status;
    }
    const uint16_t count = ch.count_latched ? ch.latch : count_at(ch, timer_tick_at(now_ns()));
    uint8_t byte = 0;
    switch (ch.access) {
    case access_low: byte = static_cast<uint8_t>(count); ch.count_latched = false; break;
    case access_high: byte = static_cast<uint8_t>(count >> 8); ch.count_latched = false; break;
    default:
        byte = static_cast<uint8_t>(ch.read_high ? count >> 8 : count);
        if (ch.read_high) ch.count_latched = false;
        ch.read_high = !ch.read_high;
        break;
    }
    return byte;
}

void Pit8254::out8(int, uint16_t offset, uint8_t value) {
    if (offset == control_offset) {
        control(value);
        return;
    }
    const int index = offset;
    write_count(channels_[static_cast<size_t>(index)], index, value);
}

TimerChannelState Pit8254::state(int channel) const {
    const Channel& ch = channels_[static_cast<size_t>(std::clamp(channel, 0, 2))];
    return {ch.mode, ch.access, ch.divisor, ch.wave.counting, ch.gate, output(channel)};
}

}  // namespace zl::platform
