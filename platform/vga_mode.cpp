// The stand-in VGA's video modes through the BIOS service and its DAC's
// contents; the device around them is vga.cpp.
#include "platform/vga_mode.h"

#include "platform/hw.h"
#include "platform/machine.h"

namespace zl::platform {
namespace {

constexpr uint8_t text_mode = 0x03;
constexpr uint8_t mode_number_bits = 0x7F, keep_memory_bit = 0x80;  // of a mode set

// The first 32 entries the BIOS loads with a mode set: the 16 text colours
// and a grey ramp. The rest start black.
DacPalette power_on_palette() {
    static const uint8_t text_colours[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    DacPalette p{};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) p[static_cast<size_t>(i * 3 + c)] = text_colours[i][c];
        for (int c = 0; c < 3; ++c) p[static_cast<size_t>((16 + i) * 3 + c)] = greys[i];
    }
    return p;
}

void clear_video_memory() { clear_memory(video_memory_address, video_window_size); }

}  // namespace

void VgaMode::reset() {
    mode = text_mode;
    mode_sets = 0;
    dac = power_on_palette();
    index = 0;
    component = 0;
    reading = false;
    clear_video_memory();
}

void VgaMode::set_mode(uint8_t requested) {
    ++mode_sets;
    mode = requested & mode_number_bits;
    dac = power_on_palette();
    index = 0;
    component = 0;
    // Bit 7 asks the BIOS to keep video memory; otherwise the new mode
    // starts on a cleared screen (text mode included: this is the
    // stand-in's own screen, never the host's terminal).
    if (!(requested & keep_memory_bit)) clear_video_memory();
}

VgaMode& vga_mode() {
    static VgaMode* m = new VgaMode();  // never destroyed: used by exit paths
    return *m;
}

uint8_t video_mode() { return vga_mode().mode; }
uint32_t video_mode_set_count() { return vga_mode().mode_sets; }
DacPalette dac_palette() { return vga_mode().dac; }
void load_dac_palette(const DacPalette& palette) {
    for (size_t i = 0; i < palette.size(); ++i) vga_mode().dac[i] = palette[i] & dac_component_bits;
}

std::vector<uint8_t> to_rgb(const uint8_t* pixels, const DacPalette& dac) {
    std::vector<uint8_t> rgb(static_cast<size_t>(screen_pixels) * 3);
    for (size_t i = 0; i < screen_pixels; ++i)
        for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = dac_to_8bit(dac[pixels[i] * 3u + c]);
    return rgb;
}

std::vector<uint8_t> screen_rgb() { return to_rgb(video_window(), vga_mode().dac); }

}  // namespace zl::platform

extern "C" void bios_set_video_mode(uint8_t mode) { zl::platform::vga_mode().set_mode(mode); }
