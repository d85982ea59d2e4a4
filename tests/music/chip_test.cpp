// The FM chip as programs meet it: the detection routine of the time, its
// timers and status, the write timing it needs, its sound (one note's
// pitch) and the sink's files with and without it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/fm/fm.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using namespace zl::platform;

// The tests drive one machine through free functions, so each starts from a reset machine with the
// chip installed. Several tests call reset_machine() again inside a loop, and expect the chip
// still to be there afterwards.
class ChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        zl_fm_register();
        reset_machine();
        install_fm_chip();
    }
    // Puts the chip back after a test that called remove_fm_chip(), so the removal does not
    // outlast that test.
    void TearDown() override { install_fm_chip(); }
};

// A register write as the AdLib programming guide has it: the index, six
// status reads, the data, thirty-five status reads.
void adlib_write(uint16_t base, uint8_t reg, uint8_t value) {
    // The two waits differ because the chip needs longer to take data than an index. At 1 us a
    // read on the virtual clock they come to 6 us and 35 us, so one call moves the time on by
    // about 41 us. The timer and log tests count on that.
    port_out8(base, reg);
    for (int i = 0; i < 6; ++i) port_in8(base);
    port_out8(static_cast<uint16_t>(base + 1), value);
    for (int i = 0; i < 35; ++i) port_in8(base);
}

// The detection routine as DOS programs wrote it.
bool adlib_detect(uint16_t base) {
    adlib_write(base, 0x04, 0x60);
    adlib_write(base, 0x04, 0x80);
    // Both timers are masked and their flags cleared by now, so a present chip shows no flag here.
    // An absent one reads FF and fails on this value already.
    const uint8_t first = port_in8(base);
    // A preset of FF leaves timer 1 a single step of 80 us before it overflows. The next write
    // starts it with timer 2 masked.
    adlib_write(base, 0x02, 0xFF);
    adlib_write(base, 0x04, 0x21);
    for (int i = 0; i < 200; ++i) port_in8(base);  // at least 80 us
    const uint8_t second = port_in8(base);
    adlib_write(base, 0x04, 0x60);
    adlib_write(base, 0x04, 0x80);
    // Only the top three bits are flags: 80 for any overflow, 40 for timer 1, 20 for timer 2. C0
    // therefore means that timer 1 ran out and timer 2 did not.
    return (first & 0xE0) == 0x00 && (second & 0xE0) == 0xC0;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ChipTest, DetectionFindsTheChipAtEachOfItsBases) {
    for (const uint16_t base : {0x388, 0x220, 0x228}) {
        SCOPED_TRACE(base);
        reset_machine();
        EXPECT_TRUE(adlib_detect(base));
        EXPECT_EQ(opl_state().early_writes, 0u);
        EXPECT_FALSE(opl_state().sounding);  // the timers make no sound
    }
}

TEST_F(ChipTest, DetectionAndTheWriteTimingHoldOnTheRealClockToo) {
    // There the chip counts each status read as its microsecond.
    use_real_clock();
    const bool found = adlib_detect(0x388);
    // The state is copied and the virtual clock restored before any expectation runs, so a failure
    // cannot leave later tests on the real clock. The six writes are those of adlib_detect(); an
    // index and its data count as one.
    const OplState s = opl_state();
    use_virtual_clock();
    EXPECT_TRUE(found);
    EXPECT_EQ(s.early_writes, 0u);
    EXPECT_EQ(s.writes, 6u);
}

