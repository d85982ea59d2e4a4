// The system board's control port (0x61 on the PC): bit 4 is the DRAM
// refresh toggle, which flips at 65,536 edges a second (32,768 full periods),
// the rate delay loops assume. Bit 0 gates timer channel 2, bit 1 lets its
// output reach the speaker, bit 5 reads that output back, and bit 7
// acknowledges the keyboard.
#include <cstdint>

#include "platform/core/devices.h"
#include "platform/core/host_hook.h"
#include "platform/machine.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

constexpr uint64_t edges_per_second = 65536;

uint64_t edge_index(uint64_t t_ns) {
    // t_ns * 65536 stays below 2^64 for more than three days of run time.
    return t_ns * edges_per_second / 1000000000u;
}

uint64_t edge_time(uint64_t index) {  // first nanosecond of edge `index`
    return (index * 1000000000u + edges_per_second - 1) / edges_per_second;
}

class SystemBoard final : public PortDevice, public BoardPorts {
public:
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int, uint16_t) override {
        bool toggle = false;
        if (clock_is_virtual()) {
            // Polling costs time: each read moves on to the next edge.
            advance_clock_to(edge_time(edge_index(now_ns()) + 1));
            toggle = (edge_index(now_ns()) & 1u) != 0;
        } else if (host_can_idle()) {
            toggle = (idling_edge() & 1u) != 0;
        } else {
            toggle = (edge_index(now_ns()) & 1u) != 0;
        }
        const bool timer2 = programmable_timer().output(2);
        return static_cast<uint8_t>((toggle ? refresh_bit : 0) | (timer2 ? timer2_output_bit : 0) |
                                    (control_ & (timer2_gate_bit | speaker_data_bit | keyboard_ack_bit)));
    }
    void out8(int, uint16_t, uint8_t value) override {
        control_ = value;
        programmable_timer().set_gate(2, (value & timer2_gate_bit) != 0);
        programmable_timer().set_speaker((value & speaker_data_bit) != 0);
        keyboard_controller().acknowledge((value & keyboard_ack_bit) != 0);
    }
    void reset() { control_ = 0; }

private:
    // The edge shown on the real clock with a host back-end attached. An edge
    // lasts 15 us, far less than a sleep takes, so a poll loop sleeps past
    // several edges; each later read then shows the next edge it missed until
    // it has caught up with the host's clock. A loop that counts edges sees
    // every one and ends no sooner than on the hardware, without spinning.
    uint64_t idling_edge() {
        uint64_t real = edge_index(now_ns());
        // Only the edges slept past here are owed, however many a sleep
        // misses (a browser's shortest lasts 4 ms): those that went by
        // between reads, the program busy elsewhere, are not, or a delay
        // begun then would end early. Long since the last read (or with the
        // clock set back) a new wait begins, owing nothing.
        if (real < last_read_ || real - last_read_ > max_gap) shown_ = real;
        else shown_ += real - last_read_;
        if (shown_ >= real) {
            host_hook.idle_us(static_cast<uint32_t>((edge_time(real + batch) - now_ns()) / 1000u + 1));
            sync_clock();
            real = edge_index(now_ns());
        }
        if (shown_ < real) ++shown_;
        last_read_ = real;
        return shown_;
    }

    static constexpr uint8_t timer2_gate_bit = 0x01, speaker_data_bit = 0x02, refresh_bit = 0x10,
                             timer2_output_bit = 0x20, keyboard_ack_bit = 0x80;
    static constexpr uint64_t max_gap = 256;  // edges between reads, about 4 ms
    static constexpr uint64_t batch = 32;     // edges slept at a time
    uint64_t shown_ = 0;
    uint64_t last_read_ = 0;  // the edge at the end of the last read
    uint8_t control_ = 0;
};

SystemBoard& board() {
    static SystemBoard b;
    return b;
}

}  // namespace

PortDevice& board_device() { return board(); }
void reset_board() { board().reset(); }

}  // namespace zl::platform
