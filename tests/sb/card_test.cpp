// Card access: detection over every supported setting, DSP and mixer port
// sequences, the DMA operations' refusals, and a DSP that stays busy.
#include <cstdio>

#include "fixture.h"
#include "media/sb/snd_play.h"

using namespace zl::platform;
using namespace zl::sbtest;

namespace {

// Runs the sound card routines on an emulated PC and checks what they return and what they did to
// the ports, the DMA and interrupt controllers, the DSP and the mixer. Where the default card will
// not do, a test shapes the machine with fresh_machine or set_dsp_busy; start_trace then comes
// just before the routine, and device_writes gives its port and value pairs in order. The
// detection tests use this fixture to take the interrupt vectors and mask before a call and demand
// them unchanged afterwards. Machine state carries over between calls within a test, so later
// checks can depend on earlier calls.
class SbDetect : public SbTest {
protected:
    // A PC maps IRQ n, for 0 to 7, to vector 8 + n, so 0x0A, 0x0D and 0x0F belong to IRQ 2, 5 and
    // 7, the lines that detection is expected to find.
    struct Saved {
        InterruptHandler v0a, v0d, v0f;
        uint8_t mask;
    };
    static Saved saved() { return {dos_get_vector(0x0A), dos_get_vector(0x0D), dos_get_vector(0x0F), pic_state().mask}; }
    static void expect_restored(const Saved& s) {
        EXPECT_EQ(dos_get_vector(0x0A), s.v0a);
        EXPECT_EQ(dos_get_vector(0x0D), s.v0d);
        EXPECT_EQ(dos_get_vector(0x0F), s.v0f);
        EXPECT_EQ(pic_state().mask, s.mask);
    }
    static void expect_config(int16_t port, int16_t irq, int16_t dma) {
        int16_t p = 0, i = 0, d = 0;
        sb_get_config(&p, &i, &d);
        EXPECT_EQ(p, port);
        EXPECT_EQ(i, irq);
        EXPECT_EQ(d, dma);
    }
};

TEST_F(SbDetect, FindsEverySupportedPortLineAndChannel) {
    for (uint16_t port = 0x210; port <= 0x270; port = static_cast<uint16_t>(port + 0x10)) {
        for (uint8_t irq : {2, 5, 7}) {
            for (uint8_t dma : {1, 3}) {
                SCOPED_TRACE(testing::Message() << std::hex << port << " irq " << int(irq) << " dma " << int(dma));
                // A new machine for each of the 42 combinations (7 ports, 3 lines, 2 channels), so
                // nothing left by one detection can help the next.
                fresh_machine({port, irq, dma});
                const Saved before = saved();
                EXPECT_EQ(sb_detect(), 1);
                expect_config(static_cast<int16_t>(port), irq, dma);
                expect_restored(before);
                EXPECT_EQ(pic_state().in_service, 0);
            }
        }
    }
}

TEST_F(SbDetect, LeavesTheTestChannelsProgrammed) {
    EXPECT_EQ(sb_detect(), 1);
    // The card's channel moved three bytes; the other keeps its count.
    EXPECT_EQ(dma_channel_state(1).current_count, 96);
    // The controller's count is one less than the bytes left: 99 is an untouched 100-byte
    // transfer, and three bytes taken on the card's channel bring it to 96.
    EXPECT_EQ(dma_channel_state(3).current_count, 99);
    EXPECT_FALSE(dma_channel_state(1).masked);
    EXPECT_FALSE(dma_channel_state(3).masked);
    EXPECT_FALSE(dsp_state().speaker_on);
}

TEST_F(SbDetect, CardsItCannotUseAreNotFound) {
    struct Case {
        const char* what;
        SoundCardConfig card;
        bool present;
        int16_t port, irq, dma;
    };
    // An unusable line or channel is reported as -1 beside the parts that were found, while a port
    // outside 0x210 to 0x270 leaves all three at -1. Either way sb_detect answers 0.
    const Case cases[] = {
        {"no card", {0x220, 5, 1}, false, -1, -1, -1},
        {"port 0x280", {0x280, 5, 1}, true, -1, -1, -1},
        {"port 0x200", {0x200, 7, 1}, true, -1, -1, -1},
        {"IRQ 3", {0x240, 3, 1}, true, 0x240, -1, 1},
        {"DMA 0", {0x220, 7, 0}, true, 0x220, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine(c.card, c.present);
        const Saved before = saved();
        start_trace();
        EXPECT_EQ(sb_detect(), 0);
        expect_config(c.port, c.irq, c.dma);
        expect_restored(before);
        if (c.port == -1) {
            // Nothing but the port scan happened.
            for (const auto& [port, value] : device_writes()) EXPECT_TRUE(port >= 0x210 && port < 0x280) << port;
        }
    }
}

// An ISA device of the test's own that moves three bytes on channel 3 when it
// is set up as the detection sets it up, so both channels show 97.
class SecondDevice final : public TimedDevice {
public:
    uint64_t next_event_ns() const override { return UINT64_MAX; }
    void run_until(uint64_t) override {
        const DmaChannelState s = dma_channel_state(3);
        // Waits until channel 3 is unmasked with a count of 99 and mode 0x4B, which is output on
        // channel 3 as 0x49 is on channel 1. The done flag keeps it to three bytes even if the
        // channel is set up again.
        if (done || s.masked || s.current_count != 99 || s.mode != 0x4B) return;
        for (int i = 0; i < 3; ++i) {
            uint8_t b = 0;
            dma_transfer(3, b);
        }
        done = true;
    }
    bool done = false;
};

TEST_F(SbDetect, ChannelOneWinsWhenBothChannelsMoved) {
    SecondDevice other;
    add_timed_device(&other);
    EXPECT_EQ(sb_detect(), 1);
    remove_timed_device(&other);
    // Without this check the test could pass with channel 3 never having moved, and there would be
    // no tie to decide.
    EXPECT_TRUE(other.done);
    EXPECT_EQ(dma_remaining(3), 97);
    expect_config(0x220, 5, 1);
}

TEST_F(SbDetect, StartWithDetectionOnAMachineWithoutACard) {
    fresh_machine({0x220, 5, 1}, false);
    const Saved before = saved();
    start_trace();
    EXPECT_EQ(snd_start(0, 5, 1), 0);
    expect_restored(before);
    // 0x21 is the interrupt controller's mask register. When no card is found it must not be
    // written at all, which is stricter than putting the old mask back.
    for (const auto& [port, value] : device_writes()) EXPECT_NE(port, 0x21);
}

TEST_F(SbTest, ResetHandshake) {
    EXPECT_EQ(dsp_reset(0x220), 1);
    EXPECT_EQ(dsp_reset(0x230), 0);  // nothing there
    EXPECT_EQ(dsp_state().resets, 1u);
    start_trace();
    dsp_reset(0x220);
    const Writes w = device_writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], std::make_pair(uint16_t{0x226}, uint8_t{1}));
    EXPECT_EQ(w[1], std::make_pair(uint16_t{0x226}, uint8_t{0}));

