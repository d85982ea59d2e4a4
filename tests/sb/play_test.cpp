// Playback: transfers split at 64 KB pages, mixing into a playing sound, the
// interrupt handler, start and stop, and sound bank entries at their rates.
#include <cstring>

#include "fixture.h"
#include "media/sb/snd_play.h"

using namespace zl::platform;
using namespace zl::sbtest;

namespace {

constexpr uint64_t period_8000 = 125000;  // ns per sample at time constant 0x83

class SbPlay : public SbTest {
protected:
    void SetUp() override {
        SbTest::SetUp();
        ASSERT_EQ(sb_start(), 1);
        audio_sink_clear();
        start_trace();
    }

    // Places the next far block at `address` behind a filler of 0x55 bytes.
    uint8_t* fill_heap_up_to(uint32_t address) {
        const uint32_t size = address - far_heap_next_address(1);
        filler_ = static_cast<uint8_t*>(far_malloc(size));
        filler_size_ = size;
        std::memset(filler_, 0x55, size);
        EXPECT_EQ(far_heap_next_address(1000), address);
        return filler_;
    }
    bool filler_intact() const {
        for (uint32_t i = 0; i < filler_size_; ++i)
            if (filler_[i] != 0x55) return false;
        return true;
    }
    // Time at which the transfer that the DSP's last length byte started ends.
    static uint64_t transfer_end(uint32_t bytes) { return last_write_time(0x22C) + bytes * period_8000; }

    // What dma_remaining would say, without the reads' time.
    static uint16_t unfetched() { return static_cast<uint16_t>(dma_channel_state(1).current_count + 1); }

