// The FM chip (OPL3, OPL2-compatible) as a program sees it through its ports:
// the register index latches of both banks, the data writes, the two timers
// and the status register, the write timing the chip needs, and a log of
// every register write. The synthesis itself is an OplSynth (platform/fm).
//
// Known registers of the chip's own (not of the sound): 0x02 and 0x03 the
// timers' presets, 0x04 their control (bit 7 clears the flags; bits 6 and 5
// mask timer 1 and 2; bits 0 and 1 start them). Every other register goes to
// the synthesis as it is. Left out on purpose: the timers' interrupt line
// (no AdLib card wires it), the OPL2's status bits 1-2 (the OPL3 reads 0
// there) and reads of the data ports, which answer 0xFF and are counted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/machine.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

OplSynthFactory synth_factory = nullptr;
FmResampler resampler = nullptr;

constexpr uint64_t live_batch_frames = 249;  // about 5 ms

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

void set_opl_synth(OplSynthFactory factory, FmResampler convert) {
    synth_factory = factory;
    resampler = convert;
}
FmResampler fm_resampler() { return resampler; }

struct Opl3::Log {
    std::string path;
    uint64_t start_ns = 0;
    struct Write {
        uint64_t t;
        uint16_t reg;
        uint8_t value;
    };
    std::vector<Write> writes;
};

void Opl3::reset() {
    regs_.fill(0);
    index_.fill(0);
    timers_ = {};
    timers_[1].step_ns = 320'000;
    flags_ = 0;
    checked_ns_ = now_ns();
    last_write_ns_ = 0;
    reads_since_write_ = 0;
    ready_ns_ = 0;
    writes_ = early_ = 0;
    clear_unknown();
    sounding_ = false;
    origin_ns_ = 0;
    generated_ = 0;
    if (!synth_ && synth_factory) synth_.reset(synth_factory());
    if (synth_) synth_->reset();
}

// The chip's own sense of time: the machine's clock, or, where that has not
// moved as far (on the real clock, where a read takes far less than the ISA
// bus's microsecond, or in a handler that runs while time stands still), the
// last write's time plus 1 us for every status read since.
uint64_t Opl3::chip_time() {
    return std::max(now_ns(), last_write_ns_ + reads_since_write_ * 1000u);
}

void Opl3::update_timers(uint64_t t) {
    if (t <= checked_ns_) return;
    for (int i = 0; i < 2; ++i) {
        const Timer& tm = timers_[static_cast<size_t>(i)];
        const uint8_t flag = i == 0 ? status_timer1 : status_timer2;
        const bool masked = (regs_[4] & (i == 0 ? 0x40 : 0x20)) != 0;
        if (!tm.running || masked) continue;
        const uint64_t period = (256u - tm.preset) * tm.step_ns;
        const auto overflows = [&](uint64_t at) { return at < tm.start_ns ? 0 : (at - tm.start_ns) / period; };
        if (overflows(t) > overflows(checked_ns_)) flags_ |= flag;
    }
    checked_ns_ = t;
}

void Opl3::timer_control(uint8_t value, uint64_t t) {
    if (value & 0x80) {  // clears the flags; the other bits are not taken
        flags_ = 0;
        return;
    }
    regs_[4] = value;
    for (int i = 0; i < 2; ++i) {
        Timer& tm = timers_[static_cast<size_t>(i)];
        const bool start = (value & (i == 0 ? 0x01 : 0x02)) != 0;
        if (start && !tm.running) {
            tm.running = true;
            tm.start_ns = t;
            tm.preset = regs_[static_cast<size_t>(2 + i)];
        } else if (!start) {
            tm.running = false;
        }
    }
}

uint8_t Opl3::in8(int range, uint16_t offset) {
    if (offset != 0) {  // the data ports and the second bank's index: write-only
        unknown(range, offset, 0xFF, false);
        isa_read_cycle();
        return 0xFF;
    }
    return read(offset);
}

void Opl3::out8(int, uint16_t offset, uint8_t value) { write(offset, value); }

uint8_t Opl3::read(uint16_t) {
    isa_read_cycle();
    ++reads_since_write_;  // and on the real clock, in the chip's own time
    const uint64_t t = chip_time();
    update_timers(t);
    return static_cast<uint8_t>(flags_ ? flags_ | status_irq : 0);
}

void Opl3::write(uint16_t offset, uint8_t value) {
    const uint64_t t = chip_time();
    if (t < ready_ns_) ++early_;
    last_write_ns_ = t;
    reads_since_write_ = 0;
    const size_t bank = (offset >> 1) & 1;
    if ((offset & 1) == 0) {
        index_[bank] = value;
        ready_ns_ = t + address_wait_ns;
        return;
    }
    ready_ns_ = t + data_wait_ns;
    data(static_cast<uint16_t>((bank << 8) | index_[bank]), value, t);
}

