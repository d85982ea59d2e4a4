// The stand-in VGA's mode and DAC: the state a BIOS mode set changes, apart
// from the device's ports and retrace (vga.cpp), so that a program which
// only sets modes does not link the machine's clock, bus and host. Internal
// to platform/.
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace zl::platform {

constexpr uint8_t dac_component_bits = 0x3F;  // the DAC keeps six bits

struct VgaMode {
    VgaMode() { reset(); }

    // Text mode, the power-on palette, the DAC index at 0, a cleared window.
    void reset();
    void set_mode(uint8_t mode);

    uint8_t mode = 0;
    uint32_t mode_sets = 0;
    DacPalette dac{};
    uint8_t index = 0;      // the DAC entry the data port reads or writes next
    uint8_t component = 0;  // 0 red, 1 green, 2 blue
    bool reading = false;
};

// The one state, made (and reset) on first use.
VgaMode& vga_mode();

}  // namespace zl::platform
