// The machine's one hook to the host that shows and plays it: the VGA's
// frames, the busy waits' sleeps and the sound go out through it and
// nothing else. The host seam (platform/host) fills it as back-ends come and
// go; with every call null the machine is headless. Internal to platform/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zl::platform {

struct HostHook {
    // A display is attached: the screen as a retrace began (the VGA calls it
    // at most once per clock step).
    void (*present)(uint8_t mode, const uint8_t* pixels, const uint8_t* dac) = nullptr;
    // A back-end is attached: a busy wait sleeps about us microseconds of host
    // time here instead of spinning.
    void (*idle_us)(uint32_t us) = nullptr;
    // count samples the card played, one period_ns each, the first from
    // time_ns on the machine's clock.
    void (*play_samples)(uint64_t time_ns, uint32_t period_ns, uint8_t sample, uint64_t count) = nullptr;
    // count samples the FM chip played (mono, opl_rate_hz).
    void (*play_fm)(const int16_t* samples, size_t count) = nullptr;
    // Whether the audio sink keeps the card's samples now (headless it does).
    // Read for every sample: a plain flag.
    bool records_audio = true;
};

// The hook as the host seam last set it; read on every sample and retrace.
inline HostHook host_hook;
// The VGA's answer to a change of the hook (platform/chips/vga.cpp sets it):
// it wakes at every retrace start only while a display is attached.
inline void (*host_hook_changed)() = nullptr;
// Sets the hook, and tells the one part that schedules work by it.
inline void set_host_hook(const HostHook& hook) {
    host_hook = hook;
    if (host_hook_changed) host_hook_changed();
}

inline bool host_can_idle() { return host_hook.idle_us != nullptr; }

}  // namespace zl::platform
