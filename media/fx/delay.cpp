#include "media/fx/delay.h"

#include "platform/hw.h"

namespace {
constexpr uint16_t refresh_port = 0x61;
constexpr uint8_t refresh_toggle = 0x10;
}  // namespace

extern "C" void delay_ms(uint32_t ms) {
    // 32,768 toggle periods a second; the shift drops bits past 31 on purpose.
    const uint32_t count = static_cast<uint32_t>(ms << 15) / 1000u;
    for (uint32_t i = 0; i < count; ++i) {
        while (port_in8(refresh_port) & refresh_toggle) {
        }
        while (!(port_in8(refresh_port) & refresh_toggle)) {
        }
    }
}
