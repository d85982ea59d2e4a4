// Retrace wait, frame pacing and DAC palette access.
#include "media/fx/fx.h"

#include "platform/hw.h"

namespace {
constexpr uint16_t dac_read_index = 0x3C7;
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;
constexpr uint16_t input_status = 0x3DA;
constexpr uint16_t in_retrace = 0x08;
}  // namespace

extern "C" {

uint16_t frame_period = 10;
uint32_t last_frame_time = 0;
uint16_t fade_delay = 0;

void wait_retrace(void) {
    while (port_in16(input_status) & in_retrace) {
    }
    while (!(port_in16(input_status) & in_retrace)) {
    }
}

uint32_t time_of_day_ms(void) {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
    dos_get_time(&hour, &minute, &second, &hundredths);
    return static_cast<uint32_t>(hour) * 3600000u + static_cast<uint32_t>(minute) * 60000u +
           static_cast<uint32_t>(second) * 1000u + static_cast<uint32_t>(hundredths) * 10u;
}

void set_frame_rate(uint16_t fps) {
    last_frame_time = time_of_day_ms();
    if (fps != 0) frame_period = static_cast<uint16_t>(1000u / fps);
}

void wait_frame(void) {
    const uint32_t now = time_of_day_ms();
    // Only the low 16 bits take part, so the sum wraps as a 16-bit count would.
    const auto elapsed = static_cast<uint16_t>(static_cast<uint16_t>(now) - static_cast<uint16_t>(last_frame_time));
    const auto wait = static_cast<int16_t>(static_cast<uint16_t>(frame_period - elapsed));
    // Outside 1-999 the frame has used its time already, or midnight passed.
    if (wait > 0 && wait < 1000) delay_ms(static_cast<uint32_t>(wait));
    last_frame_time = time_of_day_ms();
}

void get_colour(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
    port_out8(dac_read_index, index);
    *red = port_in8(dac_data);
    *green = port_in8(dac_data);
    *blue = port_in8(dac_data);
}

void set_colour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    wait_retrace();
    port_out8(dac_write_index, index);
    port_out8(dac_data, red);
    port_out8(dac_data, green);
    port_out8(dac_data, blue);
}

void get_palette(Palette palette) {
    port_out8(dac_read_index, 0);
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) palette[i] = port_in8(dac_data);
}

void set_palette(const Palette palette) {
    wait_retrace();
    // One index write, then the DAC's auto-increment takes all 256 entries.
    port_out8(dac_write_index, 0);
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) port_out8(dac_data, palette[i]);
}

void set_fade_delay(uint16_t ms) { fade_delay = ms; }

}  // extern "C"
