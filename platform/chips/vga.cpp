// The stand-in VGA's ports: the DAC (0x3C7, 0x3C8, 0x3C9 on the PC), the
// input status register with its vertical retrace (0x3DA, 70 frames a second) and a
// recorder for tests. The mode and the DAC's contents, which the BIOS mode
// set changes, are vga_mode.cpp's; the video memory window is plain physical
// memory at 0xA0000 (memory.cpp).
#include <algorithm>
#include <cstring>

#include "platform/core/devices.h"
#include "platform/display.h"
#include "platform/core/host_hook.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/chips/vga_mode.h"

namespace zl::platform {
namespace {

// Offsets in the DAC's range.
enum DacRegister : uint16_t {
    dac_read_index = 0,  // the DAC state when read
    dac_write_index = 1,
    dac_data = 2,
};

constexpr uint8_t dac_state_reading = 0x03, dac_state_writing = 0x00;
constexpr uint8_t retrace_bit = 0x08;
constexpr uint8_t display_disabled_bit = 0x01;

class Vga final : public PortDevice, public TimedDevice, public VgaPorts {
public:
    std::span<const PortRange> ranges() const override { return port_ranges; }

    // The mode and DAC state is made (and reset) with the device at the
    // latest; the device's own part starts as reset() leaves it.
    Vga() : m_(vga_mode()) {}

    void reset() {
        m_.reset();
        clear_unknown();
        record(false);
        if (presenting_) next_present_ = frame_at(now_ns()) + 1;
        polled_ = false;
        last_showed_retrace_ = false;
        writes_.clear();
        frames_.clear();
    }

    uint8_t in8(int range, uint16_t offset) override {
        if (range == input_status) return status();
        switch (offset) {
        case dac_read_index: return m_.reading ? dac_state_reading : dac_state_writing;
        case dac_write_index: return m_.index;
        case dac_data: {
            const uint8_t v = m_.dac[static_cast<size_t>(m_.index * 3 + m_.component)];
            step();
            return v;
        }
        default: unknown(range, offset, 0xFF, false); return 0xFF;
        }
    }

    uint16_t in16(int range, uint16_t offset) override {
        // One access, one clock step: the high byte is not a register here.
        if (range == input_status) return status();
        return PortDevice::in16(range, offset);
    }

    void out8(int range, uint16_t offset, uint8_t value) override {
        if (range == input_status) {  // the feature control
            unknown(range, offset, value, true);
            return;
        }
        switch (offset) {
        case dac_read_index:
            m_.index = value;
            m_.component = 0;
            m_.reading = true;
            break;
        case dac_write_index:
            m_.index = value;
            m_.component = 0;
            m_.reading = false;
            break;
        case dac_data: {
            const uint8_t v = value & dac_component_bits;
            m_.dac[static_cast<size_t>(m_.index * 3 + m_.component)] = v;
            if (recording_) writes_.push_back({now_ns(), m_.index, m_.component, v});
            step();
            break;
        }
        default: unknown(range, offset, value, true); break;
        }
    }

    // Timed device: wakes at each retrace start while recording or while a
    // display back-end shows the screen.
    uint64_t next_event_ns() const override {
        uint64_t next = recording_ ? retrace_start_ns(next_frame_) : UINT64_MAX;
        if (presenting_) next = std::min(next, retrace_start_ns(next_present_));
        return next;
    }
    void run_until(uint64_t now) override {
        while (recording_ && retrace_start_ns(next_frame_) <= now) {
            Frame f;
            f.time_ns = retrace_start_ns(next_frame_);
            f.number = next_frame_;
            f.mode = m_.mode;
            f.pixels.assign(video_window(), video_window() + screen_pixels);
            f.dac = m_.dac;
            frames_.push_back(std::move(f));
            ++next_frame_;
        }
        if (presenting_ && retrace_start_ns(next_present_) <= now) {
            // The clock stops at every retrace start, so this is that start;
            // should it be late, the screen is handed over once for them all.
            next_present_ = frame_at(now) + 1;
            host_hook.present(m_.mode, video_window(), m_.dac.data());
        }
    }

    void record(bool on) {
        if (on && !recording_) next_frame_ = frame_at(now_ns()) + 1;
        recording_ = on;
        timed(recording_ || presenting_);
    }

    void present(bool on) {
        if (on && !presenting_) next_present_ = frame_at(now_ns()) + 1;
        presenting_ = on;
        timed(recording_ || presenting_);
    }

    std::vector<DacWrite> writes_;
    std::vector<Frame> frames_;

private:
    void timed(bool on) {
        if (on && !timed_) add_timed_device(this);
        else if (!on && timed_) remove_timed_device(this);
        timed_ = on;
    }

    void step() {
        if (++m_.component == 3) {
            m_.component = 0;
            ++m_.index;  // wraps from 255 to 0
        }
    }

