// The stand-in PC's timer, speaker, keyboard controller, BIOS keyboard and
// mouse as programs see them through the ports and services, on the
// virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/test_support.h"

using namespace zl::platform;

namespace {

constexpr double tick_ns = 1e9 / timer_input_hz;

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        times.clear();
        bytes.clear();
    }
    void TearDown() override {
        reset_interrupt_vectors();
        pc_reset();
    }
    static void program_timer(uint8_t control, uint32_t divisor, uint16_t port = 0x40) {
        port_out8(0x43, control);
        port_out8(port, static_cast<uint8_t>(divisor));
        port_out8(port, static_cast<uint8_t>(divisor >> 8));
    }
    static std::vector<uint64_t> times;
    static std::vector<uint8_t> bytes;
    static void timer_handler() {
        times.push_back(now_ns());
        port_out8(0x20, 0x20);
    }
    // A game's keyboard handler: the byte, the acknowledge on port 0x61, the
    // end of interrupt.
    static void keyboard_handler() {
        bytes.push_back(port_in8(0x60));
        times.push_back(now_ns());
        const uint8_t b = port_in8(0x61);
        port_out8(0x61, b | 0x80);
        port_out8(0x61, b);
        port_out8(0x20, 0x20);
    }
};
std::vector<uint64_t> DevicesTest::times;
std::vector<uint8_t> DevicesTest::bytes;

// ---- Timer -----------------------------------------------------------------------

