// The stand-in PC parts as a driver sees them through the ports: the 8237 DMA
// controller, the 8259 interrupt controller, the Sound Blaster card, and the
// audio sink with its WAV files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/test_support.h"

using namespace zl::platform;

namespace {

// Tests that fill memory by hand use the video memory window, which lies
// outside the far heap (whose free bytes are poisoned under AddressSanitizer).
class PcTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        install_sound_card({0x220, 5, 1});
        pc_reset();
        taken.clear();
    }
    void TearDown() override {
        reset_interrupt_vectors();
        far_heap_reset();
    }

    // Programs a channel through the ports, as a driver does.
    static void program_dma(int ch, uint32_t address, uint16_t count, uint8_t mode) {
        static const uint8_t pages[4] = {0x87, 0x83, 0x81, 0x82};
        port_out8(0x0A, static_cast<uint8_t>(4 + ch));
        port_out8(pages[ch], static_cast<uint8_t>(address >> 16));
        port_out8(0x0C, 0);
        port_out8(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(address));
        port_out8(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(address >> 8));
        port_out8(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count));
        port_out8(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count >> 8));
        port_out8(0x0B, static_cast<uint8_t>(mode | ch));
        port_out8(0x0A, static_cast<uint8_t>(ch));
    }
    static void dsp(uint8_t byte) { port_out8(0x22C, byte); }
    static void dsp_play(uint16_t bytes) {
        dsp(0x14);
        dsp(static_cast<uint8_t>(bytes - 1));
        dsp(static_cast<uint8_t>((bytes - 1) >> 8));
    }

    static std::vector<int> taken;
    template <int Line>
    static void recording_handler() {
        taken.push_back(Line);
        if (Line == 5) port_in8(0x22E);  // the card's line: acknowledge the DSP
        port_out8(0x20, 0x20);
    }
};
std::vector<int> PcTest::taken;

// ---- 8237 ---------------------------------------------------------------------

TEST_F(PcTest, DmaRegistersGoThroughTheFlipFlop) {
    program_dma(1, 0x5ABCD, 0x1234, 0x48);
    DmaChannelState s = dma_channel_state(1);
    EXPECT_EQ(s.page, 0x05);
    EXPECT_EQ(s.base_address, 0xABCD);
    EXPECT_EQ(s.current_count, 0x1234);
    EXPECT_EQ(s.mode, 0x49);
    EXPECT_FALSE(s.masked);
    port_out8(0x0C, 0);
    EXPECT_EQ(port_in8(0x03), 0x34);
    EXPECT_EQ(port_in8(0x03), 0x12);
    EXPECT_EQ(port_in8(0x02), 0xCD);
    EXPECT_EQ(port_in8(0x02), 0xAB);
    EXPECT_EQ(port_in8(0x83), 0x05);

    // Mask registers: single, all at once, clear all, master clear.
    port_out8(0x0F, 0x0A);
    EXPECT_TRUE(dma_channel_state(1).masked);
    EXPECT_FALSE(dma_channel_state(2).masked);
    port_out8(0x0E, 0);
    for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(dma_channel_state(ch).masked);
    port_out8(0x0D, 0);
    for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(dma_channel_state(ch).masked);
}

TEST_F(PcTest, DmaMovesBytesAndStopsAtTerminalCount) {
    uint8_t* mem = physical_memory();
    for (int i = 0; i < 4; ++i) mem[0xAFFFE + i] = static_cast<uint8_t>(0x10 + i);
    mem[0xA0000] = 0x99;
    // Memory to device, crossing the page end: the address wraps in its page.
    program_dma(1, 0xAFFFE, 2, 0x48);  // three bytes
    std::vector<uint8_t> got;
    uint8_t b = 0;
    while (dma_transfer(1, b)) got.push_back(b);
    EXPECT_EQ(got, std::vector<uint8_t>({0x10, 0x11, 0x99}));
    EXPECT_EQ(dma_channel_state(1).current_count, 0xFFFF);
    EXPECT_TRUE(dma_channel_state(1).masked);  // no auto-initialise: masked at the end
    EXPECT_EQ(port_in8(0x08) & 0x02, 0x02);     // terminal count, cleared by the read
    EXPECT_EQ(port_in8(0x08) & 0x02, 0x00);

    // Device to memory, counting down.
    program_dma(3, 0xA4010, 1, 0x44 | 0x20);
    b = 0xA1;
    EXPECT_TRUE(dma_transfer(3, b));
    b = 0xA2;
    EXPECT_TRUE(dma_transfer(3, b));
    EXPECT_EQ(mem[0xA4010], 0xA1);
    EXPECT_EQ(mem[0xA400F], 0xA2);

    // Auto-initialise reloads and stays open.
    program_dma(2, 0xA8000, 0, 0x58);
    EXPECT_TRUE(dma_transfer(2, b));
    EXPECT_FALSE(dma_channel_state(2).masked);
    EXPECT_EQ(dma_channel_state(2).current_count, 0);
    EXPECT_EQ(dma_channel_state(2).current_address, 0x8000);

    // A disabled controller and a bad channel serve nothing.
    port_out8(0x08, 0x04);
    EXPECT_FALSE(dma_transfer(2, b));
    port_out8(0x08, 0x00);
    EXPECT_FALSE(dma_transfer(4, b));
}