    // Bit 3 is set for the whole vertical retrace; bit 0 (display disabled)
    // with it and in every line's horizontal blanking, 31.47 kHz.
    static uint8_t status_at(uint64_t t) {
        if (in_vertical_retrace(t)) return retrace_bit | display_disabled_bit;
        return in_horizontal_blanking(t) ? display_disabled_bit : 0x00;
    }

    uint8_t status() {
        if (clock_is_virtual()) {
            // Polling costs time: a read repeated at the same instant (a poll
            // loop with nothing between its reads that takes time) moves on to
            // the status's next change, so that every loop ends when its bit
            // changes, as on the card. Any other read shows the status at its
            // instant: a first read sees what is drawn now, and a loop that
            // reads other ports between its reads (which take their time)
            // sees the retrace for as long as it lasts.
            const uint64_t t = now_ns();
            if (polled_ && last_status_read_ns_ == t) {
                const uint64_t next = next_status_change(t);
                if (!advance_clock_quietly(next)) advance_clock_to(next);
            }
            polled_ = true;
            last_status_read_ns_ = now_ns();
        } else if (host_can_idle()) {
            return real_time_status();
        }
        return status_at(now_ns());
    }

    // The status on the real clock with a host back-end attached: a poll loop
    // sleeps until the next retrace instead of spinning a core. A sleep ends
    // later than asked, often past the short retrace, so a retrace that began
    // since a read that showed the picture of the frame before is shown once,
    // late; a poll loop thus never misses one.
    uint8_t real_time_status() {
        uint64_t t = now_ns();
        uint64_t f = frame_at(t);
        const bool repeated = polled_ && !last_showed_retrace_ && last_status_frame_ == f &&
                              t - last_status_read_ns_ < poll_gap_ns;
        if (repeated && !in_vertical_retrace(t)) {
            const uint64_t next = retrace_start_ns(f + 1);
            host_hook.idle_us(static_cast<uint32_t>((next - t) / 1000u + 1));
            sync_clock();
            t = now_ns();
            f = frame_at(t);
        }
        bool retrace = in_vertical_retrace(t);
        if (!retrace && polled_ && !last_showed_retrace_ && last_status_frame_ + 1 == f) retrace = true;
        polled_ = true;
        last_showed_retrace_ = retrace;
        last_status_frame_ = f;
        last_status_read_ns_ = t;
        return retrace ? (retrace_bit | display_disabled_bit) : status_at(t);
    }

    VgaMode& m_;
    bool recording_ = false;
    uint64_t next_frame_ = 0;
    bool presenting_ = false;
    uint64_t next_present_ = 0;
    bool timed_ = false;
    bool polled_ = false;
    uint64_t last_status_read_ns_ = 0;
    // Reads closer together than this are a poll loop.
    static constexpr uint64_t poll_gap_ns = 2'000'000;
    bool last_showed_retrace_ = false;
    uint64_t last_status_frame_ = 0;
};

Vga& vga() {
    static Vga* v = [] {
        auto* made = new Vga();  // never destroyed: used by exit paths
        // A display attached before the first port access is shown too.
        host_hook_changed = [] { vga().present(host_hook.present != nullptr); };
        if (host_hook.present) made->present(true);
        return made;
    }();
    return *v;
}

}  // namespace

uint64_t retrace_start_ns(uint64_t frame) {
    return (frame * 1'000'000'000u + frames_per_second - 1) / frames_per_second;
}

uint64_t frame_at(uint64_t t_ns) { return t_ns * frames_per_second / 1'000'000'000u; }

bool in_vertical_retrace(uint64_t t_ns) { return t_ns < retrace_start_ns(frame_at(t_ns)) + retrace_length_ns; }

// Lines are counted from the frame's retrace start; each ends in its blanking.
bool in_horizontal_blanking(uint64_t t_ns) {
    const uint64_t into_line = (t_ns - retrace_start_ns(frame_at(t_ns))) % line_ns;
    return into_line >= line_ns - horizontal_blanking_ns;
}

uint64_t next_status_change(uint64_t t_ns) {
    const uint64_t frame = frame_at(t_ns);
    const uint64_t start = retrace_start_ns(frame);
    const uint64_t next_frame = retrace_start_ns(frame + 1);
    if (t_ns < start + retrace_length_ns) return start + retrace_length_ns;
    const uint64_t line_start = t_ns - (t_ns - start) % line_ns;
    const uint64_t blank = line_start + line_ns - horizontal_blanking_ns;
    return std::min(t_ns < blank ? blank : line_start + line_ns, next_frame);
}

uint64_t display_unhandled() { return vga().unhandled(); }
UnknownAccess display_first_unknown() { return vga().first_unknown(); }
PortDevice& vga_device() { return vga(); }
void reset_display() { vga().reset(); }

void record_display(bool on) { vga().record(on); }
const std::vector<DacWrite>& recorded_dac_writes() { return vga().writes_; }
const std::vector<Frame>& recorded_frames() { return vga().frames_; }
void clear_display_recording() {
    vga().writes_.clear();
    vga().frames_.clear();
}

}  // namespace zl::platform
