// The first sound block of a VOC file, from bytes in memory.
#include "tools/common/voc.h"

namespace {

constexpr uint8_t voc_sound_data = 1;
constexpr uint8_t voc_unpacked_8bit = 0;
// The block body is the time constant, the pack type and the samples.
constexpr uint32_t voc_body_extra = 2;

}  // namespace

extern "C" {

VocStatus voc_parse(const uint8_t* data, size_t size, VocSound* out) {
    *out = VocSound{nullptr, 0, 0};
    // Block type, 24-bit body length, time constant, pack type.
    if (!data || size < VOC_SAMPLES_OFFSET) return VOC_SHORT_HEAD;
    const uint8_t* head = data + VOC_BLOCK_TYPE_OFFSET;
    if (head[0] != voc_sound_data || head[5] != voc_unpacked_8bit) return VOC_NOT_8BIT;
    const uint32_t body = static_cast<uint32_t>(head[1]) | static_cast<uint32_t>(head[2]) << 8 |
                          static_cast<uint32_t>(head[3]) << 16;
    if (body < voc_body_extra) return VOC_BAD_LENGTH;
    if (body - voc_body_extra > VOC_MAX_SAMPLES) return VOC_TOO_LONG;
    if (body == voc_body_extra) return VOC_NO_SAMPLES;
    out->length = static_cast<uint16_t>(body - voc_body_extra);
    out->time_constant = head[4];
    if (size - VOC_SAMPLES_OFFSET < out->length) return VOC_SHORT_SAMPLES;
    out->samples = data + VOC_SAMPLES_OFFSET;
    return VOC_OK;
}

const char* voc_status_message(VocStatus status) {
    switch (status) {
    case VOC_OK: return nullptr;
    case VOC_SHORT_HEAD:
    case VOC_BAD_LENGTH:
    case VOC_SHORT_SAMPLES: return "VOC file reading error.";
    case VOC_NOT_8BIT: return "VOC block is not 8-bit sound.";
    case VOC_TOO_LONG: return "VOC sound is too long.";
    case VOC_NO_SAMPLES: return "Out of the memory.";
    }
    return nullptr;
}

}  // extern "C"
