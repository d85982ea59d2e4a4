// The graphics library on the virtual clock with the display recorder, and
// ways to read back what the DAC was sent.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "media/fx/fx.h"
#include "media/gfx/gfx.h"
#include "platform/display.h"
#include "platform/hw.h"
#include "platform/machine.h"

namespace zl::test {

class FxTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::reset_machine();
        ASSERT_EQ(gfx_init(), 1);
        set_frame_rate(100);  // the 10 ms of program start
        set_fade_delay(0);
    }
    void TearDown() override {
        platform::record_display(false);
        platform::clear_display_recording();
        platform::trace_ports(false);
        platform::clear_port_trace();
        gfx_shutdown();
        platform::far_heap_reset();
    }

    // Whole palettes the DAC was sent, in order: every run of 768 data writes
    // that starts at entry 0.
    struct SentPalette {
        uint64_t time_ns;
        platform::DacPalette bytes;
    };
    static std::vector<SentPalette> sent_palettes() {
        const auto& writes = platform::recorded_dac_writes();
        std::vector<SentPalette> out;
        for (size_t i = 0; i + 768 <= writes.size();) {
            if (writes[i].index != 0 || writes[i].component != 0) {
                ++i;
                continue;
            }
            SentPalette p{writes[i].time_ns, {}};
            for (size_t k = 0; k < 768; ++k) p.bytes[k] = writes[i + k].value;
            out.push_back(p);
            i += 768;
        }
        return out;
    }

    static std::vector<uint8_t> page() { return {frame_buffer, frame_buffer + GFX_PAGE_SIZE}; }
    static std::vector<uint8_t> screen() { return {video_memory(), video_memory() + GFX_PAGE_SIZE}; }
};

}  // namespace zl::test