    // The pulse lasts 100 reads; the answer is looked for 1,024 times at most.
    reset_port_read_counts();
    EXPECT_EQ(dsp_reset(0x220), 1);
    EXPECT_EQ(port_read_count(0x226), 100u);
    EXPECT_EQ(port_read_count(0x22A), 1u);
    reset_port_read_counts();
    EXPECT_EQ(dsp_reset(0x230), 0);  // a status of 0xFF, but no 0xAA
    // 0x23E is the status port and 0x23A the data port for base 0x230. The top bit of 0xFF already
    // says that data is ready, so one status read is enough and the 1,024 tries all go to the data
    // port.
    EXPECT_EQ(port_read_count(0x23E), 1u);
    EXPECT_EQ(port_read_count(0x23A), 1024u);
}

TEST_F(SbTest, RatesSendTheTimeConstant) {
    struct Case {
        uint16_t rate;
        uint8_t constant;
    };
    // The constant is 256 - q, where q is 1000000 / rate rounded down: 44100 gives q = 22 and so
    // 234, or 0xEA. For 3000, q is 333, and 256 - 333 cut to a byte would be 0xB3, a far faster
    // rate; hence the hold at 0. Rate 0, which cannot be divided by, gives 0x00 too.
    const Case cases[] = {
        {8000, 0x83}, {22050, 0xD3}, {11111, 0xA6}, {65535, 0xF1}, {44100, 0xEA},
        {3906, 0x00},  // q is exactly 256
        {3000, 0x00},  // below the card's slowest rate: held there, not wrapped
        {1, 0x00},
        {0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        start_trace();
        sb_set_rate(c.rate);
        const Writes w = device_writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0], std::make_pair(uint16_t{0x22C}, uint8_t{0x40}));
        EXPECT_EQ(w[1], std::make_pair(uint16_t{0x22C}, c.constant));
        EXPECT_EQ(dsp_state().time_constant, c.constant);
    }
}