TEST_F(PcTest, DmaCountsAccessesToFreedMemory) {
    void* block = far_malloc(64);
    const uint32_t address = far_physical_address(block);
    program_dma(1, address, 99, 0x48);
    uint8_t b = 0;
    ASSERT_TRUE(dma_transfer(1, b));
    EXPECT_EQ(dma_stray_accesses(), 0u);
    far_free(block);
    ASSERT_TRUE(dma_transfer(1, b));
    EXPECT_EQ(dma_stray_accesses(), 1u);
}

// ---- 8259 ---------------------------------------------------------------------

TEST_F(PcTest, InterruptsFollowMaskPriorityAndEndOfInterrupt) {
    dos_set_vector(0x0B, recording_handler<3>);
    dos_set_vector(0x0D, recording_handler<5>);
    EXPECT_EQ(port_in8(0x21), 0xB8);
    port_out8(0x21, 0x00);
    EXPECT_EQ(pic_state().mask, 0x00);

    cpu_disable_interrupts();
    pic_set_line(5, true);
    pic_set_line(3, true);
    EXPECT_TRUE(taken.empty());
    port_out8(0x20, 0x0A);  // read the request register
    EXPECT_EQ(port_in8(0x20), 0x28);
    cpu_enable_interrupts();
    EXPECT_EQ(taken, std::vector<int>({3, 5}));  // the lower line first

    // A line still up requests nothing more; it must fall and rise.
    pic_set_line(3, true);
    EXPECT_EQ(taken.size(), 2u);
    pic_set_line(3, false);
    pic_set_line(3, true);
    EXPECT_EQ(taken, std::vector<int>({3, 5, 3}));

    // A masked line waits, and is taken when opened.
    pic_set_line(3, false);
    port_out8(0x21, 0x08);
    pic_set_line(3, true);
    EXPECT_EQ(taken.size(), 3u);
    port_out8(0x21, 0x00);
    EXPECT_EQ(taken.size(), 4u);

    // A request whose line falls before it is taken is gone.
    pic_set_line(3, false);
    cpu_disable_interrupts();
    pic_set_line(3, true);
    pic_set_line(3, false);
    cpu_enable_interrupts();
    EXPECT_EQ(taken.size(), 4u);
}

int blocked_calls = 0;
void no_eoi_handler() { ++blocked_calls; }

TEST_F(PcTest, LineInServiceBlocksItselfAndLowerOnes) {
    port_out8(0x21, 0x00);
    dos_set_vector(0x0C, no_eoi_handler);  // line 4 never ends its interrupt
    dos_set_vector(0x0B, recording_handler<3>);
    dos_set_vector(0x0E, recording_handler<6>);
    blocked_calls = 0;
    pic_set_line(4, true);
    EXPECT_EQ(blocked_calls, 1);
    EXPECT_EQ(pic_state().in_service, 0x10);
    pic_set_line(6, true);
    EXPECT_TRUE(taken.empty());
    pic_set_line(3, true);
    EXPECT_EQ(taken, std::vector<int>({3}));
    port_out8(0x20, 0x0B);  // read the in-service register
    EXPECT_EQ(port_in8(0x20), 0x10);
    port_out8(0x20, 0x64);  // specific end of interrupt for line 4
    EXPECT_EQ(taken, std::vector<int>({3, 6}));
}

