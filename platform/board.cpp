// System board port 0x61: bit 4 is the DRAM refresh toggle, which flips at
// 65,536 edges a second (32,768 full periods), the rate delay loops assume.
#include <cstdint>

#include "platform/devices.h"
#include "platform/machine.h"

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

class SystemBoard final : public PortDevice {
public:
    uint8_t in8(uint16_t) override {
        if (clock_is_virtual()) {
            // Polling costs time: each read moves on to the next edge.
            advance_clock_to(edge_time(edge_index(now_ns()) + 1));
        }
        const bool toggle = (edge_index(now_ns()) & 1u) != 0;
        return static_cast<uint8_t>((toggle ? 0x10 : 0x00) | (control_ & 0x03));
    }
    void out8(uint16_t, uint8_t value) override { control_ = value; }

private:
    uint8_t control_ = 0;
};

}  // namespace

void attach_board() {
    static SystemBoard board;
    attach_ports(0x61, 1, &board);
}

}  // namespace zl::platform