TEST_F(SbTest, SpeakerAndVoiceVolume) {
    sb_speaker(1);
    EXPECT_TRUE(dsp_state().speaker_on);
    sb_speaker(0);
    EXPECT_FALSE(dsp_state().speaker_on);

    struct Case {
        uint16_t right, left;
        uint8_t value;
    };
    // Left goes in the high four bits and right in the low four, each held at 15. Right 3 with
    // left 20 gives 0xF3; masking instead of holding would turn 20 into 4.
    const Case cases[] = {{3, 20, 0xF3}, {0, 0, 0x00}, {15, 15, 0xFF}, {16, 2, 0x2F}, {0xFFFF, 1, 0x1F}};
    for (const Case& c : cases) {
        start_trace();
        sb_set_voice_volume(c.right, c.left);
        const Writes w = device_writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0], std::make_pair(uint16_t{0x224}, uint8_t{0x04}));
        EXPECT_EQ(w[1], std::make_pair(uint16_t{0x225}, c.value));
        EXPECT_EQ(mixer_register(0x04), c.value);
    }
}

TEST_F(SbTest, DmaSetupProgramsTheController) {
    start_trace();
    EXPECT_EQ(dma_setup(0x30000 + 0x45, 0x100, 1, 1), 1);
    // Address 0x30045 is page 3, offset 0x0045, and 0x100 bytes give a count of 0x00FF. The write
    // to 0x0C resets the controller's byte toggle, so that the 0x45 after it is taken as a low
    // byte. The unmasking at 0x0A comes last, when the channel is fully set up.
    const Writes expected = {{0x83, 0x03}, {0x0C, 0x00}, {0x02, 0x45}, {0x02, 0x00},
                             {0x03, 0xFF}, {0x03, 0x00}, {0x0B, 0x49}, {0x0A, 0x01}};
    EXPECT_EQ(device_writes(), expected);
    const DmaChannelState s = dma_channel_state(1);
    EXPECT_EQ(s.page, 0x03);
    EXPECT_EQ(s.current_address, 0x0045);
    EXPECT_EQ(s.current_count, 0x00FF);
    EXPECT_FALSE(s.masked);

    // Input on channel 3: mode 0x47 and page port 0x82.
    start_trace();
    EXPECT_EQ(dma_setup(0x12345, 2, 3, 0), 1);
    const Writes input = {{0x82, 0x01}, {0x0C, 0x00}, {0x06, 0x45}, {0x06, 0x23},
                          {0x07, 0x01}, {0x07, 0x00}, {0x0B, 0x47}, {0x0A, 0x03}};
    EXPECT_EQ(device_writes(), input);
}

