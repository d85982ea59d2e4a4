// The reference: the mix written as a plain loop, one clamped sample at a time.
#include <cstdint>

void plain_mix(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const int sum = a[i] + b[i] - 128;
        if (sum < 0) dst[i] = 0;
        else if (sum > 255) dst[i] = 255;
        else dst[i] = static_cast<uint8_t>(sum);
    }
}
