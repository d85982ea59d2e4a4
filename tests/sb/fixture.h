// A fresh stand-in PC for each driver test: virtual clock, empty far heap,
// system vectors, a card at 0x220 / IRQ 5 / DMA 1, and the driver stopped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "media/sb/sb.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::sbtest {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

inline bool is_dma_port(uint16_t port) {
    return port <= 0x0F || port == 0x81 || port == 0x82 || port == 0x83 || port == 0x87;
}

class SbTest : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine({0x220, 5, 1}); }
    void TearDown() override {
        sb_stop();  // frees the driver's buffer before the heap goes
        zl::platform::trace_ports(false);
        zl::platform::far_heap_reset();
    }

    void fresh_machine(const zl::platform::SoundCardConfig& card, bool present = true) {
        using namespace zl::platform;
        sb_stop();
        reset_machine();
        if (present) install_sound_card(card);
        else remove_sound_card();
        pc_reset();
        sb_set_config(static_cast<int16_t>(card.port), card.irq, card.dma);
    }

    static void start_trace() {
        zl::platform::clear_port_trace();
        zl::platform::trace_ports(true);
    }

    // Writes to the DMA controller, the card and the interrupt controller, in order.
    static Writes device_writes() {
        Writes out;
        for (const auto& a : zl::platform::port_trace())
            if (a.write && a.port != 0x61) out.emplace_back(a.port, static_cast<uint8_t>(a.value));
        return out;
    }

    static uint64_t last_write_time(uint16_t port) {
        uint64_t t = 0;
        for (const auto& a : zl::platform::port_trace())
            if (a.write && a.port == port) t = a.time_ns;
        return t;
    }

    static std::vector<uint8_t> dsp_received() { return zl::platform::dsp_state().received; }
};

inline uint8_t mix_ref(uint8_t a, uint8_t b) {
    const int s = a + b - 128;
    return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

inline std::vector<uint8_t> pattern(size_t n, uint8_t salt) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 37u + salt * 11u + (i >> 3)) & 0xFF);
    return v;
}

}  // namespace zl::sbtest
