// What the stand-in devices tell the host seam (platform/host.h, host_backend.h); internal to
// platform/. Every call is cheap and does nothing while no back-end is attached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_backend.h"

namespace zl::platform {

// A display back-end is attached: the VGA must wake at every retrace start.
bool host_has_display();
// The screen as a retrace began (the VGA calls it at most once per clock step).
void host_present_frame(uint8_t mode, const uint8_t* pixels, const uint8_t* dac);
// The VGA's answer to an attach or detach of a display back-end (vga.cpp).
void vga_display_attached(bool attached);

// count samples the card played, one period_ns each, the first from time_ns
// on the machine's clock; held back in small batches and handed to the audio
// back-end in order.
void host_play_samples(uint64_t time_ns, uint32_t period_ns, uint8_t sample, uint64_t count);
// While the audio back-end's play runs: the machine time at which the last of
// the samples handed over ended, so that a back-end can place them in time
// (compare clock_reading_ns()).
uint64_t host_audio_handed_end_ns();

// count samples the FM chip played (mono, opl_rate_hz), handed straight to
// the audio back-end's play_fm.
void host_play_fm(const int16_t* samples, size_t count);

// Whether the recorder keeps the card's samples now: headless, with the
// recorder as the audio back-end, or asked to (host_record_alongside). Read
// for every sample the card plays, so a plain flag that host.cpp keeps.
inline bool host_records_audio_now = true;
inline bool host_records_audio() { return host_records_audio_now; }
// The recorder's opener, built into every program's table (platform/record).
int record_open(int kind, int scale, HostBackend* backend);

// Whether a back-end is attached, so that busy waits may sleep instead of
// spinning; and the sleep itself (about us microseconds of host time).
bool host_can_idle();
void host_idle_us(uint32_t us);

}  // namespace zl::platform