TEST_F(PcTest, InitialisationMovesTheVectorBase) {
    dos_set_vector(0x55, recording_handler<5>);
    port_out8(0x20, 0x11);  // ICW1: edge, cascade, ICW4 follows
    port_out8(0x21, 0x50);  // ICW2
    port_out8(0x21, 0x04);  // ICW3
    port_out8(0x21, 0x01);  // ICW4
    EXPECT_EQ(pic_state().vector_base, 0x50);
    EXPECT_EQ(pic_state().mask, 0x00);
    pic_set_line(5, true);
    EXPECT_EQ(taken, std::vector<int>({5}));
}

// ---- Nested interrupts ------------------------------------------------------------

uint8_t read_isr() {
    port_out8(0x20, 0x0B);
    return port_in8(0x20);
}

// The card's handler enables interrupts and waits for the timer inside it;
// the program's timer handler records ISR and returns without an end of
// interrupt. The 8259's fully nested mode lets line 0 in over line 7.
struct NestedRun {
    bool halt = false;         // wait inside the handler with HLT, or by polling port 0x61
    bool in_card = false;      // inside the card's handler
    int timer_calls = 0;
    int timer_calls_inside = 0;
    std::vector<uint8_t> isr;  // entry, inside the timer's, before EOI, after EOI 7, after the last EOI
    bool done = false;
};
NestedRun nested;

void nested_timer_handler() {
    ++nested.timer_calls;
    if (nested.in_card) {
        ++nested.timer_calls_inside;
        nested.isr.push_back(read_isr());
    } else {
        port_out8(0x20, 0x20);  // ticks outside the card's handler end as usual
    }
}

void nested_card_handler() {
    nested.in_card = true;
    port_in8(0x22E);  // acknowledge the DSP
    nested.isr.push_back(read_isr());
    cpu_enable_interrupts();
    const uint64_t give_up = now_ns() + 5'000'000'000u;
    for (long i = 0; nested.timer_calls_inside == 0 && now_ns() < give_up && i < 10'000'000; ++i) {
        if (nested.halt) cpu_halt();
        else port_in8(0x61);
    }
    cpu_disable_interrupts();
    nested.isr.push_back(read_isr());
    port_out8(0x20, 0x67);  // specific end of interrupt for line 7
    nested.isr.push_back(read_isr());
    port_out8(0x20, 0x20);  // non-specific: the highest in service, line 0
    nested.isr.push_back(read_isr());
    nested.in_card = false;
    nested.done = true;
}