TEST_F(DevicesTest, ChannelZeroRaisesIrqZeroAtTheProgrammedRate) {
    struct Case {
        uint8_t control;  // 0: as the BIOS left it
        uint32_t divisor;
        double hz;
    };
    for (const Case& c : {Case{0, 65536, 18.2065}, Case{0x34, 17045, 70.0019}, Case{0x36, 17045, 70.0019},
                          Case{0x36, 8522, 140.0119}}) {
        SCOPED_TRACE(std::to_string(c.control) + " " + std::to_string(c.divisor));
        reset_machine();
        times.clear();
        dos_set_vector(0x08, timer_handler);
        if (c.control) program_timer(c.control, c.divisor);
        const uint64_t start = now_ns();
        advance_clock_by(10'000'000'000);
        // Within one interrupt of the rate over 10 s, every period within a tick.
        EXPECT_NEAR(static_cast<double>(times.size()), 10 * c.hz, 1.0);
        const double period = c.divisor * tick_ns;
        ASSERT_FALSE(times.empty());
        EXPECT_NEAR(static_cast<double>(times[0] - start), period, tick_ns + 1);
        for (size_t i = 1; i < times.size(); ++i)
            ASSERT_NEAR(static_cast<double>(times[i] - times[i - 1]), period, tick_ns + 1) << i;
        EXPECT_EQ(timer_interrupts(), times.size());
        EXPECT_EQ(timer_channel_state(0).divisor, c.divisor);
    }
}

TEST_F(DevicesTest, NewCountWithoutControlWordTakesEffectAtTheNextReload) {
    dos_set_vector(0x08, timer_handler);
    program_timer(0x36, 11932);  // 100 Hz
    advance_clock_by(25'000'000);  // two periods and a half
    port_out8(0x40, static_cast<uint8_t>(5966));  // 200 Hz from the third period's end
    port_out8(0x40, static_cast<uint8_t>(5966 >> 8));
    advance_clock_by(50'000'000);
    ASSERT_GE(times.size(), 5u);
    EXPECT_NEAR(static_cast<double>(times[2] - times[1]), 11932 * tick_ns, tick_ns + 1);
    EXPECT_NEAR(static_cast<double>(times[3] - times[2]), 5966 * tick_ns, tick_ns + 1);
    EXPECT_NEAR(static_cast<double>(times[4] - times[3]), 5966 * tick_ns, tick_ns + 1);
}

TEST_F(DevicesTest, LatchAndReadBackHoldTheCount) {
    program_timer(0x34, 1000);  // mode 2
    const uint64_t loaded = timer_tick_at(now_ns());
    advance_clock_to(timer_tick_time(loaded + 300));
    port_out8(0x43, 0x00);  // latch channel 0
    advance_clock_by(100'000);  // the latch holds while time goes on
    EXPECT_EQ(port_in8(0x40), 700 & 0xFF);
    EXPECT_EQ(port_in8(0x40), 700 >> 8);

    program_timer(0xB6, 1000, 0x42);  // channel 2, mode 3, counting once its gate opens
    port_out8(0x61, 0x01);
    const uint64_t gate = timer_tick_at(now_ns());
    advance_clock_to(timer_tick_time(gate + 600));
    // Read-back: status and count of channels 0 and 2 at once.
    port_out8(0x43, 0xC0 | 0x02 | 0x08);
    const uint64_t t = timer_tick_at(now_ns());
    const uint8_t status0 = port_in8(0x40);
    const int count0 = port_in8(0x40) | port_in8(0x40) << 8;
    const uint8_t status2 = port_in8(0x42);
    const int count2 = port_in8(0x42) | port_in8(0x42) << 8;
    EXPECT_EQ(status0, 0x80 | 0x30 | 0x04);  // output high, low then high byte, mode 2
    EXPECT_EQ(count0, static_cast<int>(1000 - (t - loaded) % 1000));
    EXPECT_EQ(status2 & 0x7F, 0x30 | 0x06);  // mode 3; its output is low in the second half
    EXPECT_EQ(status2 & 0x80, 0);
    EXPECT_EQ(count2, static_cast<int>(1000 - 2 * ((t - gate) % 1000 - 500)));  // by twos, second half
    // Unlatched reads follow the counter.
    const int a = port_in8(0x40) | port_in8(0x40) << 8;
    const int b = port_in8(0x40) | port_in8(0x40) << 8;
    EXPECT_NE(a, b);
    EXPECT_EQ(timer_unhandled(), 0u);
    port_out8(0x43, 0x3B);  // BCD
    EXPECT_EQ(timer_unhandled(), 1u);
}

// A control word leaves OUT low for mode 0 (until the count loaded after it
// runs out) and high for modes 2 and 3; the read-back status shows it in bit 7
// beside the null count (bit 6), the access (5-4) and the mode (3-1).
TEST_F(DevicesTest, ControlWordSetsTheOutputAsTheModeSays) {
    struct Case {
        const char* what;
        uint8_t control;
        int count;        // -1: none written
        uint32_t after;   // ticks waited after it
        uint8_t status;
        int interrupts;   // of channel 0
    };
    const Case cases[] = {
        {"mode 0, no count", 0x30, -1, 100, 0x70, 0},
        {"mode 0, counting", 0x30, 1000, 500, 0x30, 0},
        {"mode 0, run out", 0x30, 1000, 1001, 0xB0, 1},
        {"mode 2, no count", 0x34, -1, 100, 0xF4, 0},
        {"mode 3, no count", 0x36, -1, 100, 0xF6, 0},
        {"mode 0, low byte only", 0x10, -1, 100, 0x50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        times.clear();
        dos_set_vector(0x08, timer_handler);
        advance_clock_by(1'000'000);  // away from the BIOS's first period's edges
        port_out8(0x43, c.control);
        if (c.count >= 0) {
            port_out8(0x40, static_cast<uint8_t>(c.count));
            if ((c.control & 0x30) == 0x30) port_out8(0x40, static_cast<uint8_t>(c.count >> 8));
        }
        advance_clock_to(timer_tick_time(timer_tick_at(now_ns()) + c.after));
        port_out8(0x43, 0xE2);  // read back channel 0's status only
        EXPECT_EQ(port_in8(0x40), c.status);
        EXPECT_EQ(timer_channel_state(0).output, (c.status & 0x80) != 0);
        EXPECT_EQ(static_cast<int>(times.size()), c.interrupts);
    }
    // Channel 2 in mode 0 shows its low output on port 0x61 bit 5.
    reset_machine();
    EXPECT_EQ(port_in8(0x61) & 0x20, 0x20);
    port_out8(0x43, 0xB0);
    EXPECT_EQ(port_in8(0x61) & 0x20, 0x00);
}

TEST_F(DevicesTest, HaltWaitsForTheNextInterrupt) {
    dos_set_vector(0x08, timer_handler);
    program_timer(0x36, 17045);
    cpu_halt();
    cpu_halt();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(now_ns(), times[1]);
    EXPECT_NEAR(static_cast<double>(times[1]), 2 * 17045 * tick_ns, tick_ns + 1);
}

// ---- Speaker ---------------------------------------------------------------------

TEST_F(DevicesTest, SpeakerFollowsChannelTwoWhileGatedAndEnabled) {
    program_timer(0xB6, 1193, 0x42);  // 1,000.15 Hz
    // Gate closed: the output stays high, as port 0x61 bit 5 shows.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(port_in8(0x61) & 0x20, 0x20);
    port_out8(0x61, 0x03);
    const uint64_t on = now_ns();
    // Polling bit 5 (one refresh edge, 15 us, a read): rising edges 1 ms apart.
    std::vector<uint64_t> rises;
    bool last = true;
    while (now_ns() < on + 20'000'000) {
        const bool high = (port_in8(0x61) & 0x20) != 0;
        if (high && !last) rises.push_back(now_ns());
        last = high;
    }
    ASSERT_GE(rises.size(), 19u);
    for (size_t i = 1; i < rises.size(); ++i)
        EXPECT_NEAR(static_cast<double>(rises[i] - rises[i - 1]), 1193 * tick_ns, 16000.0) << i;
    port_out8(0x61, 0x01);  // counting, but not reaching the speaker
    advance_clock_by(10'000'000);
    port_out8(0x61, 0x03);
    advance_clock_by(10'000'000);
    port_out8(0x61, 0x00);
    advance_clock_by(5'000'000);

    // The WAV holds the square wave, +-40 around the middle, then silence.
    zl::test::TempDir dir;
    const std::string path = (dir / "beep.wav").string();
    ASSERT_TRUE(audio_sink_write_wav(path));
    const zl::test::Bytes file = zl::test::read_file(path);
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    ASSERT_EQ(u32(24), 44100u);
    const std::vector<uint8_t> wav(file.begin() + 44, file.begin() + 44 + u32(40));
    // 20 ms on, 10 ms off, 10 ms on: 40 ms (the silence after is not kept).
    EXPECT_NEAR(static_cast<double>(wav.size()), 0.040 * 44100, 2);
    const auto cycles = [&](size_t from, size_t to) {
        int n = 0;
        for (size_t i = from + 1; i < to; ++i) n += wav[i - 1] < 128 && wav[i] > 128;
        return n;
    };
    for (size_t i = 0; i < wav.size(); ++i) {
        const bool silent = i >= 882 + 2 && i < 1323 - 2;
        if (silent) {
            ASSERT_EQ(wav[i], 128) << i;
        } else if (i < 880 || i > 1325) {
            ASSERT_TRUE(wav[i] == 88 || wav[i] == 168) << i;
        }
    }
    EXPECT_NEAR(cycles(0, 882), 20, 1);
    EXPECT_NEAR(cycles(1323, wav.size()), 10, 1);
    EXPECT_EQ(speaker_level_at(on + 100), 1);
    EXPECT_EQ(speaker_level_at(on + 700'000), -1);
    EXPECT_EQ(speaker_level_at(now_ns()), 0);
}

// ---- Keyboard controller ---------------------------------------------------------

TEST_F(DevicesTest, ScanCodesOfHeldAndReleasedKeys) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, std::pair<uint16_t, bool>>> events;  // ms, key, down
        Bytes expected;
    };
    const uint16_t a = 0x1E, space = 0x39, left = 0xE04B, up = 0xE048;
    const std::vector<Case> cases = {
        {"typed", {{0, {a, true}}, {80, {a, false}}}, {0x1E, 0x9E}},
        {"extended", {{0, {up, true}}, {80, {up, false}}}, {0xE0, 0x48, 0xE0, 0xC8}},
        // Held for a second: the make code again after 500 ms, then every 91.7 ms.
        {"held", {{0, {a, true}}, {1000, {a, false}}}, {0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x9E}},
        // Two held: only the last one pressed repeats; releasing the other keeps it going.
        {"two held",
         {{0, {left, true}}, {100, {space, true}}, {550, {left, false}}, {700, {space, false}}},
         {0xE0, 0x4B, 0x39, 0xE0, 0xCB, 0x39, 0x39, 0xB9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        bytes.clear();
        times.clear();
        dos_set_vector(0x09, keyboard_handler);
        for (const auto& [ms, key] : c.events) schedule_key(ms * 1'000'000, key.first, key.second);
        advance_clock_by(2'000'000'000);
        EXPECT_EQ(bytes, c.expected);
        // One byte a millisecond at most on the keyboard's line.
        for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], keyboard_byte_ns);
        EXPECT_FALSE(keyboard_state().output_full);
    }
}

// The acknowledge on port 0x61 clears a byte the program did not read; the
// byte that came after the handler read the one before (its handler ran
// longer than a byte takes) waits for the next interrupt instead.
std::vector<uint8_t> acked;
int handler_calls;
uint64_t handler_ns;  // machine time a handler takes between its read and its acknowledge
bool handler_reads;   // or acknowledges without reading, as a handler that drops a key
void slow_keyboard_handler() {
    ++handler_calls;
    if (handler_reads) acked.push_back(port_in8(0x60));
    advance_clock_by(handler_ns);
    const uint8_t b = port_in8(0x61);
    port_out8(0x61, b | 0x80);
    port_out8(0x61, b);
    port_out8(0x20, 0x20);
}

TEST_F(DevicesTest, TheAcknowledgeClearsOnlyAByteNotRead) {
    struct Case {
        uint64_t ns;
        bool reads;
        std::vector<uint8_t> seen;
    };
    const uint64_t byte = keyboard_byte_ns;
    const std::vector<uint8_t> right = {0xE0, 0x4D, 0xE0, 0xCD};
    for (const Case& c : {Case{0, true, right}, Case{3 * byte, true, right}, Case{20 * byte, true, right},
                          Case{0, false, {}}, Case{3 * byte, false, {}}}) {
        SCOPED_TRACE(std::to_string(c.ns) + (c.reads ? " reads" : " drops"));
        reset_machine();
        acked.clear();
        handler_calls = 0;
        handler_ns = c.ns;
        handler_reads = c.reads;
        dos_set_vector(0x09, slow_keyboard_handler);
        keyboard_press(0xE04D);  // Right, down and up at once
        keyboard_release(0xE04D);
        advance_clock_by(200'000'000);
        EXPECT_EQ(acked, c.seen);
        EXPECT_EQ(handler_calls, 4);  // an interrupt for every byte, read or dropped
        EXPECT_EQ(keyboard_state().bytes_sent, 4u);
        EXPECT_FALSE(keyboard_state().output_full);
        EXPECT_EQ(keyboard_state().queued, 0u);
    }
}

TEST_F(DevicesTest, PollingTheControllerWithItsInterruptMasked) {
    port_out8(0x21, static_cast<uint8_t>(pic_state().mask | 0x02));
    keyboard_press(0xE048);
    EXPECT_FALSE(keyboard_state().output_full);  // not before the clock moves
    EXPECT_EQ(port_in8(0x64) & 0x01, 1);         // the read's own I/O cycle
    EXPECT_EQ(pic_state().requests & 0x02, 0x02);
    EXPECT_EQ(port_in8(0x60), 0xE0);
    EXPECT_EQ(port_in8(0x64) & 0x01, 0);
    EXPECT_EQ(port_in8(0x60), 0xE0);  // read again: the last byte
    advance_clock_by(keyboard_byte_ns);
    EXPECT_EQ(port_in8(0x64) & 0x01, 1);
    EXPECT_EQ(port_in8(0x60), 0x48);
    // A command byte for the keyboard is acknowledged.
    port_out8(0x60, 0xED);
    advance_clock_by(keyboard_byte_ns);
    EXPECT_EQ(port_in8(0x60), 0xFA);
    EXPECT_EQ(keyboard_state().bytes_sent, 3u);
}

// ---- BIOS keyboard ---------------------------------------------------------------

TEST_F(DevicesTest, BiosTranslatesKeysAndKeepsTheShiftState) {
    struct Case {
        std::vector<const char*> held;  // down in this order, the last one typed
        uint16_t key;
        uint8_t shift;  // while held
    };
    for (const Case& c : {Case{{"a"}, 0x1E61, 0x20}, Case{{"lshift", "a"}, 0x1E41, 0x22},
                          Case{{"rshift", "2"}, 0x0340, 0x21}, Case{{"lctrl", "c"}, 0x2E03, 0x24},
                          Case{{"lalt", "x"}, 0x2D00, 0x28}, Case{{"up"}, 0x4800, 0x20},
                          Case{{"enter"}, 0x1C0D, 0x20}, Case{{"kpenter"}, 0x1C0D, 0x20},
                          Case{{"esc"}, 0x011B, 0x20}, Case{{"f1"}, 0x3B00, 0x20},
                          Case{{"kp8"}, 0x4838, 0x20}, Case{{"space"}, 0x3920, 0x20}}) {
        SCOPED_TRACE(c.held.back());
        reset_machine();
        for (const char* name : c.held) {
            keyboard_press(key_named(name));
            advance_clock_by(10'000'000);
        }
        EXPECT_EQ(bios_shift_state(), c.shift);
        uint16_t key = 0;
        ASSERT_EQ(bios_key_ready(&key), 1);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(bios_read_key(), c.key);
        EXPECT_EQ(bios_key_ready(nullptr), 0);
        for (const char* name : c.held) keyboard_release(key_named(name));
        advance_clock_by(10'000'000);
        EXPECT_EQ(bios_shift_state(), 0x20);
    }
}

// The BIOS data area: the shift state at 0040:0017 (what function 0x02
// returns, and what programs read and write directly) and the timer ticks
// since midnight at 0040:006C (1,193,182 / 65,536 a second), counted on by
// the system's interrupt 0x08 handler and rolled over at midnight
// (0x1800B0 ticks a day, 0040:0070 set): 786,521 at noon.
TEST_F(DevicesTest, BiosDataAreaHoldsTheShiftStateAndTheTicksSinceMidnight) {
    const auto ticks = [] {
        uint32_t t = 0;
        std::memcpy(&t, physical_memory() + 0x46C, 4);
        return t;
    };
    struct Case {
        const char* what;
        uint32_t time_of_day_ms;
        std::vector<const char*> held;
        uint64_t run_ns;
        uint8_t shift;
        uint32_t ticks;
        uint8_t midnight;
    };
    const Case cases[] = {
        {"noon at power-on", 12u * 3600 * 1000, {}, 0, 0x20, 786521, 0},
        {"midnight", 0, {}, 0, 0x20, 0, 0},
        {"one second after midnight", 0, {}, 1'000'000'000, 0x20, 18, 0},
        {"a tick before midnight", 86'399'990, {}, 60'000'000, 0x20, 0, 1},
        {"Caps Lock", 12u * 3600 * 1000, {"capslock"}, 0, 0x60, 786521, 0},
        {"left Shift held", 12u * 3600 * 1000, {"lshift"}, 0, 0x22, 786521, 0},
        {"Num Lock off, Ctrl and Alt held", 12u * 3600 * 1000, {"numlock", "lctrl", "lalt"}, 0, 0x0C, 786521, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        use_virtual_clock(c.time_of_day_ms);
        for (const char* name : c.held) {
            keyboard_press(key_named(name));
            advance_clock_by(10'000'000);
        }
        if (c.run_ns) advance_clock_by(c.run_ns);
        EXPECT_EQ(physical_memory()[0x417], c.shift);
        EXPECT_EQ(bios_shift_state(), c.shift);
        EXPECT_EQ(ticks(), c.ticks);
        EXPECT_EQ(physical_memory()[0x470], c.midnight);
    }
    // A program's own change to the byte is what the service returns.
    reset_machine();
    physical_memory()[0x417] = 0x00;  // Num Lock off
    EXPECT_EQ(bios_shift_state(), 0x00);
    keyboard_press(key_named("kp8"));
    advance_clock_by(10'000'000);
    EXPECT_EQ(bios_read_key(), 0x4800);  // the keypad's 8 as Up without Num Lock
}

TEST_F(DevicesTest, BiosBufferHoldsFifteenKeysAndDropsTheRest) {
    // Twenty keys typed: the first fifteen wait, the rest are lost.
    const char* names[] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s", "d", "f", "g",
                           "h", "j", "k", "l", "z"};
    uint64_t t = 0;
    for (const char* n : names) {
        schedule_key(t, key_named(n), true);
        schedule_key(t + 20'000'000, key_named(n), false);
        t += 40'000'000;
    }
    advance_clock_to(t);
    EXPECT_EQ(bios_keyboard_state().buffer.size(), 15u);
    EXPECT_EQ(bios_keyboard_state().dropped, 5u);
    // Each lost key beeps: the speaker at 896 Hz for a tenth of a second.
    const std::vector<SpeakerSpan>& beeps = audio_sink_speaker();
    ASSERT_FALSE(beeps.empty());
    const SpeakerSpan& on = beeps.front();
    EXPECT_TRUE(on.enabled && on.counting);
    EXPECT_EQ(on.divisor, 0x533u);
    EXPECT_NEAR(static_cast<double>(on.start_ns), 15 * 40e6, 2e6) << "the sixteenth key";
    EXPECT_NE(speaker_level_at(on.start_ns + 50'000'000), 0);
    advance_clock_to(t + 150'000'000);  // 100 ms after the last lost key
    EXPECT_EQ(speaker_level_at(now_ns()), 0) << "quiet again";
    EXPECT_NEAR(static_cast<double>(audio_sink_speaker().back().start_ns), 19 * 40e6 + 100e6, 2e6);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(bios_read_key() >> 8, key_named(names[i])) << i;
    EXPECT_EQ(bios_key_ready(nullptr), 0);

    // A key held for three seconds repeats into the buffer until it is full.
    keyboard_press(key_named("x"));
    advance_clock_by(3'000'000'000);
    keyboard_release(key_named("x"));
    advance_clock_by(10'000'000);
    const BiosKeyboardState s = bios_keyboard_state();
    EXPECT_EQ(s.buffer, std::vector<uint16_t>(15, 0x2D78));
    EXPECT_EQ(s.dropped, 5u + (1 + 28) - 15);  // 1 + (3000 - 500) / 91.7 repeats
    // Reading blocks until a key comes, with time going on.
    for (int i = 0; i < 15; ++i) bios_read_key();
    schedule_key(now_ns() + 250'000'000, key_named("b"), true);
    const uint64_t before = now_ns();
    EXPECT_EQ(bios_read_key(), 0x3062);
    EXPECT_NEAR(static_cast<double>(now_ns() - before), 250e6, 2e6);
}

// ---- Mouse -----------------------------------------------------------------------

TEST_F(DevicesTest, MouseDriverFunctions) {
    uint16_t buttons = 0;
    EXPECT_EQ(mouse_reset(&buttons), 0xFFFF);
    EXPECT_EQ(buttons, 2);
    int16_t x = 0, y = 0;
    uint16_t b = 9;
    mouse_get_state(&x, &y, &b);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(int16_t{320}, int16_t{100}));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(mouse_state().cursor_level, -1);
    mouse_show_cursor();
    mouse_show_cursor();  // no further than shown
    EXPECT_EQ(mouse_state().cursor_level, 0);
    mouse_hide_cursor();
    mouse_hide_cursor();
    EXPECT_EQ(mouse_state().cursor_level, -2);

    // Screen pixels, two units each across; ranges swap and clamp.
    schedule_pointer(now_ns() + 5'000'000, 319, 199, 1);
    advance_clock_by(10'000'000);
    mouse_get_state(&x, &y, &b);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(int16_t{638}, int16_t{199}));
    EXPECT_EQ(b, 1);
    mouse_set_x_range(500, 100);
    mouse_set_y_range(20, 120);
    mouse_get_state(&x, &y, &b);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(int16_t{500}, int16_t{120}));
    mouse_pointer(10, 10, 2);
    mouse_get_state(&x, &y, &b);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(int16_t{100}, int16_t{20}));
    EXPECT_EQ(b, 2);
    // A reset brings the ranges back; without a mouse the driver says so.
    mouse_reset(nullptr);
    EXPECT_EQ(mouse_state().x_max, 639);
    set_mouse_present(false);
    EXPECT_EQ(mouse_reset(&buttons), 0);
    EXPECT_EQ(buttons, 0);
}

// ---- Input scripts ---------------------------------------------------------------

TEST_F(DevicesTest, InputScripts) {
    std::string error;
    ASSERT_TRUE(load_input_script("# a run\n0 down right\n250.5 up right\n\n300 press space  # fire\n"
                                  "400 pointer 10 20 1\n",
                                  &error))
        << error;
    EXPECT_EQ(scheduled_input_left(), 5u);
    advance_clock_to(250'400'000);
    EXPECT_TRUE(keyboard_key_down(0xE04D));
    advance_clock_to(250'500'000);
    EXPECT_FALSE(keyboard_key_down(0xE04D));
    advance_clock_to(400'000'000);
    EXPECT_FALSE(keyboard_key_down(0x39));
    EXPECT_EQ(mouse_state().x, 20);
    EXPECT_EQ(scheduled_input_left(), 0u);
    for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
             {"0 down right\nx down a\n", "line 2: bad time \"x\""},
             {"10 down nokey\n", "line 1: unknown key \"nokey\""},
             {"10 jump a\n", "line 1: unknown event \"jump\" (down, up, press, pointer, gamepad)"},
             {"10 pointer 1\n", "line 1: pointer takes X Y BUTTONS (0-7)"},
             {"10 down a b\n", "line 1: unexpected \"b\""}}) {
        EXPECT_FALSE(load_input_script(text, &error));
        EXPECT_EQ(error, why);
        EXPECT_EQ(scheduled_input_left(), 0u) << "a faulty script schedules nothing";
    }
}

}  // namespace
