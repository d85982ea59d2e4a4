// The stand-in machine's core: clock, far heap, port bus and interrupt delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/hw.h"
#include "platform/machine.h"

using namespace zl::platform;

namespace {

// Exercises the simulated PC through its public calls and compares results with exact addresses,
// times and port values. The machine is global state shared by the tests, so the fixture resets it
// and detaches the interrupt controller before a test, and resets the far heap afterwards, even
// when a failed ASSERT cut the test short. Small fakes stand in for hardware: a device that logs
// its wake-up times and an interrupt controller holding one request. The cleared-memory test stays
// outside the fixture because its cases run in child processes.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        set_interrupt_controller(nullptr);
    }
    void TearDown() override { far_heap_reset(); }
};

TEST_F(MachineTest, FarHeapPlacesBlocksFirstFitOnParagraphs) {
    void* a = far_malloc(100);
    void* b = far_malloc(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(far_physical_address(a), far_heap_start);
    EXPECT_EQ(far_physical_address(b), far_heap_start + 112);  // 100 rounded to 7 paragraphs
    EXPECT_EQ(static_cast<uint8_t*>(a), physical_memory() + far_heap_start);

    far_free(a);
    EXPECT_EQ(far_heap_next_address(112), far_heap_start);   // the gap is reused
    // The gap left by a is 112 bytes, so 113 cannot fit. b takes one paragraph from +112, which
    // makes +128 the next free address.
    EXPECT_EQ(far_heap_next_address(113), far_heap_start + 128);  // too small: after b
    void* c = far_malloc(64);
    EXPECT_EQ(c, a);
    far_free(b);
    far_free(c);
    EXPECT_EQ(far_heap_block_count(), 0u);
    EXPECT_EQ(far_heap_bytes_in_use(), 0u);
}

TEST_F(MachineTest, FarHeapCanBeMadeToFail) {
    EXPECT_EQ(far_malloc(0), nullptr);
    EXPECT_EQ(far_malloc(far_heap_end), nullptr);  // more than conventional memory

    // 1000 bytes round up to 1008, which uses the whole limited heap, so even a 1-byte request
    // then fails.
    far_heap_reset(1008);  // 63 paragraphs
    void* a = far_malloc(1000);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(far_malloc(1), nullptr);
    far_free(a);

    far_heap_reset();
    // One more allocation succeeds and the next returns null; passing -1 below turns the forced
    // failure off again.
    far_heap_fail_after(1);
    void* first = far_malloc(10);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(far_malloc(10), nullptr);
    far_heap_fail_after(-1);
    void* again = far_malloc(10);
    EXPECT_NE(again, nullptr);
    far_free(first);
    far_free(again);
}

TEST_F(MachineTest, FarHeapFillsTheAddressSpaceToItsEnd) {
    // A block can be placed just below a 64 KB page boundary, for DMA tests.
    const uint32_t target = 0x30000 - 256;
    // The filler ends at 0x2FF00, so first fit puts the next block there and its 1000 bytes cross
    // 0x30000 after the first 256.
    void* filler = far_malloc(target - far_heap_start);
    void* block = far_malloc(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(far_physical_address(block), target);
    far_free(filler);
    far_free(block);
}

bool all_zero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Memory reads as zero where far_calloc or a mode set leaves it, however it
// was written before. Each case runs in a fresh process, where nothing has
// been handed out but what the case does, so that no earlier test's writes
// make the machine clear what a case's own writes would need cleared.
TEST(MachineMemoryTest, ClearedMemoryIsZeroWhoeverWroteIt) {
    // The threadsafe style starts the test binary again for each death test, whereas a plain fork
    // would inherit memory this process had already written.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool (*run)();
    };
    const Case cases[] = {
        {"a fresh block", [] { return all_zero(static_cast<uint8_t*>(far_calloc(64000)), 64000); }},
        {"a freed block given again",
         [] {
             void* used = far_malloc(5000);
             std::memset(used, 7, 5000);
             far_free(used);
             auto* again = static_cast<uint8_t*>(far_calloc(5000));
             // The address check matters: a block placed elsewhere could be zero merely because
             // nothing had touched it.
             return again == used && all_zero(again, 5000);
         }},
        {"heap memory written through physical_memory",
         [] {
             physical_memory()[far_heap_start + 4100] = 9;
             auto* block = static_cast<uint8_t*>(far_calloc(8192));
             return far_physical_address(block) == far_heap_start && all_zero(block, 8192);
         }},
        {"the window written through video_memory",
         [] {
             bios_set_video_mode(0x13);
             // 60000 + 5536 is 65536, so the write runs to the end of the 64 KB window, past the
             // 64000 bytes that a 320x200 screen shows.
             std::memset(video_memory() + 60000, 3, 5536);
             bios_set_video_mode(0x13);
             return all_zero(video_memory(), 0x10000);
         }},
        {"the window written through physical_memory",
         [] {
             physical_memory()[video_memory_address + 12345] = 1;
             bios_set_video_mode(0x03);
             return all_zero(video_memory(), 0x10000);
         }},
    };
    // The child can report only through its exit status, so a true result becomes code 0 and a
    // false one fails the expectation.
    for (const Case& c : cases)
        EXPECT_EXIT(std::exit(c.run() ? 0 : 1), ::testing::ExitedWithCode(0), "") << c.what;
}

TEST_F(MachineTest, VideoMemoryIsTheWindowAtSegmentA000) {
    EXPECT_EQ(video_memory(), physical_memory() + 0xA0000);
}

TEST_F(MachineTest, VirtualTimeOfDayFollowsTheClock) {
    struct Case {
        uint32_t ms;
        uint8_t h, m, s, hundredths;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0},
        {1000, 0, 0, 1, 0},
        {23u * 3600000u + 59u * 60000u + 59u * 1000u + 990u, 23, 59, 59, 99},
    };
    for (const Case& c : cases) {
        set_virtual_time_of_day(c.ms);
        uint8_t h, m, s, hs;
        dos_get_time(&h, &m, &s, &hs);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(hs, c.hundredths);
    }
    // Midnight: 23:59:59.99 plus 20 ms is 00:00:00.01.
    advance_clock_by(20'000'000);
    uint8_t h, m, s, hs;
    dos_get_time(&h, &m, &s, &hs);
    // The clock carries on from the last case, 86,399,990 ms; adding 20 ms passes the 86,400,000
    // ms day by 10, and folding the fields back into milliseconds checks them all at once.
    EXPECT_EQ(h * 3600000 + m * 60000 + s * 1000 + hs * 10, 10);
}

