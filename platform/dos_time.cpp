// DOS time of day: the host's local time, or the virtual clock's.
#include <ctime>
#include <sys/time.h>

#include "platform/devices.h"
#include "platform/machine.h"

using namespace zl::platform;

// Either clock is reduced to milliseconds since midnight, then split by division: 45,296,780 gives
// 12, 34, 56 and 78.
extern "C" void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
    uint32_t ms;
    if (clock_is_virtual()) {
        ms = virtual_time_of_day_ms();
    } else {
        timeval tv{};
        // One reading supplies both seconds and fraction, so the two cannot disagree across a
        // second's boundary.
        gettimeofday(&tv, nullptr);
        const time_t seconds = tv.tv_sec;
        tm local{};
        localtime_r(&seconds, &local);
        // tm_sec may be 60 in a leap second; the remainder turns 23:59:60 into 23:59:00, where the
        // plain sum would give hour 24.
        ms = static_cast<uint32_t>(local.tm_hour) * 3600000u + static_cast<uint32_t>(local.tm_min) * 60000u +
             static_cast<uint32_t>(local.tm_sec % 60) * 1000u + static_cast<uint32_t>(tv.tv_usec / 1000);
    }
    *hour = static_cast<uint8_t>(ms / 3600000u);
    *minute = static_cast<uint8_t>(ms / 60000u % 60u);
    *second = static_cast<uint8_t>(ms / 1000u % 60u);
    *hundredths = static_cast<uint8_t>(ms / 10u % 100u);
}
