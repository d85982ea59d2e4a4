// The speaker through the host's audio back-end: on its own while the card
// is silent, mixed into the card's samples while it plays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/sb/sb.h"
#include "platform/host_backend.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

using namespace zl::platform;

namespace {

struct Heard {
    std::vector<uint8_t> samples;
    std::vector<uint32_t> rates;  // one a sample
};
Heard heard;

int open_listener(int kind, int, HostBackend* b) {
    if (kind != HOST_AUDIO) return 0;
    *b = HostBackend{};
    b->play = [](void*, const uint8_t* s, uint32_t count, uint32_t rate) {
        heard.samples.insert(heard.samples.end(), s, s + count);
        heard.rates.insert(heard.rates.end(), count, rate);
    };
    return 1;
}

class SpeakerLive : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        heard = Heard{};
        ASSERT_EQ(host_register("listener", open_listener), 1);
        ASSERT_EQ(host_use_audio("listener"), 1);
        host_record_alongside(1);  // the sink, to compare with
        port_out8(0x43, 0xB6);  // channel 2 at 1,000.15 Hz
        port_out8(0x42, 1193 & 0xFF);
        port_out8(0x42, 1193 >> 8);
    }
    void TearDown() override {
        host_shutdown();
        reset_machine();
    }
    static int rises(const std::vector<uint8_t>& s) {
        int n = 0;
        for (size_t i = 1; i < s.size(); ++i) n += s[i - 1] < 128 && s[i] > 128;
        return n;
    }
};

TEST_F(SpeakerLive, AloneItIsASquareWaveAtItsOwnRate) {
    advance_clock_by(30'000'000);  // nothing before the speaker sounds
    port_out8(0x61, 0x03);
    advance_clock_by(50'000'000);
    port_out8(0x61, 0x00);
    advance_clock_by(50'000'000);
    host_poll();
    ASSERT_NEAR(static_cast<double>(heard.samples.size()), 0.050 * 22050, 0.006 * 22050);
    for (uint32_t r : heard.rates) ASSERT_EQ(r, 22050u);
    for (uint8_t v : heard.samples) ASSERT_TRUE(v == 88 || v == 168 || v == 128) << int(v);
    EXPECT_NEAR(rises(heard.samples), 50, 6);
}

TEST_F(SpeakerLive, WhileTheCardPlaysItIsMixedIntoTheCardsSamples) {
    ASSERT_EQ(sb_start(), 1);
    std::vector<uint8_t> quiet(2205, 128);  // 0.2 s of silence at 11,025 Hz
    sb_set_rate(11025);
    ASSERT_EQ(sb_play(quiet.data(), static_cast<uint16_t>(quiet.size())), 1);
    advance_clock_by(50'000'000);
    port_out8(0x61, 0x03);
    advance_clock_by(100'000'000);
    port_out8(0x61, 0x00);
    advance_clock_by(300'000'000);
    host_poll();
    sb_stop();
    // The card's samples as the card played them are in the sink; the host
    // heard them with the beep on top, at the card's rate.
    for (uint8_t v : audio_sink_samples()) ASSERT_EQ(v, 128);
    std::vector<uint8_t> beep;
    for (size_t i = 0; i < heard.samples.size(); ++i)
        if (heard.samples[i] != 128) {
            EXPECT_NE(heard.rates[i], 22050u) << "the card was playing: no samples of the speaker's own";
            beep.push_back(heard.samples[i]);
        }
    EXPECT_NEAR(static_cast<double>(beep.size()), 0.100 * 11025, 0.01 * 11025);
    EXPECT_NEAR(rises(heard.samples), 100, 6);
}

}  // namespace
