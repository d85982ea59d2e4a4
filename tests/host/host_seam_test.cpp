// The host seam with a back-end of the test's own: names and registration,
// frames at retraces, the card's samples in order, sleeping busy waits, keys
// and quit requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "media/fx/delay.h"
#include "media/fx/fx.h"
#include "media/sb/sb.h"
#include "platform/display.h"
#include "platform/host_backend.h"
#include "platform/host/host_internal.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

using namespace zl::platform;

namespace {

struct Probe {
    int opened = 0, closed = 0, pumps = 0, idles = 0;
    uint64_t idle_us = 0;
    std::vector<Frame> frames;
    std::vector<uint8_t> samples;
    std::vector<uint32_t> rates;
    std::vector<uint32_t> counts;
    std::vector<uint64_t> ends;  // the machine time each batch ended
    std::deque<int> keys;
    bool quit = false;
    bool refuse = false;
    uint32_t min_idle_us = 0;  // a back-end whose sleeps never end sooner
};

Probe probe;

int open_probe(int kind, int, HostBackend* b) {
    if (probe.refuse) return 0;
    ++probe.opened;
    *b = HostBackend{};
    b->user = &probe;
    if (kind == HOST_DISPLAY) {
        b->present = [](void* u, uint8_t mode, const uint8_t* pixels, const uint8_t* dac) {
            Frame f{now_ns(), frame_at(now_ns()), mode, std::vector<uint8_t>(pixels, pixels + screen_pixels), {}};
            std::memcpy(f.dac.data(), dac, 768);
            static_cast<Probe*>(u)->frames.push_back(std::move(f));
        };
        b->next_key = [](void* u) {
            auto& p = *static_cast<Probe*>(u);
            if (p.keys.empty()) return static_cast<int>(HOST_KEY_NONE);
            const int k = p.keys.front();
            p.keys.pop_front();
            return k;
        };
        b->quit_requested = [](void* u) { return static_cast<Probe*>(u)->quit ? 1 : 0; };
    } else {
        b->play = [](void* u, const uint8_t* s, uint32_t count, uint32_t rate) {
            auto& p = *static_cast<Probe*>(u);
            p.samples.insert(p.samples.end(), s, s + count);
            p.rates.push_back(rate);
            p.counts.push_back(count);
            p.ends.push_back(host_audio_handed_end_ns());
        };
    }
    b->idle = [](void* u, uint32_t us) {
        auto& p = *static_cast<Probe*>(u);
        ++p.idles;
        p.idle_us += us;
        std::this_thread::sleep_for(std::chrono::microseconds(std::max(us, p.min_idle_us)));
    };
    b->pump = [](void* u) { ++static_cast<Probe*>(u)->pumps; };
    b->close = [](void* u) { ++static_cast<Probe*>(u)->closed; };
    return 1;
}

class HostSeam : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        probe = Probe{};
        ASSERT_EQ(host_register("probe", open_probe), 1);
    }
    void TearDown() override {
        host_shutdown();
        reset_machine();
    }
};

TEST_F(HostSeam, NamesThatAreNotBackEndsAreRefusedAndNoneIsAlwaysThere) {
    EXPECT_EQ(host_register("", open_probe), 0);
    EXPECT_EQ(host_register("none", open_probe), 0);
    EXPECT_EQ(host_register("a-name-too-long!", open_probe), 0);
    EXPECT_EQ(host_register("probe", nullptr), 0);
    EXPECT_EQ(host_use_display("no-such", 2), 0);
    EXPECT_EQ(host_use_audio("no-such"), 0);
    EXPECT_EQ(host_use_display("probe", 17), 0);
    EXPECT_EQ(host_use_display("none", 0), 1);
    EXPECT_EQ(host_use_audio("none"), 1);
    EXPECT_STREQ(host_display_name(), "none");
    EXPECT_STREQ(host_audio_name(), "none");
    EXPECT_EQ(probe.opened, 0);
}