    uint8_t* filler_ = nullptr;
    uint32_t filler_size_ = 0;
};

TEST_F(SbPlay, BlockAcrossAPageIsPlayedInTwoParts) {
    fill_heap_up_to(0x30000 - 256);
    const std::vector<uint8_t> sound = pattern(1000, 1);
    start_trace();
    ASSERT_EQ(sb_play(sound.data(), 1000), 1);
    const Writes first = {{0x0A, 0x05}, {0x83, 0x02}, {0x0C, 0x00}, {0x02, 0x00}, {0x02, 0xFF}, {0x03, 0xFF},
                          {0x03, 0x00}, {0x0B, 0x49}, {0x0A, 0x01}, {0x22C, 0x14}, {0x22C, 0xFF}, {0x22C, 0x00}};
    EXPECT_EQ(device_writes(), first);
    EXPECT_EQ(sb_is_playing(), 1);

    const uint64_t part1_end = transfer_end(256);
    advance_clock_to(part1_end - 1);
    EXPECT_EQ(unfetched(), 0);  // all fetched, the last one still sounding
    start_trace();
    advance_clock_to(part1_end);
    // The handler: its dma_remaining, halt, mask, the rest from 0x30000, the DSP, end of interrupt.
    const Writes second = {{0x0C, 0x00}, {0x22C, 0xD0}, {0x0A, 0x05}, {0x83, 0x03}, {0x0C, 0x00},
                           {0x02, 0x00}, {0x02, 0x00},  {0x03, 0xE7}, {0x03, 0x02}, {0x0B, 0x49},
                           {0x0A, 0x01}, {0x22C, 0x14}, {0x22C, 0xE7}, {0x22C, 0x02}, {0x20, 0x20}};
    EXPECT_EQ(device_writes(), second);
    EXPECT_EQ(sb_is_playing(), 1);

    advance_clock_to(transfer_end(744));
    EXPECT_EQ(sb_is_playing(), 0);
    EXPECT_EQ(audio_sink_samples(), sound);  // no gap, no repeat at the page
    EXPECT_EQ(pic_state().in_service, 0);
    EXPECT_EQ(dsp_state().interrupts, 2u);
}

TEST_F(SbPlay, BlockEndingAtThePageEndIsNotSplit) {
    fill_heap_up_to(0x30000 - 256);
    const std::vector<uint8_t> sound = pattern(256, 2);
    ASSERT_EQ(sb_play(sound.data(), 256), 1);
    EXPECT_EQ(dma_channel_state(1).base_count, 255);
    advance_clock_to(transfer_end(256));
    EXPECT_EQ(sb_is_playing(), 0);
    EXPECT_EQ(dsp_state().interrupts, 1u);
    EXPECT_EQ(audio_sink_samples(), sound);
    // The buffer stays until the next play or stop.
    EXPECT_EQ(far_heap_block_count(), 2u);
    sb_stop();
    EXPECT_EQ(far_heap_block_count(), 1u);
}

TEST_F(SbPlay, ShortSoundIsMixedIntoTheLongerRest) {
    const std::vector<uint8_t> a = pattern(400, 3), b = pattern(100, 4);
    ASSERT_EQ(sb_play(a.data(), 400), 1);
    const uint32_t a_address = dma_channel_state(1).base_address;
    advance_clock_to(transfer_end(100) - period_8000 / 2);  // 100 fetched, 300 remain
    ASSERT_EQ(unfetched(), 300);
    ASSERT_EQ(sb_play(b.data(), 100), 1);
    EXPECT_EQ(far_heap_block_count(), 1u);  // the new copy is gone, the old buffer plays on
    const DmaChannelState s = dma_channel_state(1);
    EXPECT_EQ(s.base_count, 299);
    EXPECT_EQ(s.base_address, static_cast<uint16_t>(a_address + 100));
    advance_clock_to(transfer_end(300));
    EXPECT_EQ(sb_is_playing(), 0);

    std::vector<uint8_t> expected(a.begin(), a.begin() + 100);
    for (int i = 0; i < 100; ++i) expected.push_back(mix_ref(a[100 + i], b[i]));
    expected.insert(expected.end(), a.begin() + 200, a.end());
    EXPECT_EQ(audio_sink_samples(), expected);
}

TEST_F(SbPlay, LongSoundTakesTheShorterRestIn) {
    const std::vector<uint8_t> a = pattern(400, 5), b = pattern(300, 6);
    ASSERT_EQ(sb_play(a.data(), 400), 1);
    advance_clock_to(transfer_end(300) - period_8000 / 2);  // 100 remain
    ASSERT_EQ(unfetched(), 100);
    ASSERT_EQ(sb_play(b.data(), 300), 1);
    EXPECT_EQ(far_heap_block_count(), 1u);  // the old buffer is gone, the copy plays
    EXPECT_EQ(dma_channel_state(1).base_count, 299);
    advance_clock_to(transfer_end(300));
    EXPECT_EQ(sb_is_playing(), 0);

    std::vector<uint8_t> expected(a.begin(), a.begin() + 300);
    for (int i = 0; i < 100; ++i) expected.push_back(mix_ref(a[300 + i], b[i]));
    expected.insert(expected.end(), b.begin() + 100, b.end());
    EXPECT_EQ(audio_sink_samples(), expected);
}

TEST_F(SbPlay, TheDriverUsesOnlyWhatTheStandInModels) {
    // The stand-in checks the driver only where it models what the driver does.
    const std::vector<uint8_t> sound = pattern(3000, 1);
    ASSERT_EQ(sb_play(sound.data(), 3000), 1);
    ASSERT_EQ(sb_play(sound.data(), 500), 1);  // mixed in
    advance_clock_to(now_ns() + 3001 * period_8000);
    EXPECT_EQ(sb_is_playing(), 0);
    sb_stop();
    EXPECT_EQ(dsp_state().unhandled, 0u);
    EXPECT_EQ(dma_channel_state(1).unhandled, 0u);
    EXPECT_EQ(pic_state().unhandled, 0u);
}

TEST_F(SbPlay, MixClampsEachSample) {
    const std::vector<uint8_t> a = {200, 20, 128, 128, 128, 0, 255, 1};
    const std::vector<uint8_t> b = {200, 30, 0, 77, 255, 0, 255, 128};
    const std::vector<uint8_t> mixed = {255, 0, 0, 77, 255, 0, 255, 1};
    std::vector<uint8_t> head(10, 128);
    head.insert(head.end(), a.begin(), a.end());
    ASSERT_EQ(sb_play(head.data(), static_cast<uint16_t>(head.size())), 1);
    advance_clock_to(transfer_end(10) - period_8000 / 2);
    ASSERT_EQ(sb_play(b.data(), static_cast<uint16_t>(b.size())), 1);
    advance_clock_to(transfer_end(8));
    const std::vector<uint8_t> out = audio_sink_samples();
    ASSERT_EQ(out.size(), 18u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 10, out.end()), mixed);
}

TEST_F(SbPlay, RefusedBlocksLeaveTheSoundPlaying) {
    const std::vector<uint8_t> a = pattern(300, 7);
    ASSERT_EQ(sb_play(a.data(), 300), 1);
    advance_clock_by(10 * period_8000);
    start_trace();
    EXPECT_EQ(sb_play(a.data(), 0), 0);
    EXPECT_EQ(sb_play(nullptr, 10), 0);
    EXPECT_TRUE(port_trace().empty());
    EXPECT_EQ(sb_is_playing(), 1);
    EXPECT_TRUE(dsp_state().transferring);
}

