// The stand-in VGA: modes, DAC ports, retrace timing, the recorder and the
// PNG screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "media/gfx/gfx.h"
#include "platform/display.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "tests/pcx/netpbm.h"
#include "tests/support/test_support.h"

using namespace zl::platform;
using namespace zl::test;

namespace {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
    }
    void TearDown() override {
        record_display(false);
        clear_display_recording();
        gfx_shutdown();
        far_heap_reset();
    }
};

// Wait for the start of the next retrace, as a program polls for it.
void wait_for_retrace() {
    while (port_in16(0x3DA) & 0x08) {
    }
    while (!(port_in16(0x3DA) & 0x08)) {
    }
}

void write_dac(uint8_t first, const std::vector<uint8_t>& components) {
    port_out8(0x3C8, first);
    for (uint8_t c : components) port_out8(0x3C9, c);
}

TEST_F(DisplayTest, ModeSetsClearTheWindowAndLoadThePowerOnPalette) {
    EXPECT_EQ(video_mode(), 0x03);
    std::memset(video_memory(), 0x77, video_window_size);
    write_dac(0, std::vector<uint8_t>(768, 33));
    bios_set_video_mode(0x13);
    EXPECT_EQ(video_mode(), 0x13);
    for (uint32_t i = 0; i < video_window_size; ++i) ASSERT_EQ(video_memory()[i], 0) << i;
    const DacPalette dac = dac_palette();
    EXPECT_EQ(dac[15 * 3], 63);  // entry 15 is white
    EXPECT_EQ(dac[1 * 3 + 2], 42);  // entry 1 is blue

    // Text mode resets the stand-in's screen, not the host's terminal.
    std::memset(video_memory(), 0x12, screen_pixels);
    bios_set_video_mode(0x03);
    EXPECT_EQ(video_mode(), 0x03);
    EXPECT_EQ(video_memory()[100], 0);
    EXPECT_EQ(video_mode_set_count(), 2u);

    // Bit 7 keeps video memory.
    video_memory()[5] = 9;
    bios_set_video_mode(0x93);
    EXPECT_EQ(video_mode(), 0x13);
    EXPECT_EQ(video_memory()[5], 9);
}

// A program may set a mode and draw before its first port access plugs the
// devices in (a converter never makes one); the ports then show that state,
// and a mode set after them changes what they show. Each case runs in a
// fresh process, where no earlier test has attached the devices.
TEST(DisplayStartTest, TheDevicesAttachToTheModeAndDacAsTheyAre) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool (*run)();
    };
    const Case cases[] = {
        {"mode set, drawing and DAC first",
         [] {
             bios_set_video_mode(0x13);
             video_memory()[100] = 7;
             DacPalette dac = dac_palette();
             dac[5 * 3] = 1, dac[5 * 3 + 1] = 2, dac[5 * 3 + 2] = 3;
             load_dac_palette(dac);
             port_out8(0x3C7, 5);  // the first port access
             const uint8_t r = port_in8(0x3C9), g = port_in8(0x3C9), b = port_in8(0x3C9);
             return video_mode() == 0x13 && video_mode_set_count() == 1 && video_memory()[100] == 7 && r == 1 &&
                    g == 2 && b == 3 && port_in8(0x3C8) == 6;
         }},
        {"ports first",
         [] {
             port_out8(0x3C8, 40);
             port_out8(0x3C9, 50);
             bios_set_video_mode(0x13);  // the BIOS's table again: entry 40 is red (63, 0, 0)
             port_out8(0x3C7, 40);
             return video_mode() == 0x13 && video_mode_set_count() == 1 && port_in8(0x3C8) == 40 &&
                    port_in8(0x3C9) == 63 && dac_palette()[40 * 3] == 63 && dac_palette()[40 * 3 + 1] == 0 &&
                    display_unhandled() == 0;
         }},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(std::exit(c.run() ? 0 : 1), ::testing::ExitedWithCode(0), "") << c.what;
}