TEST_F(SbTest, DmaOperationsRefuseWithoutTouchingAPort) {
    struct Case {
        uint32_t address;
        uint16_t length;
        int16_t channel;
        int16_t result;
    };
    // A transfer may not cross a 64 KiB page, because the page register does not advance with the
    // address: 0x2FFF0 plus 16 ends at 0x30000 and is allowed, plus 17 is not. In the channel,
    // 0x0103 counts as 3 and 0x0104 as 4, which is out of range.
    const Case cases[] = {
        {0x2FFF0, 16, 1, 1},      // ends exactly at the page end
        {0x2FFF0, 17, 1, 0},      // one byte past it
        {0x40000, 0xFFFF, 1, 1},  // a page start takes any length
        {0x40000, 1, 0, 1},
        {0x40000, 0, 1, 0},
        {0x40000, 10, 4, 0},
        {0x40000, 10, -1, 0},
        {0x40000, 10, 0x0103, 1},  // only the low byte counts
        {0x40000, 10, 0x0104, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.length << " " << c.channel);
        start_trace();
        EXPECT_EQ(dma_setup(c.address, c.length, c.channel, 1), c.result);
        EXPECT_EQ(device_writes().empty(), c.result == 0);
    }
    for (int16_t channel : {4, -1, 255}) {
        start_trace();
        EXPECT_EQ(dma_mask(channel), 0);
        EXPECT_EQ(dma_unmask(channel), 0);
        EXPECT_EQ(dma_remaining(channel), 0);
        EXPECT_TRUE(port_trace().empty());
    }
    EXPECT_EQ(dma_mask(2), 1);
    EXPECT_TRUE(dma_channel_state(2).masked);
    EXPECT_EQ(dma_unmask(2), 1);
    EXPECT_FALSE(dma_channel_state(2).masked);
}

TEST_F(SbTest, DmaRemainingCountsDownToZero) {
    ASSERT_EQ(dma_setup(0x20000, 100, 1, 1), 1);
    EXPECT_EQ(dma_remaining(1), 100);
    uint8_t byte = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dma_transfer(1, byte));
    EXPECT_EQ(dma_remaining(1), 97);
    ASSERT_EQ(dma_setup(0x20000, 1, 1, 1), 1);
    ASSERT_TRUE(dma_transfer(1, byte));
    // After the last byte the count steps below 0 and wraps to 0xFFFF; one more than that, in 16
    // bits, is the 0 that dma_remaining reports.
    EXPECT_EQ(dma_channel_state(1).current_count, 0xFFFF);
    EXPECT_EQ(dma_remaining(1), 0);
}

// ---- A DSP that stays busy ----------------------------------------------------

TEST_F(SbTest, BusyDspIsFreedByUnmaskingAndAcknowledging) {
    // 8,192 status reads before it gives the byte up.
    set_dsp_busy(DspBusy::for_reads, 8191);
    reset_port_read_counts();
    start_trace();
    dsp_write(0xD3);
    EXPECT_EQ(dsp_received(), std::vector<uint8_t>({0xD3}));
    // 8,191 busy answers and one free one just fit in the first wait, so the byte goes out with no
    // other device write, that is, without any recovery.
    EXPECT_EQ(port_read_count(0x22C), 8192u);
    EXPECT_EQ(device_writes(), (Writes{{0x22C, 0xD3}}));

    set_dsp_busy(DspBusy::for_reads, 8192 + 10);
    start_trace();
    dsp_write(0xD1);
    EXPECT_EQ(dsp_received(), std::vector<uint8_t>({0xD3, 0xD1}));
    EXPECT_EQ(dsp_state().resets, 0u);
    const Writes w = device_writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), std::make_pair(uint16_t{0x0A}, uint8_t{0x01}));  // channel 1 unmasked first
}

TEST_F(SbTest, BusyDspIsResetAndTheByteSentAgain) {
    set_dsp_busy(DspBusy::until_reset);
    dsp_write(0x14);
    EXPECT_EQ(dsp_state().resets, 1u);
    // The reset is followed by speaker on (0xD1) and time constant 0x83, the one for 8000 in the
    // rate table, and then by the byte that was stuck.
    EXPECT_EQ(dsp_received(), std::vector<uint8_t>({0xD1, 0x40, 0x83, 0x14}));
}

