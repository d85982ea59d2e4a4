// DOS time of day: the host's local time, or the virtual clock's.
#include "platform/core/devices.h"
#include "platform/machine.h"
#include "platform/os_file.h"

using namespace zl::platform;

// Reduces either clock to milliseconds since midnight and splits that one count into the four
// fields, cutting hundredths off rather than rounding; all four pointers must be valid.
extern "C" void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
    uint32_t ms;
    if (clock_is_virtual()) {
        ms = virtual_time_of_day_ms();
    } else {
        unsigned hour_now, minute_now, second_now, ms_now;
        zl::os::os_local_time(hour_now, minute_now, second_now, ms_now);
        // 13:05:09.250 gives 46,800,000 + 300,000 + 9,000 + 250 = 47,109,250, split below into 13,
        // 5, 9 and 25.
        ms = hour_now * 3600000u + minute_now * 60000u + second_now * 1000u + ms_now;
    }
    *hour = static_cast<uint8_t>(ms / 3600000u);
    *minute = static_cast<uint8_t>(ms / 60000u % 60u);
    *second = static_cast<uint8_t>(ms / 1000u % 60u);
    *hundredths = static_cast<uint8_t>(ms / 10u % 100u);
}