// The mode set loads the VGA BIOS's whole default DAC table. The fixture is
// that table as the IBM VGA BIOS documents it (the 16 text colours, 16
// greys, 24 hues x 3 saturations x 3 intensities, 8 black), written out once
// and checked against the table DOSBox publishes for its VGA BIOS.
TEST_F(DisplayTest, ModeSetLoadsTheBiosDefaultDacTable) {
    const zl::test::Bytes expected = read_file(std::filesystem::path(ZL_DISPLAY_FIXTURES) / "vga_bios_dac.bin");
    ASSERT_EQ(expected.size(), 768u);
    write_dac(0, std::vector<uint8_t>(768, 33));
    bios_set_video_mode(0x13);
    const DacPalette dac = dac_palette();
    for (size_t i = 0; i < dac.size(); ++i) ASSERT_EQ(dac[i], expected[i]) << "entry " << i / 3 << " component " << i % 3;
    // Read back through the ports as a program would, from colour 40 on.
    port_out8(0x3C7, 40);
    for (size_t i = 40 * 3; i < 768; ++i) ASSERT_EQ(port_in8(0x3C9), expected[i]) << i;
}

// One byte written anywhere in the window, alone, is cleared by a mode set.
TEST_F(DisplayTest, ModeSetsClearASingleByteAnywhereInTheWindow) {
    for (const uint32_t at : {0u, 4095u, 4096u, 40000u, video_window_size - 1}) {
        video_memory()[at] = 0x5A;
        bios_set_video_mode(0x13);
        for (uint32_t i = 0; i < video_window_size; ++i) ASSERT_EQ(video_memory()[i], 0) << "byte " << at << ", at " << i;
    }
}

TEST_F(DisplayTest, DacAutoIncrementsAfterTheThirdComponentAndKeepsSixBits) {
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5);
    write_dac(0, palette);
    const DacPalette dac = dac_palette();
    for (size_t i = 0; i < palette.size(); ++i) ASSERT_EQ(dac[i], palette[i] & 0x3F) << i;

    port_out8(0x3C7, 0);
    for (size_t i = 0; i < palette.size(); ++i) ASSERT_EQ(port_in8(0x3C9), palette[i] & 0x3F) << i;

    // The index wraps from 255 to 0, and a new index write restarts at red.
    write_dac(255, {1, 2, 3, 4, 5, 6});
    port_out8(0x3C8, 7);
    port_out8(0x3C9, 10);
    port_out8(0x3C8, 8);
    port_out8(0x3C9, 20);
    port_out8(0x3C7, 255);
    std::vector<uint8_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(port_in8(0x3C9));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dac_palette()[7 * 3], 10);
    EXPECT_EQ(dac_palette()[8 * 3], 20);
    EXPECT_EQ(dac_palette()[7 * 3 + 1], palette[7 * 3 + 1] & 0x3F);
}

// A poll loop's reads, with nothing between them that takes time, each move
// on to the status's next change: bit 3 rises at each of the 70 retrace
// starts, bit 0 at each line's blanking (447 lines a frame show it outside
// the retrace, which sets it too).
TEST_F(DisplayTest, RepeatedReadsMoveToTheStatusesNextChange) {
    int retraces = 0, blankings = 0;
    uint8_t last = port_in8(0x3DA);  // the clock starts in the retrace of frame 0
    ASSERT_EQ(last, 0x09);
    while (now_ns() < 1'000'000'000u) {
        const uint64_t before = now_ns();
        const uint8_t status = static_cast<uint8_t>(port_in16(0x3DA));
        ASSERT_EQ(now_ns(), next_status_change(before));
        ASSERT_NE(status, last) << "a repeated read lands on the next change";
        ASSERT_EQ((status & 0x08) != 0, in_vertical_retrace(now_ns()));
        if ((status & 0x08) && !(last & 0x08)) {
            ++retraces;
            ASSERT_EQ(now_ns(), retrace_start_ns(static_cast<uint64_t>(retraces)));
        }
        if ((status & 0x01) && !(last & 0x01)) ++blankings;
        last = status;
    }
    EXPECT_EQ(retraces, 70);
    EXPECT_EQ(blankings, 70 * 448);  // 31.4 kHz, the retrace starts included
    EXPECT_LT(retrace_length_ns, retrace_start_ns(1));
}

