// The SDL2 audio back-end on SDL's disk driver: what SDL wrote is the card's
// output in one piece, and how long a sound takes from sb_play to SDL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/sb/sb.h"
#include "platform/host_backend.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/host_sdl.h"
#include "tests/support/test_support.h"

using namespace zl::platform;
using Clock = std::chrono::steady_clock;

namespace {

// The SDL back-end with the time of its first hand-over noted.
Clock::time_point first_play{};
HostBackend sdl_audio{};

int open_timed(int kind, int scale, HostBackend* b) {
    if (!host_sdl_open(kind, scale, b)) return 0;
    sdl_audio = *b;
    b->play = [](void* user, const uint8_t* s, uint32_t count, uint32_t rate) {
        // The first sample of the sound, not the silence before it.
        if (first_play == Clock::time_point{} && std::any_of(s, s + count, [](uint8_t v) { return v != 0x80; }))
            first_play = Clock::now();
        sdl_audio.play(user, s, count, rate);
    };
    return 1;
}

class SdlAudio : public ::testing::Test {
protected:
    void SetUp() override {
        zl::test::set_env("SDL_AUDIODRIVER", "disk");
        zl::test::set_env("SDL_DISKAUDIOFILE", (dir_ / "sdl.raw").string());
        reset_machine();
        use_real_clock();
        ASSERT_EQ(host_sdl_register(), 1);
        ASSERT_EQ(host_register("timed", open_timed), 1);
        first_play = {};
    }
    void TearDown() override {
        host_shutdown();
        reset_machine();
        zl::test::unset_env("SDL_DISKAUDIODELAY");
    }

    // Plays the samples at `rate` on the real clock, polling as a program's
    // loop does; returns when the card is done.
    void play(const std::vector<uint8_t>& samples, uint16_t rate) {
        ASSERT_EQ(sb_start(), 1);
        sb_set_rate(rate);
        ASSERT_EQ(sb_play(samples.data(), static_cast<uint16_t>(samples.size())), 1);
        while (sb_is_playing()) host_wait_ms(2);
        host_poll();
        sb_stop();
    }

    zl::test::TempDir dir_;
};

// 441 Hz at 22,050 samples a second, starting and ending at its peak.
std::vector<uint8_t> tone(size_t n) {
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(128.5 + 100 * std::cos(6.283185307 * static_cast<double>(i) / 50));
    return s;
}

TEST_F(SdlAudio, TheDiskDriverGetsTheCardsOutputInOnePieceAtItsRate) {
    // SDL 2.26's getenv on Windows keeps one value at a time, so its disk
    // driver takes the delay's value for the file's name.
    if (!zl::test::posix_system()) GTEST_SKIP() << "SDL's disk driver cannot be given its file on Windows";
    // The disk driver sleeps this long per buffer of 10 ms: slower than the
    // sound, so the queue never runs dry and no silence comes between.
    zl::test::set_env("SDL_DISKAUDIODELAY", "12");
    if (!host_use_audio("sdl")) GTEST_SKIP() << "SDL audio does not start here";
    host_record_alongside(1);  // the sink, to compare with
    const std::vector<uint8_t> samples = tone(9000);
    play(samples, 22050);
    HostSdlAudioStats stats{};
    host_sdl_audio_stats(&stats);
    host_use_audio("none");  // drains the queue and closes the file

    ASSERT_EQ(audio_sink_samples(), samples);
    const double rate = 1e9 / audio_sink_runs().front().period_ns;  // the card's nearest to 22,050
    EXPECT_EQ(stats.device_rate, 48000u);
    EXPECT_EQ(stats.received, samples.size());
    EXPECT_EQ(stats.overflow, 0u);
    EXPECT_EQ(stats.starts, 1u);  // once the latency was queued, and never again
    EXPECT_LE(stats.dry, 1u);     // at the end
    // Signed 16-bit at 48,000 Hz: the sound is one stretch of the card's
    // length at that rate, with only silence before and after it.
    const std::vector<uint8_t> disk = zl::test::read_file(dir_ / "sdl.raw");
    std::vector<size_t> loud;
    for (size_t i = 0; i + 1 < disk.size(); i += 2)
        if (std::abs(static_cast<int16_t>(disk[i] | disk[i + 1] << 8)) > 256) loud.push_back(i / 2);
    ASSERT_FALSE(loud.empty());
    const double length = static_cast<double>(loud.back() - loud.front() + 1) * rate / 48000;
    EXPECT_NEAR(length, 9000.0, 10.0);
    size_t gap = 0;
    for (size_t i = 1; i < loud.size(); ++i) gap = std::max(gap, loud[i] - loud[i - 1]);
    EXPECT_LT(gap, 48u) << "a millisecond of silence inside the sound";
}

TEST_F(SdlAudio, LatencyFromSbPlayToSdl) {
    // At the driver's own pace, as a sound device takes samples.
    if (!host_use_audio("timed")) GTEST_SKIP() << "SDL audio does not start here";
    std::vector<double> handed, heard;
    const std::vector<uint8_t> samples = tone(2205);
    for (int run = 0; run < 7; ++run) {
        HostSdlAudioStats before{};
        host_sdl_audio_stats(&before);
        first_play = {};
        ASSERT_EQ(sb_start(), 1);
        sb_set_rate(22050);
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(sb_play(samples.data(), static_cast<uint16_t>(samples.size())), 1);
        Clock::time_point delivered{};
        while (sb_is_playing() || delivered == Clock::time_point{}) {
            host_wait_ms(1);
            HostSdlAudioStats now{};
            host_sdl_audio_stats(&now);
            if (delivered == Clock::time_point{} && now.sound > before.sound) delivered = Clock::now();
            if (Clock::now() - start > std::chrono::seconds(5)) break;
        }
        sb_stop();
        // The sound plays out of the queue before the next one starts.
        for (int i = 0; i < 200; ++i) {
            HostSdlAudioStats now{};
            host_sdl_audio_stats(&now);
            if (now.queued == 0) break;
            host_wait_ms(10);
        }
        host_wait_ms(50);
        const auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
        ASSERT_NE(first_play, Clock::time_point{});
        handed.push_back(ms(first_play));
        if (delivered != Clock::time_point{}) heard.push_back(ms(delivered));
    }
    std::sort(handed.begin(), handed.end());
    std::sort(heard.begin(), heard.end());
    std::printf("latency, median of %zu: sb_play to the back-end %.1f ms, to SDL's device callback %.1f ms\n",
                handed.size(), handed[handed.size() / 2], heard.empty() ? -1.0 : heard[heard.size() / 2]);
    RecordProperty("handover_ms", std::to_string(handed[handed.size() / 2]));
    HostSdlAudioStats stats{};
    host_sdl_audio_stats(&stats);
    EXPECT_EQ(stats.overflow, 0u);
}

}  // namespace