TEST_F(HostSeam, ABackEndThatCannotStartLeavesTheOneInUse) {
    ASSERT_EQ(host_use_display("probe", 2), 1);
    probe.refuse = true;
    EXPECT_EQ(host_use_display("probe", 2), 0);
    EXPECT_STREQ(host_display_name(), "probe");
    EXPECT_EQ(probe.closed, 0);
    host_shutdown();
    EXPECT_EQ(probe.closed, 1);
    EXPECT_STREQ(host_display_name(), "none");
}

TEST_F(HostSeam, EachRetraceHandsTheScreenAndTheDacOverWithTheRecorderOff) {
    ASSERT_EQ(host_use_display("probe", 2), 1);
    bios_set_video_mode(0x13);
    for (uint32_t i = 0; i < screen_pixels; ++i) video_memory()[i] = static_cast<uint8_t>(i * 7);
    DacPalette dac{};
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i % 64);
    load_dac_palette(dac);
    const uint64_t first = frame_at(now_ns()) + 1;
    advance_clock_to(retrace_start_ns(first));
    ASSERT_EQ(probe.frames.size(), 1u);
    EXPECT_EQ(probe.frames[0].mode, 0x13);
    EXPECT_EQ(probe.frames[0].time_ns, retrace_start_ns(first));
    EXPECT_EQ(probe.frames[0].pixels, std::vector<uint8_t>(video_memory(), video_memory() + screen_pixels));
    EXPECT_EQ(probe.frames[0].dac, dac);
    EXPECT_TRUE(recorded_frames().empty());

    // Every retrace on the way, each at its start.
    video_memory()[0] = 1;
    advance_clock_to(retrace_start_ns(first + 10));
    ASSERT_EQ(probe.frames.size(), 11u);
    for (size_t i = 1; i < probe.frames.size(); ++i) {
        EXPECT_EQ(probe.frames[i].time_ns, retrace_start_ns(first + i));
        EXPECT_EQ(probe.frames[i].pixels[0], 1);
    }
    // wait_retrace returns at a retrace start, which is presented.
    wait_retrace();
    EXPECT_EQ(probe.frames.size(), 12u);
    EXPECT_EQ(probe.frames.back().time_ns, now_ns());

    host_use_display("none", 0);
    advance_clock_by(100'000'000);
    EXPECT_EQ(probe.frames.size(), 12u);
}

