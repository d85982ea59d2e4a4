// The stand-in VGA's video modes through the BIOS service and its DAC's
// contents; the device around them is vga.cpp.
#include "platform/chips/vga_mode.h"

#include "platform/hw.h"
#include "platform/machine.h"

namespace zl::platform {
namespace {

constexpr uint8_t text_mode = 0x03;
constexpr uint8_t mode_number_bits = 0x7F, keep_memory_bit = 0x80;  // of a mode set

// The VGA BIOS's default DAC table, which a mode set loads whole: the 16
// text colours, a ramp of 16 greys, then 216 colours (entries 32-247) and
// black (248-255). The 216 are 24 hues around the colour wheel, from blue
// through magenta, red, yellow, green and cyan back towards blue, at 3
// saturations within each of 3 intensities (bright, medium, dark): each
// component of a hue is one of 5 steps from the saturation's floor to the
// intensity's top.
DacPalette power_on_palette() {
    static const uint8_t text_colours[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // [intensity][saturation][step]: high, medium and low saturation.
    static const uint8_t steps[3][3][5] = {
        {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
        {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
        {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}},
    };
    // Each hue's (red, green, blue) as steps: one component rises or falls a
    // step at a time while the other two hold.
    static const uint8_t hues[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    DacPalette p{};
    size_t at = 0;
    for (const auto& colour : text_colours)
        for (uint8_t c : colour) p[at++] = c;
    for (uint8_t g : greys)
        for (int c = 0; c < 3; ++c) p[at++] = g;
    for (const auto& intensity : steps)
        for (const auto& saturation : intensity)
            for (const auto& hue : hues)
                for (uint8_t step : hue) p[at++] = saturation[step];
    return p;  // the last 8 entries stay black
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