TEST_F(SbTest, ResetInTheMiddleOfACommandSendsItAgainFromItsStart) {
    // The DSP stops taking bytes after the first bytes of a command; the reset
    // forgets them, so a data byte sent on its own would be read as a command.
    struct Case {
        std::vector<uint8_t> before;  // taken before the DSP stuck
        uint8_t stuck;
        uint8_t time_constant;  // afterwards
        bool transferring;
    };
    // First case: the resent 0x40 0xA6 replaces the 0x83 that the recovery has just set. Second:
    // 0x14 0x63 0x00 is a complete transfer command for 0x63 + 1 = 100 bytes, matching the DMA
    // setup, so it runs. Third: the high length byte is still to come, so nothing is transferring
    // yet.
    for (const Case& c : {Case{{0x40}, 0xA6, 0xA6, false}, Case{{0x14, 0x63}, 0x00, 0x83, true},
                          Case{{0x14}, 0x63, 0x83, false}, Case{{}, 0xD3, 0x83, false}}) {
        SCOPED_TRACE(int(c.stuck));
        fresh_machine({0x220, 5, 1});
        ASSERT_EQ(dma_setup(0x20000, 100, 1, 1), 1);
        for (uint8_t b : c.before) dsp_write(b);
        set_dsp_busy(DspBusy::until_reset);
        dsp_write(c.stuck);
        EXPECT_EQ(dsp_state().resets, 1u);
        std::vector<uint8_t> expected = c.before;
        expected.insert(expected.end(), {0xD1, 0x40, 0x83});
        expected.insert(expected.end(), c.before.begin(), c.before.end());
        expected.push_back(c.stuck);
        EXPECT_EQ(dsp_received(), expected);
        EXPECT_EQ(dsp_state().time_constant, c.time_constant);
        EXPECT_EQ(dsp_state().transferring, c.transferring);
        // The next command starts afresh.
        if (!c.before.empty() && c.before[0] == 0x14 && c.before.size() == 1) dsp_write(0x00);
        // No command is half sent by now, the 0x14 case having just received its last byte.
        // Recovery must therefore resend 0xD1 alone; an old command byte kept too long would show
        // up among the last four.
        set_dsp_busy(DspBusy::until_reset);
        dsp_write(0xD1);
        const std::vector<uint8_t> got = dsp_received();
        EXPECT_EQ(std::vector<uint8_t>(got.end() - 4, got.end()), std::vector<uint8_t>({0xD1, 0x40, 0x83, 0xD1}));
    }
}

TEST_F(SbTest, DeadDspIsGivenUpAfterOneReset) {
    ASSERT_EQ(sb_start(), 1);
    const std::vector<uint8_t> sound(500, 0x90);
    ASSERT_EQ(sb_play(sound.data(), 500), 1);
    ASSERT_EQ(sb_is_playing(), 1);
    const uint32_t resets = dsp_state().resets;
    set_dsp_busy(DspBusy::always);
    dsp_write(0xD1);
    EXPECT_EQ(dsp_state().resets, resets + 1);  // no recovery of the recovery
    EXPECT_EQ(sb_is_playing(), 0);
    // Even a rate change, two bytes, ends: each byte gives up on its own.
    sb_set_rate(11025);
    // One reset for the earlier byte, and one each for 0x40 and the time constant.
    EXPECT_EQ(dsp_state().resets, resets + 3);
    // A sound started on the dead DSP is not taken for playing.
    ASSERT_EQ(sb_play(sound.data(), 500), 1);
    EXPECT_EQ(sb_is_playing(), 0);
}

TEST_F(SbTest, TransferCommandSentAgainAfterAResetPlaysOn) {
    ASSERT_EQ(sb_start(), 1);
    zl::platform::audio_sink_clear();
    const std::vector<uint8_t> sound(500, 0x90);
    set_dsp_busy(DspBusy::until_reset);  // stuck on the 0x14 of the transfer
    ASSERT_EQ(sb_play(sound.data(), 500), 1);
    // One reset from sb_start and one from the recovery.
    EXPECT_EQ(dsp_state().resets, 2u);
    EXPECT_TRUE(dsp_state().transferring);
    EXPECT_EQ(sb_is_playing(), 1);
    // At 8000 samples a second each lasts 125,000 ns, so this covers the 500 samples and one to
    // spare.
    advance_clock_by(501 * 125000);
    EXPECT_EQ(sb_is_playing(), 0);
    EXPECT_EQ(zl::platform::audio_sink_samples(), sound);
}

}  // namespace