TEST_F(HostSeam, TheCardsOutputReachesTheAudioBackEndInOrderAtItsRate) {
    ASSERT_EQ(host_use_audio("probe"), 1);
    host_record_alongside(1);  // the sink, to compare with
    ASSERT_EQ(sb_start(), 1);
    std::vector<uint8_t> a(3000), b(500);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 13);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(200 - i % 50);
    sb_set_rate(11025);
    ASSERT_EQ(sb_play(a.data(), static_cast<uint16_t>(a.size())), 1);
    advance_clock_by(100'000'000);
    ASSERT_EQ(sb_play(b.data(), static_cast<uint16_t>(b.size())), 1);  // mixed in
    advance_clock_by(1'000'000'000);
    EXPECT_EQ(sb_is_playing(), 0);
    advance_clock_by(300'000'000);  // a gap, then another sound
    ASSERT_EQ(sb_play(b.data(), static_cast<uint16_t>(b.size())), 1);
    advance_clock_by(1'000'000'000);
    host_poll();
    sb_stop();
    const std::vector<uint8_t> sink = audio_sink_samples();
    ASSERT_GT(sink.size(), a.size() + b.size());
    EXPECT_EQ(probe.samples, sink);
    const DspState dsp = dsp_state();
    const uint32_t rate = (1'000'000 + (256 - dsp.time_constant) / 2) / (256 - dsp.time_constant);
    for (uint32_t r : probe.rates) EXPECT_EQ(r, rate);
}

TEST_F(HostSeam, EachBatchOfSamplesComesWithTheMachineTimeItsLastSampleEnded) {
    ASSERT_EQ(host_use_audio("probe"), 1);
    host_record_alongside(1);  // the sink, for the card's period
    ASSERT_EQ(sb_start(), 1);
    const std::vector<uint8_t> sound(3000, 0xC0);
    sb_set_rate(11025);
    advance_clock_by(5'000'000);
    const uint64_t played = now_ns();
    ASSERT_EQ(sb_play(sound.data(), static_cast<uint16_t>(sound.size())), 1);
    advance_clock_by(100'000'000);
    host_poll();  // a batch not yet full, handed over
    advance_clock_by(400'000'000);
    host_poll();
    sb_stop();
    ASSERT_FALSE(audio_sink_runs().empty());
    const uint64_t period = audio_sink_runs().front().period_ns;
    ASSERT_GT(probe.ends.size(), 2u);
    // The card starts at once: its first sample within a few port accesses
    // of sb_play; and every batch ends its samples' periods after the last.
    uint64_t at = probe.ends[0] - probe.counts[0] * period;
    EXPECT_GE(at, played);
    EXPECT_LT(at, played + 100'000);
    uint32_t total = 0;
    for (size_t i = 0; i < probe.ends.size(); ++i) {
        at += probe.counts[i] * period;
        EXPECT_EQ(probe.ends[i], at) << "batch " << i;
        total += probe.counts[i];
    }
    EXPECT_EQ(total, sound.size());
}

TEST_F(HostSeam, BusyWaitsOnTheRealClockSleepInTheBackEnd) {
    use_real_clock();
    ASSERT_EQ(host_use_display("probe", 2), 1);
    // Far from the clock's start, where the toggle was last read long ago.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    delay_ms(60);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(60));  // never sooner than asked
    EXPECT_GT(probe.idles, 0);
    // Much of the wait was slept (asked for: a sleep overshoots on a busy machine).
    EXPECT_GT(probe.idle_us, 20'000u);

    // Every retrace wait sees a retrace, although a sleep overshoots one.
    probe.idles = 0;
    const uint64_t before = frame_at(now_ns());
    for (int i = 0; i < 5; ++i) wait_retrace();
    const uint64_t after = frame_at(now_ns());
    EXPECT_GE(after - before, 5u);
    EXPECT_GT(probe.idles, 0);
    EXPECT_GE(probe.frames.size(), 4u);
}

TEST_F(HostSeam, ABusyWaitIsOwedTheEdgesALongSleepWentPast) {
    use_real_clock();
    probe.min_idle_us = 6000;  // as a browser's timers: no sleep shorter than 4 ms
    ASSERT_EQ(host_use_display("probe", 2), 1);
    const auto start = std::chrono::steady_clock::now();
    delay_ms(60);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_GT(probe.idles, 0);
    EXPECT_LT(probe.idles, 60);  // a sleep per batch of edges, not one per edge (3,932)
}

// A game's keyboard handler on the real clock: the byte, the acknowledge on
// port 0x61, the end of interrupt. Its read of the toggle port may sleep in
// the back-end (a browser's shortest sleep is some 4 ms, longer than a byte
// takes on the serial line), so the next byte of a key (Right is 0xE0 0x4D)
// can come while the handler runs; its acknowledge must leave that byte for
// the next interrupt, as the hardware does, not throw it away.
std::vector<uint8_t> handled;
void keyboard_handler() {
    handled.push_back(port_in8(0x60));
    const uint8_t b = port_in8(0x61);
    port_out8(0x61, b | 0x80);
    port_out8(0x61, b);
    port_out8(0x20, 0x20);
}

TEST_F(HostSeam, AKeyboardHandlerThatSleepsInTheBackEndLosesNoByte) {
    for (const uint32_t min_idle_us : {0u, 6000u}) {
        SCOPED_TRACE(min_idle_us);
        reset_machine();
        probe = Probe{};
        probe.min_idle_us = min_idle_us;
        handled.clear();
        use_real_clock();
        ASSERT_EQ(host_use_display("probe", 2), 1);
        dos_set_vector(0x09, keyboard_handler);
        host_key_event(0xE04D, 1);  // Right down and up, Esc down and up
        host_key_event(0xE04D, 0);
        host_key_event(0x01, 1);
        host_key_event(0x01, 0);
        const std::vector<uint8_t> sent = {0xE0, 0x4D, 0xE0, 0xCD, 0x01, 0x81};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (handled.size() < sent.size() && std::chrono::steady_clock::now() < end) cpu_halt();
        EXPECT_EQ(handled, sent);
        EXPECT_EQ(keyboard_state().bytes_sent, sent.size());
        host_shutdown();
        reset_interrupt_vectors();
    }
}

TEST_F(HostSeam, KeysAndQuitComeFromTheDisplay) {
    ASSERT_EQ(host_use_display("probe", 0), 1);
    probe.keys = {HOST_KEY_SPACE, HOST_KEY_RIGHT};
    EXPECT_EQ(host_poll(), 1);
    EXPECT_GT(probe.pumps, 0);
    EXPECT_EQ(host_next_key(), HOST_KEY_SPACE);
    EXPECT_EQ(host_next_key(), HOST_KEY_RIGHT);
    EXPECT_EQ(host_next_key(), HOST_KEY_NONE);
    EXPECT_EQ(host_quit_requested(), 0);
    probe.quit = true;
    EXPECT_EQ(host_poll(), 0);
    EXPECT_EQ(host_quit_requested(), 1);
    EXPECT_EQ(host_wait_ms(1000), 0);
}

TEST_F(HostSeam, TheRecorderIsRegisteredFirstAndEveryNameIsListedOnce) {
    ASSERT_EQ(host_register("probe", open_probe), 1);  // again: replaced, not listed twice
    std::vector<std::string> names;
    for (int i = 0; host_backend_name(i); ++i) names.push_back(host_backend_name(i));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "record");
    EXPECT_EQ(std::count(names.begin(), names.end(), "probe"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "none"), 0);
    EXPECT_EQ(host_backend_name(-1), nullptr);
    EXPECT_EQ(host_backend_name(static_cast<int>(names.size())), nullptr);
    EXPECT_EQ(host_register("record", nullptr), 0);
}

// A back-end of one kind is only opened as that kind; what follows its name
// and a ':' reaches its opener alone; a refusal's reason reaches the program.
std::string seen_options;
int open_display_only(int kind, int, HostBackend* b) {
    *b = HostBackend{};
    seen_options = host_backend_options();
    if (seen_options == "refuse") {
        host_backend_failed("refused as asked");
        return 0;
    }
    return kind == HOST_DISPLAY ? 1 : 0;
}

TEST_F(HostSeam, KindsOptionsAndReasonsReachTheBackEndAndTheProgram) {
    ASSERT_EQ(host_register_kinds("pictures", HOST_DISPLAY, open_display_only), 1);
    EXPECT_EQ(host_register_kinds("a:b", HOST_DISPLAY, open_display_only), 0);
    int kinds = -1;
    for (int i = 0; const char* name = host_backend_name(i); ++i) {
        if (std::string(name) == "pictures") kinds = host_backend_kinds(i);
        if (std::string(name) == "record") {
            EXPECT_EQ(host_backend_kinds(i), HOST_DISPLAY | HOST_AUDIO);
        }
    }
    EXPECT_EQ(kinds, HOST_DISPLAY);
    EXPECT_EQ(host_backend_kinds(-1), 0);

    seen_options = "not called";
    EXPECT_EQ(host_use_audio("pictures:x"), 0);  // refused by the seam: the opener is not asked
    EXPECT_EQ(seen_options, "not called");
    EXPECT_NE(std::string(host_backend_error()).find("no audio back-end"), std::string::npos) << host_backend_error();

    const struct {
        const char* given;
        int started;
        const char* options;
        const char* error;
    } cases[] = {
        {"pictures", 1, "", ""},
        {"pictures:some/dir:with:colons", 1, "some/dir:with:colons", ""},
        {"pictures:refuse", 0, "refuse", "refused as asked"},
        {"record:x", 0, nullptr, "record takes no options"},
        {"missing:x", 0, nullptr, "no back-end \"missing\" in this program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        seen_options = "not called";
        EXPECT_EQ(host_use_display(c.given, 1), c.started);
        if (c.options) {
            EXPECT_EQ(seen_options, c.options);
        }
        EXPECT_STREQ(host_backend_error(), c.error);
        EXPECT_STREQ(host_backend_options(), "");  // only while the opener runs
        EXPECT_STREQ(host_display_name(), c.started ? "pictures" : "none");
        host_use_display("none", 0);
    }
    // An open back-end that gives up: a quit that is a failure, until shutdown.
    ASSERT_EQ(host_use_display("pictures", 1), 1);
    host_backend_failed("the disk is full");
    EXPECT_EQ(host_poll(), 0);
    EXPECT_EQ(host_quit_requested(), 2);
    EXPECT_STREQ(host_backend_error(), "the disk is full");
    host_shutdown();
    EXPECT_EQ(host_quit_requested(), 0);

    EXPECT_EQ(host_set_audio_latency(0), 0);
    EXPECT_EQ(host_set_audio_latency(1001), 0);
    EXPECT_EQ(host_set_audio_latency(45), 1);
    EXPECT_EQ(host_audio_latency_ms(), 45u);
    EXPECT_EQ(host_set_audio_latency(20), 1);
}

// The back-ends' C dac_to_8bit and the display's are one mapping.
TEST(HostBackendFace, DacTo8BitIsTheDisplaysMapping) {
    static_assert(::dac_to_8bit(63) == 255 && ::dac_to_8bit(0) == 0);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(::dac_to_8bit(static_cast<uint8_t>(v)), zl::platform::dac_to_8bit(static_cast<uint8_t>(v))) << v;
}

// Which back-end plays the sound, and whether the sink keeps it.
TEST_F(HostSeam, TheRecorderKeepsTheSoundOnlyHeadlessAsTheBackEndOrWhenAsked) {
    const struct {
        const char* audio;
        int alongside;
        bool kept;
        bool heard;
    } cases[] = {
        {"none", 0, true, false},
        {"record", 0, true, false},
        {"probe", 0, false, true},
        {"probe", 1, true, true},
    };
    std::vector<uint8_t> sound(400);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.audio) + (c.alongside ? " alongside" : ""));
        reset_machine();
        probe.samples.clear();
        ASSERT_EQ(host_use_audio(c.audio), 1);
        EXPECT_STREQ(host_audio_name(), c.audio);
        EXPECT_EQ(host_record_alongside(c.alongside), 0);
        ASSERT_EQ(sb_start(), 1);
        sb_set_rate(8000);
        ASSERT_EQ(sb_play(sound.data(), static_cast<uint16_t>(sound.size())), 1);
        advance_clock_by(100'000'000);
        host_poll();
        sb_stop();
        EXPECT_EQ(audio_sink_samples().empty(), !c.kept);
        if (c.kept) {
            EXPECT_EQ(audio_sink_samples(), sound);
        }
        EXPECT_EQ(probe.samples.empty(), !c.heard);
        EXPECT_EQ(audio_sink_dropped(), 0u);
        host_shutdown();  // forgets the request
        EXPECT_EQ(host_record_alongside(0), 0);
    }
}

TEST_F(HostSeam, TheRecorderAsTheDisplayKeepsTheFramesUntilItCloses) {
    bios_set_video_mode(0x13);
    ASSERT_EQ(host_use_display("record", 0), 1);
    EXPECT_STREQ(host_display_name(), "record");
    advance_clock_by(100'000'000);
    const size_t kept = recorded_frames().size();
    EXPECT_GE(kept, 6u);
    EXPECT_EQ(recorded_frames().back().mode, 0x13);
    ASSERT_EQ(host_use_display("probe", 2), 1);  // closes the recorder
    advance_clock_by(100'000'000);
    EXPECT_EQ(recorded_frames().size(), kept);
    EXPECT_FALSE(probe.frames.empty());
}

TEST(HostHeadless, WithoutABackEndNothingChanges) {
    reset_machine();
    EXPECT_STREQ(host_display_name(), "none");
    EXPECT_EQ(host_poll(), 1);
    EXPECT_EQ(host_next_key(), HOST_KEY_NONE);
    const uint64_t t = now_ns();
    EXPECT_EQ(host_wait_ms(25), 1);  // the virtual clock moves on
    EXPECT_EQ(now_ns(), t + 25'000'000u);
}

}  // namespace