// The status as loops that read other ports between its reads see it: bit
// 3 for the whole retrace, however the loop's time passes (timer reads take
// an ISA cycle each, DAC reads none, port 0x61 moves to its next edge).
TEST_F(DisplayTest, TheRetraceShowsForItsWholeLengthWhateverElseIsRead) {
    struct Case {
        const char* what;
        void (*between)();
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"timer channel 2 latched and read",
         [] {
             port_out8(0x43, 0x80);
             port_in8(0x42);
             port_in8(0x42);
         }},
        {"a DAC entry read", [] {
             port_out8(0x3C7, 7);
             port_in8(0x3C9);
         }},
        {"the refresh toggle", [] { port_in8(0x61); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        advance_clock_to(retrace_start_ns(3) + 5'000'000);  // mid-picture
        // for (;;) { x = in(0x3DA); ...; if (x & 8) break; }
        uint8_t x = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            x = port_in8(0x3DA);
            c.between();
            if (x & 0x08) break;
        }
        ASSERT_TRUE(x & 0x08) << "the loop never saw the retrace";
        EXPECT_EQ(frame_at(now_ns()), 4u);
        // Held until its end, then gone.
        uint64_t last_seen = 0;
        while ((x = port_in8(0x3DA)) & 0x08) {
            last_seen = now_ns();
            c.between();
        }
        EXPECT_LT(last_seen, retrace_start_ns(4) + retrace_length_ns);
        EXPECT_GE(now_ns(), retrace_start_ns(4) + retrace_length_ns);
        EXPECT_LT(now_ns(), retrace_start_ns(4) + retrace_length_ns + 20'000);
    }
}

// Bit 0 toggles with every line's horizontal blanking (a raster effect's
// clock): a loop that counts its rising edges between two retraces, with a
// timer read between its reads, counts the 447 lines of the picture.
TEST_F(DisplayTest, BitZeroCountsTheLinesOfAFrame) {
    for (const bool other_reads : {false, true}) {
        SCOPED_TRACE(other_reads ? "timer read between" : "status alone");
        reset_machine();
        advance_clock_to(retrace_start_ns(2) + 1000);  // inside a retrace
        uint8_t last = 0;
        while ((last = port_in8(0x3DA)) & 0x08) {
        }
        int lines = 0;
        for (;;) {
            const uint8_t x = port_in8(0x3DA);
            if (other_reads) port_in8(0x40);
            if (x & 0x08) break;
            if ((x & 0x01) && !(last & 0x01)) ++lines;
            last = x;
        }
        EXPECT_EQ(lines, 447);
        EXPECT_EQ(frame_at(now_ns()), 3u);
    }
    // On the real clock too: 2 ms of polling pass some 60 lines; a busy
    // machine may take this thread away for a while, so it polls until it
    // has seen a few, for 2 s at most.
    reset_machine();
    use_real_clock();
    int rises = 0;
    uint8_t last = port_in8(0x3DA);
    const uint64_t end = now_ns() + 2'000'000'000;
    while (rises < 5 && now_ns() < end) {
        const uint8_t x = port_in8(0x3DA);
        if ((x & 0x01) && !(last & 0x01)) ++rises;
        last = x;
    }
    use_virtual_clock();
    EXPECT_GE(rises, 5);
}

TEST_F(DisplayTest, WaitingForARetraceInsideOneSkipsToTheNext) {
    advance_clock_to(retrace_start_ns(3) + 10);  // inside the retrace of frame 3
    const uint64_t reads = port_read_count(0x3DA);
    wait_for_retrace();
    EXPECT_EQ(now_ns(), retrace_start_ns(4));
    // It saw the retrace, then its end, then the picture's lines to the next.
    EXPECT_EQ(port_read_count(0x3DA) - reads, 2u + 447u * 2u + 1u);
}

TEST_F(DisplayTest, RecorderKeepsDacWritesAndOneFramePerRetrace) {
    bios_set_video_mode(0x13);
    record_display(true);
    for (int step = 0; step < 64; ++step) {
        wait_for_retrace();
        video_memory()[0] = static_cast<uint8_t>(step);
        write_dac(0, std::vector<uint8_t>(768, static_cast<uint8_t>(step)));
    }
    wait_for_retrace();  // the last step is seen at the next retrace
    record_display(false);

    const auto& writes = recorded_dac_writes();
    ASSERT_EQ(writes.size(), 64u * 768u);
    EXPECT_EQ(writes[0].index, 0);
    EXPECT_EQ(writes[0].component, 0);
    EXPECT_EQ(writes[767].index, 255);
    EXPECT_EQ(writes[767].component, 2);
    EXPECT_EQ(writes[768 * 5].value, 5);
    EXPECT_EQ(writes[768 * 5].time_ns, retrace_start_ns(frame_at(writes[768 * 5].time_ns)));

    const auto& frames = recorded_frames();
    ASSERT_EQ(frames.size(), 65u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, i + 1);
        EXPECT_EQ(frames[i].time_ns, retrace_start_ns(i + 1));
        EXPECT_EQ(frames[i].mode, 0x13);
        ASSERT_EQ(frames[i].pixels.size(), screen_pixels);
        if (i > 0) {
            // Frame i shows what step i - 1 wrote after the previous retrace.
            EXPECT_EQ(frames[i].dac[100], i - 1);
            EXPECT_EQ(frames[i].pixels[0], i - 1);
        }
    }

    // Retraces pass while the clock is advanced too; off means no more frames.
    clear_display_recording();
    record_display(true);
    advance_clock_by(1'000'000'000u);
    record_display(false);
    EXPECT_EQ(recorded_frames().size(), 70u);
    advance_clock_by(1'000'000'000u);
    EXPECT_EQ(recorded_frames().size(), 70u);
}

TEST_F(DisplayTest, ScreenshotOfAShownPageMatchesThePageThroughTheDac) {
    if (!png_supported()) GTEST_SKIP() << "built without libpng";
    if (!have_command("pngtopnm")) ZL_PEER_MISSING("netpbm's pngtopnm is not installed");
    ASSERT_EQ(gfx_init(), 1);
    // Bands, a diagonal and a clipped square, all in colours the DAC gets below.
    for (int16_t y = 0; y < 200; ++y)
        for (int16_t x = 0; x < 320; ++x) put_pixel(x, y, static_cast<uint8_t>((x / 20) + 16 * (y / 25)));
    for (int16_t i = 0; i < 200; ++i) put_pixel(i, i, 255);
    set_clip(250, 120, 300, 180);
    for (int16_t y = 100; y < 200; ++y)
        for (int16_t x = 230; x < 320; ++x) put_pixel(x, y, 200);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<size_t>(i * 3)] = static_cast<uint8_t>(i & 63);
        palette[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>((i * 7) & 63);
        palette[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>(63 - (i & 63));
    }
    write_dac(0, palette);
    show_page(0, 1);

    const auto dir = std::filesystem::path(ZL_BINARY_DIR) / "test-artefacts";
    std::filesystem::create_directories(dir);
    const auto png = dir / "show_page.png";
    const auto ppm = dir / "show_page.ppm";
    ASSERT_EQ(write_screen_png(png.string().c_str()), 1);
    ASSERT_TRUE(shell("pngtopnm " + sh_quote(png) + " > " + sh_quote(ppm)));
    const auto image = read_pnm(ppm);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 320u);
    ASSERT_EQ(image->height, 200u);
    ASSERT_EQ(image->channels, 3u);
    for (size_t i = 0; i < GFX_PAGE_SIZE; ++i)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(image->samples[i * 3 + c], dac_to_8bit(palette[frame_buffer[i] * 3u + c]))
                << "pixel " << i << " component " << c;
    EXPECT_EQ(dac_to_8bit(63), 255);
    EXPECT_EQ(dac_to_8bit(0), 0);
    EXPECT_EQ(dac_to_8bit(32), 130);
}

}  // namespace