TEST_F(PcTest, AHandlerThatEnablesInterruptsIsInterruptedByAHigherLine) {
    struct Case {
        const char* what;
        bool real_clock;
        bool halt;
    };
    const Case cases[] = {
        {"virtual clock, HLT inside", false, true},
        {"virtual clock, polling inside", false, false},
        {"real clock, HLT inside", true, true},
        {"real clock, polling inside", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        install_sound_card({0x220, 7, 1});
        pc_reset();
        nested = NestedRun{};
        nested.halt = c.halt;
        dos_set_vector(0x08, nested_timer_handler);
        dos_set_vector(0x0F, nested_card_handler);
        port_out8(0x21, 0x38);  // lines 0 and 7 open
        // Timer at 1 kHz on the real clock, so that the wait is short.
        if (c.real_clock) {
            port_out8(0x43, 0x36);
            port_out8(0x40, 1193 & 0xFF);
            port_out8(0x40, 1193 >> 8);
            use_real_clock();
        }
        // The card's interrupt comes at the end of a block, while the
        // program polls port 0x61 (the clock advancing from device to device).
        program_dma(1, 0xA2000, 99, 0x48);
        dsp_play(100);
        const uint64_t give_up = now_ns() + 10'000'000'000u;
        for (long i = 0; !nested.done && now_ns() < give_up && i < 100'000'000; ++i) port_in8(0x61);
        use_virtual_clock();
        ASSERT_TRUE(nested.done);
        EXPECT_EQ(nested.timer_calls_inside, 1);
        EXPECT_EQ(nested.isr, (std::vector<uint8_t>{0x80, 0x81, 0x81, 0x01, 0x00}));
        EXPECT_EQ(pic_state().in_service, 0x00);
        EXPECT_EQ(cpu_interrupts_enabled(), 1);  // IRET restored the flag
    }
}

// Handlers nest as deep as the controller's priorities go, and a line whose
// handler runs waits for it to return, even after that handler's own end of
// interrupt with the flag set.
std::vector<std::string> nesting;
int nesting_depth = 0;
bool raised_again = false;
template <int Line>
void nesting_handler() {
    nesting.push_back("enter " + std::to_string(Line) + " isr " + std::to_string(read_isr()));
    ++nesting_depth;
    if (Line == 3) {
        port_out8(0x20, 0x63);  // its own end of interrupt first
        cpu_enable_interrupts();
        if (!raised_again) {  // once: the line falls and rises again
            raised_again = true;
            pic_set_line(3, false);
            pic_set_line(3, true);
        }
    } else {
        cpu_enable_interrupts();
        pic_set_line(Line - 1, true);  // the next higher line, while this one runs
        port_out8(0x20, static_cast<uint8_t>(0x60 | Line));
    }
    --nesting_depth;
    nesting.push_back("leave " + std::to_string(Line));
}

TEST_F(PcTest, HandlersNestByPriorityAndNeverRunInsideThemselves) {
    dos_set_vector(0x0B, nesting_handler<3>);
    dos_set_vector(0x0C, nesting_handler<4>);
    dos_set_vector(0x0D, nesting_handler<5>);
    dos_set_vector(0x0E, nesting_handler<6>);
    dos_set_vector(0x0F, nesting_handler<7>);
    port_out8(0x21, 0x07);  // lines 3-7 open; the timer and keyboard shut
    nesting.clear();
    nesting_depth = 0;
    raised_again = false;
    pic_set_line(7, true);
    const std::vector<std::string> expected = {
        "enter 7 isr 128", "enter 6 isr 192", "enter 5 isr 224", "enter 4 isr 240", "enter 3 isr 248",
        "leave 3",
        "enter 3 isr 248",  // taken again as soon as it has returned, inside line 4's handler
        "leave 3", "leave 4", "leave 5", "leave 6", "leave 7"};
    EXPECT_EQ(nesting, expected);
    EXPECT_EQ(pic_state().in_service, 0x00);
}

// ---- The card -------------------------------------------------------------------

TEST_F(PcTest, DspAnswersItsResetAndTheInterruptTest) {
    EXPECT_EQ(port_in8(0x22E) & 0x80, 0);  // nothing to read before a reset
    port_out8(0x226, 0);                    // 0 alone is no reset
    EXPECT_EQ(dsp_state().resets, 0u);
    port_out8(0x226, 1);
    port_out8(0x226, 0);
    EXPECT_EQ(port_in8(0x22E) & 0x80, 0x80);
    EXPECT_EQ(port_in8(0x22A), 0xAA);
    EXPECT_EQ(port_in8(0x22E) & 0x80, 0);
    EXPECT_EQ(port_in8(0x240), 0xFF);  // no card there

    // 0xF2 raises the line a moment later; reading 0x0E lowers it.
    dos_set_vector(0x0D, recording_handler<5>);
    port_out8(0x21, 0x00);
    dsp(0xF2);
    EXPECT_TRUE(taken.empty());
    advance_clock_by(20000);
    EXPECT_EQ(taken, std::vector<int>({5}));
    EXPECT_FALSE(dsp_state().irq_raised);

    remove_sound_card();
    EXPECT_EQ(port_in8(0x22E), 0xFF);
    EXPECT_EQ(port_in8(0x22A), 0xFF);
}

// The card's DSP is version 3.02 (the Sound Blaster Pro's); DSP 2.0 and
// later answer the speaker status.
TEST_F(PcTest, DspAnswersItsVersionAndTheSpeakerStatus) {
    struct Case {
        const char* what;
        std::vector<uint8_t> commands;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {"version", {0xE1}, {0x03, 0x02}},
        {"speaker after the reset", {0xD8}, {0x00}},
        {"speaker on", {0xD1, 0xD8}, {0xFF}},
        {"speaker on, then off", {0xD1, 0xD3, 0xD8}, {0x00}},
        {"version and speaker in turn", {0xD1, 0xE1, 0xD8}, {0x03, 0x02, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        port_out8(0x226, 1);
        port_out8(0x226, 0);
        ASSERT_EQ(port_in8(0x22A), 0xAA);
        for (uint8_t command : c.commands) dsp(command);
        std::vector<uint8_t> got;
        while (port_in8(0x22E) & 0x80) got.push_back(port_in8(0x22A));
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(dsp_state().unhandled, 0u);
    }
}

TEST_F(PcTest, ResetAnswerComesAsTheCardsTimedEvent) {
    // A transfer under way stops at the falling write; 0xAA waits for the
    // clock to run the card.
    program_dma(1, 0xB0000, 99, 0x48);
    dsp(0xD1);
    dsp_play(100);
    port_out8(0x226, 1);
    port_out8(0x226, 0);
    EXPECT_FALSE(dsp_state().transferring);
    EXPECT_EQ(dsp_state().resets, 1u);
    EXPECT_EQ(port_in8(0x22A), 0xAA);
    // Two pulses with no clock between them: both answered, one 0xAA to read.
    for (int i = 0; i < 2; ++i) {
        port_out8(0x226, 1);
        port_out8(0x226, 0);
    }
    EXPECT_EQ(dsp_state().resets, 3u);
    EXPECT_EQ(port_in8(0x22A), 0xAA);
    EXPECT_EQ(port_in8(0x22E) & 0x80, 0);
}

// Each device counts what it does not model and keeps the first such
// access, by the port the wiring placed it at: a command written to the
// DSP is its write port and the command.
TEST_F(PcTest, AccessesADeviceDoesNotModelAreCountedAndTraced) {
    struct Case {
        const char* what;
        uint16_t port;
        int value;  // -1: a read
        uint64_t card, dma, pic, vga, timer, keyboard, fm;
    };
    // The card's base port is the FM chip's status port, which is modelled;
    // the chip's data ports read back nothing and are counted.
    const Case cases[] = {
        {"a DSP command the card does not know", 0x22C, 0x1C, 1, 0, 0, 0, 0, 0, 0},
        {"a read of the card's FM data port", 0x221, -1, 0, 0, 0, 0, 0, 0, 1},
        {"a read of the FM chip's data port", 0x389, -1, 0, 0, 0, 0, 0, 0, 1},
        {"a write to the card's read-data port", 0x22A, 0x00, 1, 0, 0, 0, 0, 0, 0},
        {"the DMA temporary register", 0x0D, -1, 0, 1, 0, 0, 0, 0, 0},
        {"a DMA mode of the illegal transfer type", 0x0B, 0x4D, 0, 1, 0, 0, 0, 0, 0},
        {"a PIC poll", 0x20, 0x0C, 0, 0, 1, 0, 0, 0, 0},
        {"a PIC priority setting", 0x20, 0xC3, 0, 0, 1, 0, 0, 0, 0},
        {"the VGA feature control", 0x3DA, 0x00, 0, 0, 0, 1, 0, 0, 0},
        {"a timer mode the stand-in runs as mode 0", 0x43, 0x32, 0, 0, 0, 0, 1, 0, 0},
        {"a keyboard controller command", 0x64, 0xD1, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        install_sound_card({0x220, 5, 1});
        pc_reset();
        // What a driver does: reset, rate, speaker, a transfer, its interrupt.
        port_out8(0x226, 1);
        port_out8(0x226, 0);
        EXPECT_EQ(port_in8(0x22A), 0xAA);
        program_dma(1, 0xB0000, 9, 0x48);
        dsp(0x40);
        dsp(0xD3);
        dsp(0xD1);
        dsp_play(10);
        port_out8(0x20, 0x20);
        port_out8(0x20, 0x0B);  // read the ISR
        port_in8(0x20);
        port_in8(0x3DA);
        EXPECT_EQ(dsp_state().unhandled, 0u);
        EXPECT_EQ(dma_channel_state(1).unhandled, 0u);
        EXPECT_EQ(pic_state().unhandled, 0u);
        EXPECT_EQ(display_unhandled(), 0u);

        trace_ports(true);
        const auto access = [&c] {
            if (c.value < 0) port_in8(c.port);
            else port_out8(c.port, static_cast<uint8_t>(c.value));
        };
        access();
        trace_ports(false);
        EXPECT_EQ(dsp_state().unhandled, c.card);
        EXPECT_EQ(dma_channel_state(1).unhandled, c.dma);
        EXPECT_EQ(pic_state().unhandled, c.pic);
        EXPECT_EQ(display_unhandled(), c.vga);
        EXPECT_EQ(timer_unhandled(), c.timer);
        EXPECT_EQ(keyboard_state().unhandled, c.keyboard);
        EXPECT_EQ(opl_state().unhandled, c.fm);

        // The snapshot of the one device that counted it names the access.
        const UnknownAccess firsts[] = {dsp_state().first_unknown, dma_channel_state(1).first_unknown,
                                        pic_state().first_unknown, display_first_unknown(), timer_first_unknown(),
                                        keyboard_state().first_unknown, opl_state().first_unknown};
        const uint64_t counts[] = {c.card, c.dma, c.pic, c.vga, c.timer, c.keyboard, c.fm};
        for (size_t i = 0; i < std::size(firsts); ++i) {
            SCOPED_TRACE(i);
            if (counts[i] == 0) {
                EXPECT_EQ(firsts[i].port, 0);
                continue;
            }
            EXPECT_EQ(firsts[i].port, c.port);
            EXPECT_EQ(firsts[i].write, c.value >= 0);
            EXPECT_EQ(firsts[i].value, c.value < 0 ? 0xFF : c.value);
        }

        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        print_port_trace(out);
        std::rewind(out);
        std::string printed;
        char line[256];
        while (std::fgets(line, sizeof line, out)) printed += line;
        std::fclose(out);
        char summary[160];
        std::snprintf(summary, sizeof summary,
                      "unhandled: card %u, dma %u, pic %u, timer %u, keyboard %u, vga %u, fm %u\nfirst unknown: ",
                      static_cast<unsigned>(c.card), static_cast<unsigned>(c.dma), static_cast<unsigned>(c.pic),
                      static_cast<unsigned>(c.timer), static_cast<unsigned>(c.keyboard), static_cast<unsigned>(c.vga),
                      static_cast<unsigned>(c.fm));
        EXPECT_NE(printed.find(summary), std::string::npos) << printed;
        char first[96];
        std::snprintf(first, sizeof first, "%s8 0x%03X %s 0x%02X\n", c.value < 0 ? "in" : "out", c.port,
                      c.value < 0 ? "->" : "<-", c.value < 0 ? 0xFF : c.value);
        EXPECT_NE(printed.find(first), std::string::npos) << printed;
        char traced[64];
        std::snprintf(traced, sizeof traced, " ns  %s8  0x%03X %s", c.value < 0 ? "in" : "out", c.port,
                      c.value < 0 ? "->" : "<-");
        EXPECT_NE(printed.find(traced), std::string::npos) << printed;

        // Another is counted; the first stays the one kept.
        port_in8(0x227);  // the card's offset 7, not a register
        EXPECT_EQ(dsp_state().unhandled, c.card + 1);
        EXPECT_EQ(dsp_state().first_unknown.port, c.card ? c.port : 0x227);
    }
}

// The card sees offsets from the base it is placed at: a card at 0x240
// answers there, keeps its first unknown access by that port, and leaves
// 0x220 to nothing.
TEST_F(PcTest, TheCardAnswersAtTheBaseItIsPlacedAt) {
    install_sound_card({0x240, 5, 1});
    port_out8(0x246, 1);
    port_out8(0x246, 0);
    EXPECT_EQ(port_in8(0x24A), 0xAA);
    EXPECT_EQ(port_in8(0x22A), 0xFF);
    port_out8(0x24C, 0xE1);
    EXPECT_EQ(port_in8(0x24A), 0x03);
    EXPECT_EQ(port_in8(0x24A), 0x02);
    port_in8(0x247);  // offset 7 (offsets 0-3 and 8-9 are the FM chip's copy)
    port_out8(0x24C, 0x1C);
    EXPECT_EQ(dsp_state().unhandled, 2u);
    EXPECT_EQ(dsp_state().first_unknown.port, 0x247);
    EXPECT_FALSE(dsp_state().first_unknown.write);
}

TEST_F(PcTest, CardReadsTakeAnIsaCycle) {
    const uint64_t t = now_ns();
    for (int i = 0; i < 10; ++i) port_in8(0x22C);
    EXPECT_EQ(now_ns() - t, 10000u);
    port_out8(0x22C, 0xD1);
    EXPECT_EQ(now_ns() - t, 10000u);  // writes take none
}

TEST_F(PcTest, TransferPlaysAtTheTimeConstant) {
    struct Case {
        uint8_t tc;
        uint16_t bytes;
    };
    for (const Case c : {Case{0x83, 40}, Case{0xA6, 7}, Case{0xF1, 300}, Case{0x00, 2}}) {
        SCOPED_TRACE(int(c.tc));
        pc_reset();
        uint8_t* mem = physical_memory();
        for (int i = 0; i < c.bytes; ++i) mem[0xA2000 + i] = static_cast<uint8_t>(i * 3);
        dsp(0xD1);
        dsp(0x40);
        dsp(c.tc);
        program_dma(1, 0xA2000, static_cast<uint16_t>(c.bytes - 1), 0x48);
        const uint64_t start = now_ns();
        dsp_play(c.bytes);
        const uint64_t period = (256u - c.tc) * 1000u;
        const uint64_t end = start + c.bytes * period;
        advance_clock_to(start + (c.bytes - 1) * period - 1);
        EXPECT_EQ(dma_channel_state(1).current_count, 0);  // one left
        advance_clock_to(end - 1);
        EXPECT_EQ(dma_channel_state(1).current_count, 0xFFFF);
        EXPECT_FALSE(dsp_state().irq_raised);
        advance_clock_to(end);
        EXPECT_TRUE(dsp_state().irq_raised);
        ASSERT_EQ(audio_sink_runs().size(), 1u);
        EXPECT_EQ(audio_sink_runs()[0].period_ns, period);
        EXPECT_EQ(audio_sink_samples(), std::vector<uint8_t>(mem + 0xA2000, mem + 0xA2000 + c.bytes));
    }
}

TEST_F(PcTest, HaltMaskAndSpeakerShapeWhatIsHeard) {
    uint8_t* mem = physical_memory();
    std::memset(mem + 0xA2000, 0x90, 100);
    dsp(0xD1);
    program_dma(1, 0xA2000, 99, 0x48);
    dsp_play(100);  // 125 us a sample at power-on
    advance_clock_by(10 * 125000 - 1);
    dsp(0xD0);
    advance_clock_by(50 * 125000 + 1);
    EXPECT_EQ(audio_sink_samples().size(), 10u);
    EXPECT_EQ(dsp_state().interrupts, 0u);
    dsp(0xD4);  // continue
    advance_clock_by(5 * 125000 - 1);
    EXPECT_EQ(dsp_state().bytes_left, 85u);

    // A masked channel stalls the DSP; it goes on when opened.
    port_out8(0x0A, 0x05);
    advance_clock_by(40 * 125000);
    EXPECT_EQ(dsp_state().bytes_left, 85u);
    port_out8(0x0A, 0x01);
    dsp(0xD3);  // the rest plays with the speaker off: nothing reaches the sink
    advance_clock_by(100 * 125000);
    EXPECT_EQ(dsp_state().bytes_left, 0u);
    EXPECT_EQ(dsp_state().interrupts, 1u);
    // Heard: 10, then 5 after a pause of 50 periods filled with silence.
    const std::vector<uint8_t> heard = audio_sink_samples();
    ASSERT_EQ(heard.size(), 10u + 50u + 5u);
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], (i >= 10 && i < 60) ? 0x80 : 0x90) << i;
}

TEST_F(PcTest, MixerAndBusyDsp) {
    port_out8(0x224, 0x04);
    port_out8(0x225, 0xF3);
    EXPECT_EQ(mixer_register(0x04), 0xF3);
    EXPECT_EQ(port_in8(0x225), 0xF3);
    port_out8(0x224, 0x00);
    port_out8(0x225, 0x00);  // register 0 resets the mixer
    EXPECT_EQ(mixer_register(0x04), 0x00);

    set_dsp_busy(DspBusy::for_reads, 2);
    EXPECT_EQ(port_in8(0x22C) & 0x80, 0x80);
    dsp(0xD1);  // lost
    EXPECT_EQ(port_in8(0x22C) & 0x80, 0x80);
    dsp(0xD1);  // lost: the last read still showed it busy
    EXPECT_EQ(port_in8(0x22C) & 0x80, 0x00);
    dsp(0xD3);
    EXPECT_EQ(dsp_state().bytes_lost, 2u);
    EXPECT_EQ(dsp_state().received, std::vector<uint8_t>({0xD3}));

    set_dsp_busy(DspBusy::until_reset);
    EXPECT_EQ(port_in8(0x22C) & 0x80, 0x80);
    port_out8(0x226, 1);
    port_out8(0x226, 0);
    EXPECT_EQ(port_in8(0x22C) & 0x80, 0x00);
}

// ---- Audio sink and WAV -----------------------------------------------------------

class SinkTest : public PcTest {
protected:
    void play(uint32_t address, std::vector<uint8_t> bytes, uint8_t tc) {
        std::memcpy(physical_memory() + address, bytes.data(), bytes.size());
        dsp(0xD1);
        dsp(0x40);
        dsp(tc);
        program_dma(1, address, static_cast<uint16_t>(bytes.size() - 1), 0x48);
        dsp_play(static_cast<uint16_t>(bytes.size()));
        advance_clock_by(bytes.size() * (256u - tc) * 1000u);
    }
};

TEST(WavWriter, HeaderFieldsAndAnOddDataChunkPadded) {
    const uint8_t samples[3] = {0x10, 0x80, 0xF0};
    const std::vector<uint8_t> wav = wav_u8_mono(samples, 3, 11111);
    auto u32 = [&](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t{wav[at + 3]} << 24; };
    auto u16 = [&](size_t at) { return wav[at] | wav[at + 1] << 8; };
    ASSERT_EQ(wav.size(), 44u + 4u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 4u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    EXPECT_EQ(u32(24), 11111u);
    EXPECT_EQ(u32(28), 11111u);
    EXPECT_EQ(u16(32), 1);
    EXPECT_EQ(u16(34), 8);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32(40), 3u);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), std::vector<uint8_t>({0x10, 0x80, 0xF0, 0}));
    EXPECT_EQ(wav_u8_mono(samples, 2, 8000).size(), 46u);  // even: no pad
    EXPECT_EQ(wav_u8_mono(nullptr, 0, 8000).size(), 44u);
}