TEST_F(SbPlay, HaltStopsTheSoundAndReleasesOnlyWhenAsked) {
    const std::vector<uint8_t> a = pattern(300, 20);
    ASSERT_EQ(sb_play(a.data(), 300), 1);
    advance_clock_by(10 * period_8000);
    start_trace();
    sb_halt(0);
    EXPECT_EQ(device_writes(), (Writes{{0x22C, 0xD0}}));
    EXPECT_EQ(sb_is_playing(), 0);
    EXPECT_EQ(far_heap_block_count(), 1u);
    advance_clock_by(400 * period_8000);
    EXPECT_EQ(dsp_state().interrupts, 0u);
    EXPECT_LE(audio_sink_samples().size(), 11u);
    start_trace();
    sb_halt(1);  // nothing plays: only the buffer goes
    EXPECT_TRUE(device_writes().empty());
    EXPECT_EQ(far_heap_block_count(), 0u);
}

TEST_F(SbPlay, ChannelTheControllerRefusesLeavesTheDriverIdle) {
    const std::vector<uint8_t> a = pattern(300, 19);
    for (int16_t channel : {4, -1}) {
        sb_set_config(0x220, 5, channel);
        start_trace();
        EXPECT_EQ(sb_play(a.data(), 300), 1);
        EXPECT_EQ(sb_is_playing(), 0);
        EXPECT_TRUE(device_writes().empty());  // neither the controller nor the DSP
    }
    sb_set_config(0x220, 5, 1);
    ASSERT_EQ(sb_play(a.data(), 300), 1);
    EXPECT_EQ(sb_is_playing(), 1);
}

TEST_F(SbPlay, NoMemoryStopsTheSoundThatPlays) {
    const std::vector<uint8_t> a = pattern(300, 8);
    ASSERT_EQ(sb_play(a.data(), 300), 1);
    far_heap_fail_after(0);
    EXPECT_EQ(sb_play(a.data(), 300), 0);
    EXPECT_EQ(sb_is_playing(), 0);
    EXPECT_EQ(far_heap_block_count(), 0u);
    far_heap_fail_after(-1);

    // With room for one sound only, the second replaces the first.
    far_heap_reset(512);
    ASSERT_EQ(sb_play(a.data(), 300), 1);
    advance_clock_by(5 * period_8000);
    const std::vector<uint8_t> b = pattern(300, 9);
    ASSERT_EQ(sb_play(b.data(), 300), 1);
    EXPECT_EQ(far_heap_block_count(), 1u);
    advance_clock_by(400 * period_8000);
    const std::vector<uint8_t> out = audio_sink_samples();
    ASSERT_GE(out.size(), 300u);
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 300, out.end()), b);
}

TEST_F(SbPlay, StopRestoresTheVectorAndMasksTheLine) {
    struct Case {
        uint8_t irq;
        uint8_t mask_after;
    };
    for (const Case c : {Case{5, 0xB8}, Case{2, 0xB8 & ~0x04}, Case{7, 0xB8}}) {
        SCOPED_TRACE(int(c.irq));
        fresh_machine({0x220, c.irq, 1});
        const auto vector = static_cast<uint8_t>(c.irq + 8);
        ASSERT_EQ(sb_start(), 1);
        EXPECT_NE(dos_get_vector(vector), system_vector(vector));
        EXPECT_EQ(pic_state().mask & (1 << c.irq), 0);
        ASSERT_EQ(sb_start(), 1);  // a second start keeps the system's vector
        start_trace();
        sb_stop();
        EXPECT_EQ(dos_get_vector(vector), system_vector(vector));
        EXPECT_EQ(pic_state().mask, c.mask_after);
        bool mask_written = false;
        for (const auto& [port, value] : device_writes()) mask_written |= port == 0x21;
        EXPECT_EQ(mask_written, c.irq != 2);
    }
}

TEST_F(SbPlay, SecondStartEndsTheSoundItsResetCut) {
    const std::vector<uint8_t> a = pattern(300, 17), b = pattern(50, 18);
    ASSERT_EQ(sb_play(a.data(), 300), 1);
    advance_clock_by(10 * period_8000);
    ASSERT_EQ(sb_start(), 1);  // the reset ends the transfer: no interrupt will come
    EXPECT_FALSE(dsp_state().transferring);
    EXPECT_EQ(sb_is_playing(), 0);
    audio_sink_clear();
    ASSERT_EQ(sb_play(b.data(), 50), 1);  // played alone, not mixed into the dead rest
    advance_clock_to(transfer_end(50));
    EXPECT_EQ(sb_is_playing(), 0);
    EXPECT_EQ(audio_sink_samples(), b);
}

TEST_F(SbPlay, StartFailsWithoutTheDsp) {
    sb_stop();
    fresh_machine({0x220, 5, 1}, false);
    const uint8_t mask = pic_state().mask;
    EXPECT_EQ(sb_start(), 0);
    EXPECT_EQ(dos_get_vector(0x0D), system_vector(0x0D));
    EXPECT_EQ(pic_state().mask, mask);
    EXPECT_EQ(cpu_interrupts_enabled(), 1);
}

