// The sound converter's VOC reading, against the format written out plainly,
// and the sound it yields stored as a bank entry and read back.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "media/snd/snd.h"
#include "platform/machine.h"
#include "tools/common/voc.h"

namespace {

using zl::fuzz::MemoryStream;

VocStatus expected_status(const uint8_t* data, size_t size) {
    if (size < 32) return VOC_SHORT_HEAD;
    if (data[26] != 1 || data[31] != 0) return VOC_NOT_8BIT;
    const uint32_t body = data[27] | data[28] << 8 | data[29] << 16;
    if (body < 2) return VOC_BAD_LENGTH;
    if (body - 2 > 65535) return VOC_TOO_LONG;
    if (body == 2) return VOC_NO_SAMPLES;
    if (size - 32 < body - 2) return VOC_SHORT_SAMPLES;
    return VOC_OK;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zl::platform::reset_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryStream bank_file;  // in memory: no lock or sync to wait for
    // A copy of exactly the input's size, so that any read past it is seen.
    const auto copy = std::make_unique<uint8_t[]>(size);
    if (size) std::memcpy(copy.get(), data, size);

    VocSound sound;
    std::memset(&sound, 0xAB, sizeof sound);
    const VocStatus status = voc_parse(size ? copy.get() : nullptr, size, &sound);
    ZL_FUZZ_CHECK(status == expected_status(data, size));
    const char* message = voc_status_message(status);
    ZL_FUZZ_CHECK((message == nullptr) == (status == VOC_OK));
    if (message)
        ZL_FUZZ_CHECK(!std::strcmp(message, "VOC file reading error.") ||
                      !std::strcmp(message, "VOC block is not 8-bit sound.") ||
                      !std::strcmp(message, "VOC sound is too long.") || !std::strcmp(message, "Out of the memory."));

    if (status == VOC_SHORT_SAMPLES || status == VOC_OK) {
        ZL_FUZZ_CHECK(sound.length == (data[27] | data[28] << 8 | data[29] << 16) - 2);
        ZL_FUZZ_CHECK(sound.time_constant == data[30]);
    } else {
        ZL_FUZZ_CHECK(sound.samples == nullptr && sound.length == 0 && sound.time_constant == 0);
    }
    if (status != VOC_OK) {
        ZL_FUZZ_CHECK(sound.samples == nullptr);
        return 0;
    }
    ZL_FUZZ_CHECK(sound.samples == copy.get() + 32);

    // What the converter then stores: one entry, byte for byte.
    SoundBank* bank = snd_open_stream(bank_file.open(nullptr, 0), MODE_CREATE);
    ZL_FUZZ_CHECK(bank != nullptr);
    ZL_FUZZ_CHECK(snd_write_entry(bank, sound.samples, sound.length, sound.time_constant) == 1);
    ZL_FUZZ_CHECK(snd_close(bank) == 1);
    const auto stored = bank_file.bytes();
    ZL_FUZZ_CHECK(stored.size() == SND_HEADER_SIZE + SND_ENTRY_HEAD + sound.length);
    ZL_FUZZ_CHECK(std::memcmp(stored.data(), SND_SIGNATURE, SIGNATURE_SIZE) == 0 && stored[15] == 1);
    ZL_FUZZ_CHECK(stored[16] == (sound.length & 0xFF) && stored[17] == sound.length >> 8 &&
                  stored[18] == sound.time_constant);
    ZL_FUZZ_CHECK(std::memcmp(stored.data() + 19, data + 32, sound.length) == 0);
    return 0;
}