void Opl3::data(uint16_t reg, uint8_t value, uint64_t t) {
    ++writes_;
    if (log_) log_->writes.push_back({t, reg, value});
    update_timers(t);
    if (reg == 0x02 || reg == 0x03) {
        regs_[reg] = value;
        return;
    }
    if (reg == 0x04) {
        timer_control(value, t);
        return;
    }
    if (!sounding_) {
        sounding_ = true;
        origin_ns_ = t;
        generated_ = 0;
        add_timed_device(this);
    }
    catch_up(t);
    regs_[reg] = value;
    if (synth_) synth_->write(reg, value);
}

uint64_t Opl3::due_frames(uint64_t t) const {
    if (t <= origin_ns_) return 0;
    const uint64_t d = t - origin_ns_;
    return d / 1'000'000'000u * opl_rate_hz + (d % 1'000'000'000u) * opl_rate_hz / 1'000'000'000u;
}

void Opl3::catch_up(uint64_t t) {
    if (!sounding_) return;
    const uint64_t due = due_frames(t);
    if (!synth_) {  // no synthesis linked in: a silent chip, and the sink's files as without it
        generated_ = std::max(generated_, due);
        return;
    }
    while (generated_ < due) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(due - generated_, 4096));
        scratch_.assign(n, 0);
        synth_->generate(scratch_.data(), n);
        const uint64_t at = origin_ns_ + generated_ * 1'000'000'000u / opl_rate_hz;
        audio_sink().fm(at, scratch_.data(), n);
        generated_ += n;
    }
}

uint64_t Opl3::next_event_ns() const {
    if (!sounding_) return UINT64_MAX;
    const uint64_t frame = generated_ + live_batch_frames;
    return origin_ns_ + frame / opl_rate_hz * 1'000'000'000u + (frame % opl_rate_hz) * 1'000'000'000u / opl_rate_hz;
}

void Opl3::run_until(uint64_t now) { catch_up(now); }

OplState Opl3::state() {
    update_timers(std::max(now_ns(), checked_ns_));
    OplState s{};
    s.present = true;
    s.status = static_cast<uint8_t>(flags_ ? flags_ | status_irq : 0);
    s.writes = writes_;
    s.early_writes = early_;
    s.unhandled = unhandled();
    s.first_unknown = first_unknown();
    s.sounding = sounding_;
    s.samples = generated_;
    return s;
}

bool Opl3::log_start(const std::string& path) {
    log_stop();
    // Created now, so that a path that cannot be written is said at once.
    std::FILE* probe = std::fopen(path.c_str(), "wb");
    if (!probe) return false;
    std::fclose(probe);
    log_ = new Log();
    log_->path = path;
    log_->start_ns = now_ns();
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] { fm_chip().log_stop(); });
    }
    return true;
}

// DRO 0.1: "DBRAWOPL", version 0.1, the length in ms and in bytes, the
// hardware (0 OPL2, 1 OPL3) in four bytes, then the data: 0x00 n waits
// n + 1 ms, 0x01 lo hi waits that + 1 ms, 0x02 and 0x03 pick the first and
// the second bank, 0x04 escapes a register 0x00-0x04, other bytes are a
// register followed by its value.
bool Opl3::log_stop() {
    if (!log_) return true;
    std::unique_ptr<Log> log(log_);
    log_ = nullptr;
    std::vector<uint8_t> body;
    uint64_t at_ms = 0;
    int bank = 0;
    bool opl3 = false;
    for (const Log::Write& w : log->writes) {
        const uint64_t ms = (w.t - std::min(w.t, log->start_ns)) / 1'000'000u;
        for (uint64_t gap = ms - std::min(ms, at_ms); gap > 0;) {
            const uint64_t step = std::min<uint64_t>(gap, 65536);
            if (step <= 256) {
                body.push_back(0x00);
                body.push_back(static_cast<uint8_t>(step - 1));
            } else {
                body.push_back(0x01);
                put16(body, static_cast<uint32_t>(step - 1));
            }
            gap -= step;
        }
        at_ms = std::max(at_ms, ms);
        const int want = w.reg >> 8;
        if (want != bank) {
            body.push_back(want ? 0x03 : 0x02);
            bank = want;
            opl3 = true;
        }
        const auto reg = static_cast<uint8_t>(w.reg);
        if (reg <= 0x04) body.push_back(0x04);
        body.push_back(reg);
        body.push_back(w.value);
    }
    const uint64_t end_ms = (std::max(now_ns(), log->start_ns) - log->start_ns) / 1'000'000u;
    std::vector<uint8_t> out = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
    put16(out, 0);
    put16(out, 1);
    put32(out, static_cast<uint32_t>(std::min<uint64_t>(std::max(end_ms, at_ms), UINT32_MAX)));
    put32(out, static_cast<uint32_t>(body.size()));
    put32(out, opl3 ? 1 : 0);
    out.insert(out.end(), body.begin(), body.end());
    std::FILE* f = std::fopen(log->path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace zl::platform
