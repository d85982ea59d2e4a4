// voc_parse on bytes in memory: each outcome, the first fault winning, and
// the sound pointing into the bytes given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/voc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out one sound block behind 26 filler bytes: type at offset 26, a 24-bit low-byte-first
// length at 27, time constant at 30, pack at 31, samples from 32. The length counts the time
// constant and pack bytes too, so 10 samples need a body of 12. body is what the block claims and
// samples what is really there, so a case can make them disagree.
Bytes voc(uint32_t body, uint8_t type, uint8_t time_constant, uint8_t pack, size_t samples) {
    Bytes v(26, 0x41);
    v.push_back(type);
    v.push_back(static_cast<uint8_t>(body));
    v.push_back(static_cast<uint8_t>(body >> 8));
    v.push_back(static_cast<uint8_t>(body >> 16));
    v.push_back(time_constant);
    v.push_back(pack);
    for (size_t i = 0; i < samples; ++i) v.push_back(static_cast<uint8_t>(i * 3));
    return v;
}

TEST(VocParse, EachOutcomeAndItsMessage) {
    struct Case {
        const char* what;
        Bytes bytes;
        VocStatus status;
        const char* message;
    };
    const Bytes good = voc(12, 1, 0xA5, 0, 10);
    // Rows with two faults pin the order of the checks: pack 3 is reported before length 1, and a
    // length of 65,538 before its missing samples.
    const std::vector<Case> cases = {
        {"empty", {}, VOC_SHORT_HEAD, "VOC file reading error."},
        {"ends before the pack type", Bytes(good.begin(), good.begin() + 31), VOC_SHORT_HEAD,
         "VOC file reading error."},
        {"type 9", voc(12, 9, 0xA5, 0, 10), VOC_NOT_8BIT, "VOC block is not 8-bit sound."},
        {"packed, and a length below 2", voc(1, 1, 0xA5, 3, 0), VOC_NOT_8BIT, "VOC block is not 8-bit sound."},
        {"length 1", voc(1, 1, 0xA5, 0, 0), VOC_BAD_LENGTH, "VOC file reading error."},
        {"65,536 samples, none there", voc(65538, 1, 0xA5, 0, 0), VOC_TOO_LONG, "VOC sound is too long."},
        {"length 2", voc(2, 1, 0xA5, 0, 5), VOC_NO_SAMPLES, "Out of the memory."},
        {"one sample short", voc(12, 1, 0xA5, 0, 9), VOC_SHORT_SAMPLES, "VOC file reading error."},
        {"whole, with bytes after", voc(12, 1, 0xA5, 0, 20), VOC_OK, nullptr},
    };
    for (const auto& c : cases) {
        VocSound s{};
        EXPECT_EQ(voc_parse(c.bytes.data(), c.bytes.size(), &s), c.status) << c.what;
        if (c.message)
            EXPECT_EQ(std::string(voc_status_message(c.status)), c.message) << c.what;
        else
            EXPECT_EQ(voc_status_message(c.status), nullptr);
    }
}

TEST(VocParse, TheSoundPointsIntoTheBytes) {
    // 65,537 less the two head bytes is 65,535, the largest count a 16-bit length holds.
    const Bytes v = voc(65537, 1, 0x9C, 0, 65535);
    VocSound s{};
    ASSERT_EQ(voc_parse(v.data(), v.size(), &s), VOC_OK);
    EXPECT_EQ(s.samples, v.data() + 32);
    EXPECT_EQ(s.length, 65535);
    EXPECT_EQ(s.time_constant, 0x9C);

    // Cut short, the head is still known.
    ASSERT_EQ(voc_parse(v.data(), v.size() - 1, &s), VOC_SHORT_SAMPLES);
    // s still held a pointer from the parse above, so a failed parse has to clear it.
    EXPECT_EQ(s.samples, nullptr);
    EXPECT_EQ(s.length, 65535);
    EXPECT_EQ(s.time_constant, 0x9C);
    EXPECT_EQ(voc_parse(nullptr, 0, &s), VOC_SHORT_HEAD);
}

}  // namespace