TEST_F(ChipTest, SwitchedOffTheStatusReadsFFAndDetectionSaysNoCard) {
    remove_fm_chip();
    EXPECT_EQ(port_in8(0x388), 0xFF);
    EXPECT_EQ(port_in8(0x220), 0xFF);  // the card's copy goes with it
    EXPECT_FALSE(adlib_detect(0x388));
    EXPECT_FALSE(opl_state().present);
    // The card itself still answers its reset.
    port_out8(0x226, 1);
    port_out8(0x226, 0);
    advance_clock_by(100'000);
    EXPECT_EQ(port_in8(0x22A), 0xAA);
}

TEST_F(ChipTest, TimersOverflowAfterTheirStepsAndOnlyWhenUnmasked) {
    struct Case {
        const char* what;
        uint8_t preset_reg, preset, control;
        uint64_t step_ns;
        uint8_t status;
    };
    // A timer counts up from its preset and overflows past FF, so it takes 256 - preset steps: F6
    // is 246, which gives 10 steps of 80 us, or 800 us. Timer 2 steps every 320 us. In the control
    // byte 01 and 02 start timers 1 and 2, while 40 and 20 mask them; 61 thus runs timer 1 without
    // letting it raise a flag.
    const Case cases[] = {
        {"timer 1, one step", 0x02, 0xFF, 0x21, 80'000, 0xC0},
        {"timer 1, ten steps", 0x02, 0xF6, 0x21, 800'000, 0xC0},
        {"timer 2, one step", 0x03, 0xFF, 0x42, 320'000, 0xA0},
        {"timer 1 masked", 0x02, 0xFF, 0x61, 80'000, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        adlib_write(0x388, 0x04, 0x80);
        adlib_write(0x388, c.preset_reg, c.preset);
        adlib_write(0x388, 0x04, c.control);
        // The timer starts at the data write, but adlib_write() returns only after 35 more reads
        // of 1 us each.
        const uint64_t started = now_ns() - 35'000;  // the control write's time
        advance_clock_to(started + c.step_ns - 3'000);
        EXPECT_EQ(port_in8(0x388) & 0xE0, 0x00) << "before the overflow";
        advance_clock_to(started + c.step_ns + 1'000);
        EXPECT_EQ(port_in8(0x388) & 0xE0, c.status);
        // Clearing must be seen before the timer can overflow again. The read below comes about 43
        // us after the overflow, within even the shortest step of 80 us.
        adlib_write(0x388, 0x04, 0x80);
        EXPECT_EQ(port_in8(0x388) & 0xE0, 0x00) << "flags cleared";
    }
}

TEST_F(ChipTest, WritesSoonerThanTheChipTakesThemAreCounted) {
    struct Case {
        const char* what;
        int after_index, after_data;
        uint64_t early;
    };
    // Four writes make four waits after an index but only three between a data byte and the next
    // index, as nothing follows the last one. A short index wait thus counts 4, a short data wait
    // 3, and both together 7.
    const Case cases[] = {
        {"the customary 6 and 35 reads", 6, 35, 0},
        {"3 reads after the index", 3, 35, 4},
        {"20 reads after the data", 6, 20, 3},
        {"no reads at all", 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        for (int i = 0; i < 4; ++i) {
            port_out8(0x388, static_cast<uint8_t>(0x20 + i));
            for (int r = 0; r < c.after_index; ++r) port_in8(0x388);
            port_out8(0x389, 0x01);
            for (int r = 0; r < c.after_data; ++r) port_in8(0x388);
        }
        EXPECT_EQ(opl_state().early_writes, c.early);
        EXPECT_EQ(opl_state().writes, 4u);
        // An early write is counted but not dropped: the last register still holds its value, even
        // with no reads at all.
        EXPECT_EQ(opl_register(0x23), 0x01);
    }
}

TEST_F(ChipTest, StatusReadsTakeAnIsaCycle) {
    const uint64_t before = now_ns();
    for (int i = 0; i < 10; ++i) port_in8(0x388);
    EXPECT_EQ(now_ns() - before, 10'000u);
}

// The samples of a 16-bit mono WAV file.
std::vector<int16_t> wav_s16(const std::vector<uint8_t>& wav, uint32_t* rate) {
    // EXPECT, as gtest's ASSERT macros need a function returning void. For a short file the rate
    // stays as the caller set it, so the caller's own check of the rate fails too.
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return {};
    EXPECT_EQ(wav[34] | wav[35] << 8, 16) << "16-bit";
    *rate = static_cast<uint32_t>(wav[24] | wav[25] << 8 | wav[26] << 16 | wav[27] << 24);
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) out.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    return out;
}

// The strongest frequency, from an FFT of the samples (zero-padded to a power
// of two), refined between bins by the peak's parabola.
double peak_frequency(std::vector<int16_t> samples, uint32_t rate) {
    size_t n = 1;
    while (n < samples.size()) n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A Hann window fades both ends to zero, so that cutting the note off mid-cycle does not
        // smear its peak over distant bins.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(samples.size()));
        a[i] = samples[i] * w;
    }
    // Reorders the samples by bit-reversed index, as the in-place passes below need. j is i with
    // its bits reversed: for n = 8, i = 1, 2, 3 give j = 4, 2, 6. The test i < j swaps each pair
    // once instead of swapping it back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    // Bin 0 is the constant offset, and the upper half mirrors the lower for real input. Staying
    // between the two also keeps both neighbours of the peak inside the array.
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    const double l = std::abs(a[best - 1]), m = std::abs(a[best]), r = std::abs(a[best + 1]);
    // The vertex of the parabola through three bins, as a fraction of a bin. With l = 6, m = 10, r
    // = 8 it is 0.5 * -2 / -6, about 0.17 towards the larger neighbour. Pure silence gives 0/0,
    // and the NaN fails the caller's EXPECT_NEAR.
    const double shift = 0.5 * (l - r) / (l - 2 * m + r);
    return (static_cast<double>(best) + shift) * rate / static_cast<double>(n);
}

TEST_F(ChipTest, OneNotePlaysAtItsFNumberAndBlock) {
    struct Case {
        uint16_t fnum;
        uint8_t block;
    };
    const Case cases[] = {{0x244, 4}, {0x1C9, 5}, {0x300, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fnum);
        reset_machine();
        audio_sink_clear();
        // Channel 0: the carrier a sustained sine at full level, the
        // modulator silent.
        adlib_write(0x388, 0x01, 0x20);
        adlib_write(0x388, 0x20, 0x21);
        adlib_write(0x388, 0x23, 0x21);
        adlib_write(0x388, 0x40, 0x3F);
        adlib_write(0x388, 0x43, 0x00);
        adlib_write(0x388, 0x60, 0xF0);
        adlib_write(0x388, 0x63, 0xF0);
        adlib_write(0x388, 0x80, 0x0F);
        adlib_write(0x388, 0x83, 0x0F);
        adlib_write(0x388, 0xE3, 0x00);
        adlib_write(0x388, 0xC0, 0x01);
        adlib_write(0x388, 0xA0, static_cast<uint8_t>(c.fnum & 0xFF));
        // This write goes last because bit 20 starts the note, with everything else already set.
        // It also carries the block and the top two bits of the F-number: 0x244 in block 4 gives
        // 0x32 here and 0x44 in A0.
        adlib_write(0x388, 0xB0, static_cast<uint8_t>(0x20 | c.block << 2 | c.fnum >> 8));
        advance_clock_by(2'000'000'000);
        const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_opl_note.wav";
        ASSERT_TRUE(audio_sink_write_wav(path));
        uint32_t rate = 0;
        const std::vector<int16_t> samples = wav_s16(file_bytes(path), &rate);
        ASSERT_EQ(rate, 49716u) << "the chip's own rate";
        ASSERT_GT(samples.size(), 80000u);
        const std::vector<int16_t> tail(samples.begin() + 4410, samples.end());  // past the attack
        // F-number 0x244 is 580, so block 4 gives 580 * 49716 / 2^16, about 440 Hz. The tolerance
        // of 0.5 % is far less than a semitone, which is about 6 %.
        const double expected = c.fnum * 49716.0 / std::pow(2.0, 20 - c.block);
        const double found = peak_frequency(tail, rate);
        EXPECT_NEAR(found, expected, expected * 0.005) << "expected " << expected << " Hz";
        std::printf("F-number 0x%03X block %u: %.2f Hz expected, %.2f Hz found (%+.3f %%)\n", c.fnum, c.block, expected,
                    found, 100.0 * (found - expected) / expected);
        std::remove(path.c_str());
    }
}

TEST_F(ChipTest, AProgramThatNeverSoundsTheChipKeepsItsEightBitWav) {
    // Detection only: the timers' registers start no output.
    ASSERT_TRUE(adlib_detect(0x388));
    advance_clock_by(10'000'000);
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_opl_none.wav";
    ASSERT_TRUE(audio_sink_write_wav(path));
    const std::vector<uint8_t> wav = file_bytes(path);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav[34], 8) << "8-bit, as without the chip";
    EXPECT_TRUE(audio_sink_fm().empty());
    std::remove(path.c_str());
}

TEST_F(ChipTest, TheLogIsADroFileOfEveryWriteWithItsTime) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_opl_log.dro";
    ASSERT_TRUE(opl_log_start(path));
    adlib_write(0x388, 0x20, 0x01);
    advance_clock_by(5'000'000);
    adlib_write(0x388, 0x04, 0x60);  // escaped: a register below 5
    adlib_write(0x38A, 0x05, 0x01);  // the second bank
    ASSERT_TRUE(opl_log_stop());
    const std::vector<uint8_t> dro = file_bytes(path);
    const std::vector<uint8_t> head = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0, 0, 1, 0};
    ASSERT_GE(dro.size(), 24u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), dro.begin()));
    const std::vector<uint8_t> body(dro.begin() + 24, dro.end());
    // In order: 20 01 is the first write; 00 04 a delay, stored as milliseconds less one, so 5 ms;
    // 04 an escape, so that the following 04 60 is read as a register write and not as a command;
    // 03 the switch to the second bank; 05 01 the last write. The 41 us between the last two
    // writes is under a millisecond and leaves no delay entry.
    const std::vector<uint8_t> expected = {0x20, 0x01, 0x00, 0x04, 0x04, 0x04, 0x60, 0x03, 0x05, 0x01};
    EXPECT_EQ(body, expected);
    EXPECT_EQ(dro[16] | dro[17] << 8, static_cast<int>(expected.size()));
    EXPECT_EQ(dro[20], 1) << "OPL3";
    EXPECT_FALSE(opl_log_start("/nonexistent/dir/x.dro"));
    std::remove(path.c_str());
}

}  // namespace
