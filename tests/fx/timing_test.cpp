// Retrace wait, time of day, frame pacing and DAC palette access.
#include <cstdlib>

#include "platform/os_file.h"
#include "tests/fx/fx_fixture.h"
#include "tests/support/test_support.h"

using namespace zl::platform;
using namespace zl::test;

namespace {

// A plain TEST, because the fixture's SetUp sets the frame rate and fade delay and would hide the
// load-time values. The program runs itself again: the child takes the branch below, the parent
// judges its exit code and output.
TEST(ModuleState, ValuesAtLoad) {
    if (std::getenv("ZL_FX_FRESH_PROCESS")) {
        EXPECT_EQ(frame_period, 10);
        EXPECT_EQ(last_frame_time, 0u);
        EXPECT_EQ(fade_delay, 0);
        return;
    }
    // Checked in a process of its own, before any other test touches them.
    ProcessOptions options;
    // Marks the child, which would otherwise start a further child in turn.
    options.env["ZL_FX_FRESH_PROCESS"] = "1";
    const ProcessResult r = run_process({zl::os::os_program_path(), "--gtest_filter=ModuleState.ValuesAtLoad"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // A filter that matches no test also exits with 0, so the output has to show that one test
    // ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

using Timing = FxTest;

TEST_F(Timing, TimeOfDayInMilliseconds) {
    struct Case {
        uint32_t set, expected;
    };
    // The clock moves in steps of 10 ms, so 1005 reads back as 1000. 45296780 is 12:34:56.78, and
    // the last case is the final step before midnight.
    for (const Case c : {Case{0, 0}, Case{1000, 1000}, Case{1005, 1000}, Case{45296780, 45296780},
                         Case{86399990, 23u * 3600000 + 59u * 60000 + 59u * 1000 + 99u * 10}}) {
        set_virtual_time_of_day(c.set);
        EXPECT_EQ(time_of_day_ms(), c.expected) << c.set;
    }
}

TEST_F(Timing, FrameRateSetsThePeriodAndRestartsTheClock) {
    struct Case {
        uint16_t fps, period;
    };
    // The period is 1000 / fps in whole milliseconds: 70 gives 14, 18 gives 55, and rates above
    // 1000 give 0.
    for (const Case c : {Case{70, 14}, Case{18, 55}, Case{1000, 1}, Case{1001, 0}, Case{1, 1000}, Case{100, 10}}) {
        // Moves the time of day on, so a last_frame_time left over from the previous case would
        // show.
        advance_clock_by(123'000'000);
        set_frame_rate(c.fps);
        EXPECT_EQ(frame_period, c.period) << c.fps;
        EXPECT_EQ(last_frame_time, time_of_day_ms());
    }
    set_frame_rate(70);
    advance_clock_by(50'000'000);
    set_frame_rate(0);  // no rate: the period stays
    EXPECT_EQ(frame_period, 14);
    EXPECT_EQ(last_frame_time, time_of_day_ms());
}

TEST_F(Timing, WaitFrameWaitsOutTheRestOfTheFrame) {
    set_frame_rate(70);
    advance_clock_by(10'000'000);  // work of 10 ms in a 14 ms frame
    // 4 ms at 32.768 toggles a millisecond is 131.07, cut to 131. The tolerance of 40 us is little
    // more than one toggle period of 30.5 us.
    uint64_t start = now_ns();
    wait_frame();
    // delay_ms(4): 131 toggle periods.
    EXPECT_NEAR(static_cast<double>(now_ns() - start), 131 / 32.768 * 1e6, 40'000);
    EXPECT_EQ(last_frame_time, time_of_day_ms());

    advance_clock_by(20'000'000);  // longer than the frame: no wait
    reset_port_read_counts();
    start = now_ns();
    wait_frame();
    EXPECT_EQ(port_read_count(0x61), 0u);
    EXPECT_EQ(now_ns(), start);
    EXPECT_EQ(last_frame_time, time_of_day_ms());

    // Right after a frame began, a whole period.
    start = now_ns();
    wait_frame();
    // 14 x 32.768 = 458.75, cut to 458 periods.
    EXPECT_NEAR(static_cast<double>(now_ns() - start), 458 / 32.768 * 1e6, 40'000);
}

TEST_F(Timing, WaitFrameAcrossMidnightDoesNotWait) {
    set_virtual_time_of_day(86399990);  // 23:59:59.99
    set_frame_rate(100);
    EXPECT_EQ(last_frame_time, 86399990u);
    // The time of day wraps to 0, below last_frame_time. A test of now < last + period would
    // compare 0 with 86400000 and hold for the rest of the day; the wrap has to count as a late
    // frame.
    advance_clock_by(10'000'000);
    ASSERT_EQ(time_of_day_ms(), 0u);
    reset_port_read_counts();
    wait_frame();
    EXPECT_EQ(port_read_count(0x61), 0u);
    EXPECT_EQ(last_frame_time, 0u);
}

TEST_F(Timing, ZeroPeriodNeverWaits) {
    set_frame_rate(2000);
    reset_port_read_counts();
    for (int i = 0; i < 5; ++i) wait_frame();
    EXPECT_EQ(port_read_count(0x61), 0u);
}

TEST_F(Timing, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
    // Starting inside a retrace shows that the one in progress does not count: the wait has to
    // outlast it and catch the start of number 6.
    advance_clock_to(retrace_start_ns(5) + 1000);  // during retrace 5
    ASSERT_TRUE(in_vertical_retrace(now_ns()));
    wait_retrace();
    EXPECT_EQ(now_ns(), retrace_start_ns(6));
    advance_clock_to(retrace_start_ns(7) + 5'000'000);  // mid-picture
    wait_retrace();
    EXPECT_EQ(now_ns(), retrace_start_ns(8));
}

TEST_F(Timing, PaletteRoundTripsThroughTheDacAtARetrace) {
    Palette p;
    // Values stay below 64, so the six-bit DAC returns them unchanged, and neighbouring bytes
    // differ, so a shifted or swapped component would show.
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) p[i] = static_cast<uint8_t>((i * 7) % 64);
    advance_clock_to(retrace_start_ns(3) + 4'000'000);
    trace_ports(true);
    set_palette(p);
    trace_ports(false);
    // One index write, at the start of a retrace, then 768 data writes.
    std::vector<PortAccess> writes;
    for (const PortAccess& a : port_trace())
        if (a.write) writes.push_back(a);
    ASSERT_EQ(writes.size(), 769u);
    EXPECT_EQ(writes[0].port, 0x3C8);
    EXPECT_EQ(writes[0].value, 0);
    EXPECT_EQ(writes[0].time_ns, retrace_start_ns(4));
    for (size_t i = 1; i < writes.size(); ++i) ASSERT_EQ(writes[i].port, 0x3C9);
    const DacPalette dac = dac_palette();
    EXPECT_EQ(0, std::memcmp(dac.data(), p, PALETTE_SIZE));

    Palette back;
    // 0xAA is above 63, so a byte that get_palette left unfilled could not match.
    std::memset(back, 0xAA, sizeof back);
    reset_port_read_counts();
    get_palette(back);
    EXPECT_EQ(0, std::memcmp(back, p, PALETTE_SIZE));
    EXPECT_EQ(port_read_count(0x3DA), 0u);  // reading does not wait
    EXPECT_EQ(port_read_count(0x3C9), 768u);
}

TEST_F(Timing, SingleColoursAtARetrace) {
    Palette p;
    get_palette(p);
    advance_clock_to(retrace_start_ns(2) + 1'000'000);
    set_colour(200, 1, 2, 3);
    EXPECT_EQ(now_ns(), retrace_start_ns(3));
    uint8_t r = 0, g = 0, b = 0;
    reset_port_read_counts();
    get_colour(200, &r, &g, &b);
    EXPECT_EQ(port_read_count(0x3DA), 0u);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
    Palette after;
    get_palette(after);
    // Entry 200 starts at byte 3 x 200 = 600. Comparing the whole palette shows that the other 255
    // entries kept their values.
    p[600] = 1, p[601] = 2, p[602] = 3;
    EXPECT_EQ(0, std::memcmp(after, p, PALETTE_SIZE));
    // Components go to the DAC as they are; it keeps six bits.
    set_colour(7, 64 + 5, 63, 0);
    get_colour(7, &r, &g, &b);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(g, 63);
}

}  // namespace