TEST_F(SinkTest, SilenceBetweenSoundsAndRuns) {
    play(0xA2000, {1, 2, 3}, 0x83);
    advance_clock_by(4 * 125000 + 60000);  // four whole periods and a bit
    play(0xA2000, {4, 5}, 0x83);
    play(0xA2000, {6}, 0xA6);  // another rate: a run of its own
    ASSERT_EQ(audio_sink_runs().size(), 2u);
    EXPECT_EQ(audio_sink_runs()[0].samples, std::vector<uint8_t>({1, 2, 3, 128, 128, 128, 128, 4, 5}));
    EXPECT_EQ(audio_sink_runs()[1].period_ns, 90000u);
    EXPECT_EQ(audio_sink_runs()[1].samples, std::vector<uint8_t>({6}));
}

TEST_F(SinkTest, WavFilesAreReadBySox) {
    if (!zl::test::have_command("sox")) ZL_PEER_MISSING("sox is not installed");
    zl::test::TempDir dir;
    std::vector<uint8_t> tone(501);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<uint8_t>(128 + ((i % 20) < 10 ? 60 : -60));
    play(0xA2000, tone, 0xA6);
    const std::string path = (dir / "one.wav").string();
    ASSERT_TRUE(audio_sink_write_wav(path));
    const zl::test::Bytes file = zl::test::read_file(path);
    ASSERT_EQ(file.size(), 44u + 502u);  // padded to an even size
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    const auto u32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
    EXPECT_EQ(u32(24), 11111u);
    EXPECT_EQ(u32(40), 501u);
    const auto raw = zl::test::run_process({"sox", path, "-t", "raw", "-e", "unsigned-integer", "-b", "8", "-"});
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    EXPECT_EQ(std::vector<uint8_t>(raw.out.begin(), raw.out.end()), tone);

    // Two rates: each run held at the faster rate, its length kept.
    audio_sink_clear();
    play(0xA2000, {10, 20}, 0x06);  // 250 us a sample
    play(0xA2000, {30, 40, 50}, 0x83);  // 125 us
    const std::string both = (dir / "two.wav").string();
    ASSERT_TRUE(audio_sink_write_wav(both));
    const auto mixed = zl::test::run_process({"sox", both, "-t", "raw", "-e", "unsigned-integer", "-b", "8", "-"});
    ASSERT_EQ(mixed.exit_code, 0);
    EXPECT_EQ(std::vector<uint8_t>(mixed.out.begin(), mixed.out.end()),
              std::vector<uint8_t>({10, 10, 20, 20, 30, 40, 50}));
    EXPECT_FALSE(audio_sink_write_wav((dir / "no" / "such.wav").string()));
}

}  // namespace