// Reads return the register offset, so a test can tell which port was reached. Two ports are
// claimed, which leaves base + 2 unattached.
class FakeDevice final : public PortDevice, public TimedDevice {
public:
    static constexpr PortRange port_ranges[] = {{"registers", 2}};
    std::span<const PortRange> ranges() const override { return port_ranges; }
    uint8_t in8(int, uint16_t offset) override { return static_cast<uint8_t>(offset); }
    void out8(int, uint16_t, uint8_t value) override { last_written = value; }
    uint64_t next_event_ns() const override { return event; }
    void run_until(uint64_t now) override {
        runs.push_back(now);
        // A reached event is cleared so that next_event_ns stops reporting a time already past.
        if (now >= event) event = UINT64_MAX;
    }
    uint8_t last_written = 0;
    uint64_t event = UINT64_MAX;
    std::vector<uint64_t> runs;
};

TEST_F(MachineTest, PortsReachTheAttachedDeviceAndAreTraced) {
    FakeDevice device;
    attach_ports(device, 0, 0x300);
    trace_ports(true);
    clear_port_trace();
    EXPECT_EQ(port_in8(0x301), 0x01);
    port_out8(0x300, 0x5A);
    EXPECT_EQ(port_in8(0x302), 0xFF);  // nothing attached there
    trace_ports(false);
    EXPECT_EQ(device.last_written, 0x5A);
    // The read of the unattached port is traced too, hence three entries.
    ASSERT_EQ(port_trace().size(), 3u);
    EXPECT_FALSE(port_trace()[0].write);
    EXPECT_EQ(port_trace()[1].port, 0x300);
    EXPECT_TRUE(port_trace()[1].write);
    EXPECT_EQ(port_trace()[1].value, 0x5A);
    detach_ports(&device);
}

TEST_F(MachineTest, TimedDevicesRunAtTheirEvents) {
    FakeDevice device;
    device.event = 5000;
    add_timed_device(&device);
    advance_clock_to(10000);
    remove_timed_device(&device);
    // The exact number of wake-ups is left open; the size check also guards front() and back()
    // against an empty list.
    ASSERT_GE(device.runs.size(), 2u);
    EXPECT_EQ(device.runs.front(), 5000u);  // woken at its event, not only at the end
    EXPECT_EQ(device.runs.back(), 10000u);
    EXPECT_EQ(now_ns(), 10000u);
}

// Acknowledging hands over the vector and resets it to -1, meaning no request, so one request
// leads to one handler call.
class OneShotController final : public InterruptController {
public:
    int acknowledge() override {
        if (pending < 0) return -1;
        const int v = pending;
        pending = -1;
        return v;
    }
    int next_vector() const override { return pending; }
    int pending = -1;
};

int handler_calls = 0;
int flag_inside_handler = -1;
void counting_handler() {
    ++handler_calls;
    // The flag has to be sampled here, because it is set again by the time the test regains
    // control.
    flag_inside_handler = cpu_interrupts_enabled();
}

TEST_F(MachineTest, InterruptsAreDeliveredOnlyWhileTheFlagIsSet) {
    OneShotController pic;
    set_interrupt_controller(&pic);
    // The saved vector is put back at the end, so later tests do not reach counting_handler.
    const InterruptHandler old = dos_get_vector(0x0D);
    EXPECT_EQ(old, system_vector(0x0D));
    dos_set_vector(0x0D, counting_handler);
    handler_calls = 0;

    cpu_disable_interrupts();
    pic.pending = 0x0D;
    deliver_interrupts();
    EXPECT_EQ(handler_calls, 0);
    cpu_enable_interrupts();  // the pending request is taken at once
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(flag_inside_handler, 0);
    EXPECT_EQ(cpu_interrupts_enabled(), 1);

    dos_set_vector(0x0D, old);
    set_interrupt_controller(nullptr);
}

}  // namespace