TEST_F(SbPlay, EntriesPlayAtTheirTimeConstant) {
    for (int tc = 0; tc < 256; ++tc) {
        SCOPED_TRACE(tc);
        const uint8_t entry[] = {2, 0, static_cast<uint8_t>(tc), 0x90, 0x70};
        clear_port_trace();
        trace_ports(true);
        ASSERT_EQ(snd_play(entry), 1);
        trace_ports(false);
        const Writes w = device_writes();
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[0], std::make_pair(uint16_t{0x22C}, uint8_t{0x40}));
        // Up to 240 the constant goes out as it is; above, the fastest rate.
        EXPECT_EQ(w[1].second, tc <= 240 ? tc : 241);
        sb_halt(1);
    }
    // The sink hears an entry at its own rate: 90 us a sample for 0xA6.
    audio_sink_clear();
    const uint8_t entry[] = {3, 0, 0xA6, 1, 2, 3};
    ASSERT_EQ(snd_play(entry), 1);
    advance_clock_by(1000000);
    ASSERT_EQ(audio_sink_runs().size(), 1u);
    EXPECT_EQ(audio_sink_runs()[0].period_ns, 90000u);
    EXPECT_EQ(audio_sink_runs()[0].samples, std::vector<uint8_t>({1, 2, 3}));
}

// ---- Interrupts and the handler ------------------------------------------------

TEST_F(SbPlay, RateCommandIsNotSplitByTheHandler) {
    fill_heap_up_to(0x30000 - 256);
    const std::vector<uint8_t> sound = pattern(1000, 10);
    ASSERT_EQ(sb_play(sound.data(), 1000), 1);
    // The first transfer ends while the rate's data byte waits for the write status.
    advance_clock_to(transfer_end(256) - 1500);
    const size_t before = dsp_received().size();
    sb_set_rate(8000);
    const std::vector<uint8_t> all = dsp_received();
    const std::vector<uint8_t> got(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(got, std::vector<uint8_t>({0x40, 0x83, 0xD0, 0x14, 0xE7, 0x02}));
}

TEST_F(SbPlay, StaleInterruptDoesNotBlockTheLine) {
    const std::vector<uint8_t> a = pattern(100, 11), b = pattern(200, 12);
    ASSERT_EQ(sb_play(a.data(), 100), 1);
    // The first sound ends while the caller has interrupts off, and the next
    // one is started before they are on again.
    cpu_disable_interrupts();
    advance_clock_to(transfer_end(100) + 1);
    ASSERT_TRUE(dsp_state().irq_raised);
    ASSERT_EQ(sb_play(b.data(), 200), 1);
    EXPECT_EQ(cpu_interrupts_enabled(), 0);  // sb_play keeps the caller's flag
    cpu_enable_interrupts();
    EXPECT_EQ(pic_state().in_service, 0);
    advance_clock_to(transfer_end(200));
    EXPECT_EQ(sb_is_playing(), 0);
    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(audio_sink_samples(), expected);
}

TEST_F(SbPlay, PositionIsReadWhileTheHandlerWaits) {
    fill_heap_up_to(0x30000 - 256);
    const std::vector<uint8_t> a = pattern(1000, 13), b = pattern(100, 14);
    ASSERT_EQ(sb_play(a.data(), 1000), 1);
    // The first transfer ends between the two reads of the count register.
    advance_clock_to(transfer_end(256) - 1500);
    ASSERT_EQ(sb_play(b.data(), 100), 1);
    EXPECT_TRUE(filler_intact());
    EXPECT_EQ(dma_channel_state(1).page, 0x03);
    EXPECT_EQ(dma_channel_state(1).base_address, 0x0000);
    EXPECT_EQ(dma_channel_state(1).base_count, 743);
    advance_clock_by(800 * period_8000);
    EXPECT_EQ(sb_is_playing(), 0);
    // The second transfer's first byte went out once unmixed before the restart fetched it again.
    std::vector<uint8_t> expected(a.begin(), a.begin() + 257);
    for (int i = 0; i < 100; ++i) expected.push_back(mix_ref(a[256 + i], b[i]));
    expected.insert(expected.end(), a.begin() + 356, a.end());
    EXPECT_EQ(audio_sink_samples(), expected);
}

TEST_F(SbPlay, OldBufferIsFreedOnlyAfterTheHalt) {
    const std::vector<uint8_t> a = pattern(400, 15), b = pattern(300, 16);
    ASSERT_EQ(sb_play(a.data(), 400), 1);
    advance_clock_to(transfer_end(300) - period_8000 / 2);
    // The halt waits 2 ms for the DSP, which keeps fetching meanwhile.
    set_dsp_busy(DspBusy::for_reads, 2000);
    dma_clear_stray_accesses();
    ASSERT_EQ(sb_play(b.data(), 300), 1);
    EXPECT_EQ(dma_stray_accesses(), 0u);
    EXPECT_EQ(far_heap_block_count(), 1u);
}

}  // namespace
