/// @file
/// The stand-in VGA display, for tests and tools: video mode, the DAC, the
/// retrace timing, a recorder of DAC writes and retrace frames, and the
/// screen as RGB or as a PNG file. Headless: nothing is drawn on the host.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/machine.h"

namespace zl::platform {

/// Pixels a row of the screen in mode 0x13.
constexpr uint32_t screen_width = 320;
/// Rows of the screen in mode 0x13.
constexpr uint32_t screen_height = 200;
constexpr uint32_t screen_pixels = screen_width * screen_height;  ///< 64,000
/// Bytes of the video memory window at segment 0xA000.
constexpr uint32_t video_window_size = 0x10000;

/// 70 frames a second; the vertical retrace (bit 3 of port 0x3DA) is on for
/// the first retrace_length_ns of each frame.
constexpr uint64_t frames_per_second = 70;
constexpr uint64_t retrace_length_ns = 63'556;  ///< two lines of 449 at 31.47 kHz

/// Lines of 31.47 kHz, counted from each frame's retrace start (the frame's
/// last line is cut short by the next retrace); bit 0 of port 0x3DA is set in
/// the last fifth of each line, its horizontal blanking, and throughout the
/// vertical retrace.
constexpr uint64_t line_ns = retrace_length_ns / 2;   ///< 31,778
/// The horizontal blanking at the end of each line: its last fifth.
constexpr uint64_t horizontal_blanking_ns = line_ns / 5;

///@{
/// Start of the retrace that begins frame n, and the frame that holds time t.
uint64_t retrace_start_ns(uint64_t frame);
uint64_t frame_at(uint64_t t_ns);
bool in_vertical_retrace(uint64_t t_ns);
///@}
bool in_horizontal_blanking(uint64_t t_ns);  ///< outside the vertical retrace
/// The first instant after t at which port 0x3DA's bit 0 or bit 3 changes.
uint64_t next_status_change(uint64_t t_ns);

using DacPalette = std::array<uint8_t, 768>;  ///< 256 x (red, green, blue), 0-63

///@{
/// Current video mode (0x03 at start) and how many mode sets there were.
uint8_t video_mode();
uint32_t video_mode_set_count();
///@}
uint64_t display_unhandled();  ///< port accesses the VGA does not model, since the reset
/// The first port access the VGA did not model, since the reset.
UnknownAccess display_first_unknown();
///@{
/// The DAC's contents now, and a way for tests to load it without the ports.
DacPalette dac_palette();
void load_dac_palette(const DacPalette& palette);
///@}
/// Text mode, the power-on palette, a cleared window, recorder off and empty.
void reset_display();

/// A 6-bit DAC component as an 8-bit screen intensity (0 -> 0, 63 -> 255);
/// the same as back-ends see it in C (platform/host_backend.h), which the
/// devices that include this header do not see.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    return static_cast<uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

// ---- Recorder ----------------------------------------------------------------
/// One write to the DAC data port 0x3C9: the entry and the component (0 red,
/// 1 green, 2 blue) it set, the 6-bit value stored, and when.
struct DacWrite {
    uint64_t time_ns;  ///< when, on the machine's clock
    uint8_t index;  ///< the DAC entry
    uint8_t component;  ///< 0 red, 1 green, 2 blue
    uint8_t value;  ///< the 6-bit value stored
};
/// What the screen showed when a retrace began.
struct Frame {
    uint64_t time_ns;  ///< when, on the machine's clock
    uint64_t number;  ///< frame_at(time_ns)
    uint8_t mode;  ///< the video mode
    std::vector<uint8_t> pixels;  ///< the 64,000 visible bytes
    DacPalette dac;  ///< the DAC then
};
/// While on, every DAC data write and every retrace start is recorded; only
/// retraces that begin after the call are captured. Off at start.
void record_display(bool on);
/// The DAC writes recorded, in order.
const std::vector<DacWrite>& recorded_dac_writes();
/// The frames recorded, in order.
const std::vector<Frame>& recorded_frames();
/// Forgets what was recorded; the recorder stays on or off.
void clear_display_recording();

// ---- Pictures ------------------------------------------------------------------
/// 320 x 200 x (r, g, b), 8 bits each: pixels seen through a DAC palette.
std::vector<uint8_t> to_rgb(const uint8_t* pixels, const DacPalette& dac);
std::vector<uint8_t> screen_rgb();  ///< the visible window through the DAC now
///@{
/// Writes an RGB PNG; 1 on success, 0 on failure or when built without libpng.
int write_rgb_png(const char* path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);
int write_screen_png(const char* path);
int write_frame_png(const char* path, const Frame& frame);
///@}
///@{
/// The same onto a stream the caller opened and closes (flushed here).
int write_rgb_png(std::FILE* stream, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);
int write_screen_png(std::FILE* stream);
int write_frame_png(std::FILE* stream, const Frame& frame);
///@}
/// Returns whether the build writes PNG files (it has libpng).
bool png_supported();

}  // namespace zl::platform
