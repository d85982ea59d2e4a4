// delay_ms counts rising edges of the refresh toggle on port 0x61.
#include <gtest/gtest.h>

#include "media/fx/delay.h"
#include "platform/hw.h"
#include "platform/machine.h"

using namespace zl::platform;

namespace {

// Rising edges of bit 4 seen by the traced reads of port 0x61.
int rising_edges() {
    int edges = 0;
    int last = -1;
    for (const PortAccess& a : port_trace()) {
        if (a.port != 0x61 || a.write) continue;
        const int bit = (a.value >> 4) & 1;
        if (last == 0 && bit == 1) ++edges;
        last = bit;
    }
    return edges;
}

TEST(DelayMs, CountsTogglePeriods) {
    use_virtual_clock();
    struct Case {
        uint32_t ms;
        int periods;
    };
    for (const Case c : {Case{1, 32}, Case{10, 327}, Case{1000, 32768}}) {
        trace_ports(true);
        clear_port_trace();
        const uint64_t start = now_ns();
        delay_ms(c.ms);
        trace_ports(false);
        EXPECT_EQ(rising_edges(), c.periods) << c.ms << " ms";
        // The toggle runs at 32,768 periods a second, so the delay lasts as long
        // as asked, to within one period.
        const double elapsed_ms = static_cast<double>(now_ns() - start) / 1e6;
        EXPECT_NEAR(elapsed_ms, c.periods / 32.768, 0.05) << c.ms << " ms";
    }
}

TEST(DelayMs, ZeroAndWrappingCounts) {
    use_virtual_clock();
    reset_port_read_counts();
    delay_ms(0);
    EXPECT_EQ(port_read_count(0x61), 0u);
    // 131,072 ms shifted left by 15 is 2^32, which wraps to a count of 0.
    delay_ms(131072);
    EXPECT_EQ(port_read_count(0x61), 0u);
}

TEST(DelayMs, RealClockWaitsRealTime) {
    use_real_clock();
    const uint64_t start = now_ns();
    delay_ms(20);
    sync_clock();
    EXPECT_GE(now_ns() - start, 19'000'000u);
    use_virtual_clock();
}

}  // namespace
