// The host seam: the registry of back-ends, the two slots in use, whether
// the recorder keeps the sound, and the batching of samples between the
// sound card and the audio back-end.
#include "platform/host.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/core/host_hook.h"
#include "platform/core/pc_parts.h"
#include "platform/host/host_internal.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {
namespace {

constexpr size_t max_backends = 8;
constexpr size_t max_name = 15;
// Samples held back before they go to the audio back-end: a few milliseconds
// at the card's rates, so that a call per sample is avoided without adding
// audible latency.
constexpr size_t audio_batch = 64;
constexpr uint64_t pump_interval_ns = 10'000'000;
// While the card plays, a long sleep (a retrace wait, 14 ms) is cut into
// slices this long, the card brought up to the clock and its samples handed
// on between them: the audio back-end plays each sample a fixed latency after
// the card played it, and samples held back for the whole sleep would eat
// most of a short latency.
constexpr uint32_t audio_slice_us = 2000;
constexpr auto audio_recent = std::chrono::milliseconds(50);  // the card still plays

struct Registered {
    char name[max_name + 1] = {};
    int kinds = 0;
    HostOpen open = nullptr;
};

struct Slot {
    bool open = false;
    HostBackend backend{};
    std::string name = "none";
};

// Back-ends every program has, in the table before any a program registers.
struct BuiltIn {
    const char* name;
    int kinds;
    HostOpen open;
};
constexpr BuiltIn built_in[] = {
    {"record", HOST_DISPLAY | HOST_AUDIO, record_open},
};
constexpr uint32_t default_latency_ms = 20;

struct Host {
    Host() {
        for (size_t i = 0; i < std::size(built_in); ++i) {
            std::strcpy(registry[i].name, built_in[i].name);
            registry[i].kinds = built_in[i].kinds;
            registry[i].open = built_in[i].open;
        }
    }
    std::array<Registered, max_backends> registry{};
    Slot display, audio;
    bool quit = false;
    bool record_alongside = false;
    std::vector<uint8_t> pending;
    uint32_t pending_rate = 0;
    uint64_t pending_end_ns = 0;  // machine time the last pending sample ends
    uint64_t handed_end_ns = 0;   // the same for the batch being handed over
    std::chrono::steady_clock::time_point last_samples{};  // when the card last handed samples over
    std::chrono::steady_clock::time_point last_pump{};
    std::string title = "zorlam";
    std::string options;  // of the opener running now
    bool opening = false;
    bool gave_up = false;  // an open back-end could go on no longer
    std::string error;    // why the last back-end asked for did not start
    uint32_t latency_ms = default_latency_ms;
};

Host& host() {
    static Host* h = new Host();  // never destroyed: devices may call in at exit
    return *h;
}

const Registered* find(const std::string& name) {
    for (const Registered& r : host().registry)
        if (r.open && name == r.name) return &r;
    return nullptr;
}

void close_slot(Slot& slot) {
    if (!slot.open) return;
    slot.open = false;  // first: a close that calls back finds the slot empty
    if (slot.backend.close) slot.backend.close(slot.backend.user);
    slot.backend = HostBackend{};
    slot.name = "none";
}

void flush_audio() {
    Host& h = host();
    if (h.pending.empty()) return;
    h.handed_end_ns = h.pending_end_ns;
    h.last_samples = std::chrono::steady_clock::now();
    if (h.audio.open && h.audio.backend.play)
        h.audio.backend.play(h.audio.backend.user, h.pending.data(), static_cast<uint32_t>(h.pending.size()),
                             h.pending_rate);
    h.pending.clear();
}

void pump_all() {
    Host& h = host();
    h.last_pump = std::chrono::steady_clock::now();
    for (Slot* s : {&h.display, &h.audio})
        if (s->open && s->backend.pump) s->backend.pump(s->backend.user);
    for (Slot* s : {&h.display, &h.audio})
        if (s->open && s->backend.quit_requested && s->backend.quit_requested(s->backend.user)) h.quit = true;
}

// The hook's calls: what the machine hands over, to the back-ends in use.
void host_present_frame(uint8_t mode, const uint8_t* pixels, const uint8_t* dac) {
    Host& h = host();
    if (h.display.open && h.display.backend.present) h.display.backend.present(h.display.backend.user, mode, pixels, dac);
}

void host_play_samples(uint64_t time_ns, uint32_t period_ns, uint8_t sample, uint64_t count) {
    Host& h = host();
    if (!h.audio.open || !h.audio.backend.play || period_ns == 0) return;
    const auto rate = static_cast<uint32_t>((1'000'000'000u + period_ns / 2) / period_ns);
    if (rate != h.pending_rate) {
        flush_audio();
        h.pending_rate = rate;
    }
    while (count > 0) {
        const size_t room = audio_batch - std::min(audio_batch, h.pending.size());
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, room == 0 ? audio_batch : room));
        h.pending.insert(h.pending.end(), n, sample);
        time_ns += n * period_ns;
        h.pending_end_ns = time_ns;
        count -= n;
        if (h.pending.size() >= audio_batch) flush_audio();
    }
}

void host_play_fm(const int16_t* samples, size_t count) {
    Host& h = host();
    if (!h.audio.open || !h.audio.backend.play_fm || count == 0) return;
    flush_audio();  // the card's samples before, in order
    h.audio.backend.play_fm(h.audio.backend.user, samples, static_cast<uint32_t>(count), opl_rate_hz);
}

void host_idle_us(uint32_t us) {
    Host& h = host();
    flush_audio();
    const auto sleep = [&h](uint32_t span_us) {
        if (h.display.open && h.display.backend.idle)
            h.display.backend.idle(h.display.backend.user, span_us);
        else if (h.audio.open && h.audio.backend.idle)
            h.audio.backend.idle(h.audio.backend.user, span_us);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(span_us));
    };
    const auto start = std::chrono::steady_clock::now();
    const bool playing = h.audio.open && !clock_is_virtual() && start - h.last_samples < audio_recent;
    if (!playing || us <= audio_slice_us) {
        sleep(us);
    } else {
        const auto end = start + std::chrono::microseconds(us);
        for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
            sleep(static_cast<uint32_t>(std::min<int64_t>(left, audio_slice_us)));
            sync_clock();
            flush_audio();
        }
    }
    // Long busy waits (a slow fade) keep the window answering.
    if (std::chrono::steady_clock::now() - h.last_pump >= std::chrono::nanoseconds(pump_interval_ns)) pump_all();
}

// The machine's hook as the slots are now: a call for each back-end that
// takes it, and whether the recorder keeps the sound (headless, the recorder
// as the audio back-end, or asked to with host_record_alongside).
void publish() {
    Host& h = host();
    HostHook hook;
    if (h.display.open) hook.present = host_present_frame;
    if (h.display.open || h.audio.open) hook.idle_us = host_idle_us;
    if (h.audio.open && h.audio.backend.play) hook.play_samples = host_play_samples;
    if (h.audio.open && h.audio.backend.play_fm) hook.play_fm = host_play_fm;
    hook.records_audio = !h.audio.open || h.audio.name == "record" || h.record_alongside;
    set_host_hook(hook);
}

const char* kind_word(int kind) { return kind == HOST_DISPLAY ? "display" : "audio"; }

// given is NAME or NAME:OPTIONS; the options go to the opener alone.
int use(Slot& slot, int kind, const char* given, int scale) {
    if (!given) return 0;
    Host& h = host();
    h.error.clear();
    const std::string choice = given;
    const size_t colon = choice.find(':');
    const std::string name = choice.substr(0, colon);
    if (choice == "none") {
        if (kind == HOST_AUDIO) flush_audio();
        close_slot(slot);
        publish();
        return 1;
    }
    const Registered* entry = find(name);
    if (!entry) {
        h.error = "no back-end \"" + name + "\" in this program";
        return 0;
    }
    if ((entry->kinds & kind) == 0) {
        h.error = "\"" + name + "\" is no " + kind_word(kind) + " back-end";
        return 0;
    }
    HostBackend candidate{};
    h.options = colon == std::string::npos ? "" : choice.substr(colon + 1);
    h.opening = true;
    const int opened = entry->open(kind, scale, &candidate);
    h.opening = false;
    h.options.clear();
    if (!opened) return 0;
    h.error.clear();  // a reason given by an opener that then started after all
    if (kind == HOST_AUDIO) flush_audio();
    close_slot(slot);
    slot.backend = candidate;
    slot.open = true;
    slot.name = name;
    publish();
    return 1;
}

}  // namespace

uint64_t host_audio_handed_end_ns() { return host().handed_end_ns; }

}  // namespace zl::platform

using namespace zl::platform;

extern "C" {

int host_register_kinds(const char* name, int kinds, HostOpen open) {
    if (!name || !open || name[0] == '\0' || std::strlen(name) > max_name || std::strchr(name, ':') ||
        std::strcmp(name, "none") == 0)
        return 0;
    kinds &= HOST_DISPLAY | HOST_AUDIO | HOST_INPUT;
    Registered* free_entry = nullptr;
    for (Registered& r : host().registry) {
        if (r.open && std::strcmp(r.name, name) == 0) {
            r.kinds = kinds;
            r.open = open;
            return 1;
        }
        if (!r.open && !free_entry) free_entry = &r;
    }
    if (!free_entry) return 0;
    std::strcpy(free_entry->name, name);
    free_entry->kinds = kinds;
    free_entry->open = open;
    return 1;
}

int host_register(const char* name, HostOpen open) { return host_register_kinds(name, HOST_DISPLAY | HOST_AUDIO, open); }

const char* host_backend_options(void) { return host().options.c_str(); }

void host_backend_failed(const char* why) {
    Host& h = host();
    h.error = why ? why : "";
    if (h.opening) return;
    h.gave_up = true;
    h.quit = true;
}

const char* host_backend_error(void) { return host().error.c_str(); }

int host_set_audio_latency(uint32_t ms) {
    if (ms < 1 || ms > 1000) return 0;
    host().latency_ms = ms;
    return 1;
}

uint32_t host_audio_latency_ms(void) { return host().latency_ms; }

int host_use_display(const char* name, int scale) {
    if (scale < 0 || scale > 16) return 0;
    return use(host().display, HOST_DISPLAY, name, scale);
}

int host_use_audio(const char* name) { return use(host().audio, HOST_AUDIO, name, 0); }

const char* host_backend_name(int index) {
    if (index < 0) return nullptr;
    for (const Registered& r : host().registry)
        if (r.open && index-- == 0) return r.name;
    return nullptr;
}

int host_backend_kinds(int index) {
    if (index < 0) return 0;
    for (const Registered& r : host().registry)
        if (r.open && index-- == 0) return r.kinds;
    return 0;
}

int host_record_alongside(int on) {
    Host& h = host();
    const int before = h.record_alongside ? 1 : 0;
    h.record_alongside = on != 0;
    publish();
    return before;
}

const char* host_display_name(void) { return host().display.name.c_str(); }
const char* host_audio_name(void) { return host().audio.name.c_str(); }

int host_poll(void) {
    sync_clock();
    flush_audio();
    pump_all();
    return host().quit ? 0 : 1;
}

int host_wait_ms(uint32_t ms) {
    const uint64_t span = static_cast<uint64_t>(ms) * 1'000'000u;
    if (clock_is_virtual()) {
        advance_clock_by(span);
        return host_poll();
    }
    sync_clock();
    const uint64_t deadline = now_ns() + span;
    while (host_poll()) {
        const uint64_t now = now_ns();
        if (now >= deadline) return 1;
        // Short naps: samples keep flowing and keys are seen promptly.
        const uint64_t nap_us = std::min<uint64_t>((deadline - now + 999) / 1000, 2000);
        host_idle_us(static_cast<uint32_t>(nap_us));
    }
    return 0;
}

int host_quit_requested(void) {
    Host& h = host();
    for (Slot* s : {&h.display, &h.audio})
        if (s->open && s->backend.quit_requested && s->backend.quit_requested(s->backend.user)) h.quit = true;
    return h.gave_up ? 2 : h.quit ? 1 : 0;
}

int host_next_key(void) {
    Host& h = host();
    for (Slot* s : {&h.display, &h.audio}) {
        if (!s->open || !s->backend.next_key) continue;
        const int key = s->backend.next_key(s->backend.user);
        if (key != HOST_KEY_NONE) return key;
    }
    return HOST_KEY_NONE;
}

void host_shutdown(void) {
    Host& h = host();
    flush_audio();
    close_slot(h.display);
    close_slot(h.audio);
    h.record_alongside = false;
    publish();
    h.pending_rate = 0;
    h.quit = false;
    h.gave_up = false;
}

void host_set_title(const char* title) {
    if (!title || title[0] == '\0') return;
    Host& h = host();
    constexpr size_t max_title = 63;
    size_t n = std::min(std::strlen(title), max_title);
    // Cut at a character's start, not inside one.
    while (n < std::strlen(title) && n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
    h.title.assign(title, n);
    if (h.display.open && h.display.backend.set_title) h.display.backend.set_title(h.display.backend.user, h.title.c_str());
}

const char* host_title(void) { return host().title.c_str(); }

int host_write_screen_png(const char* path) { return path ? write_screen_png(path) : 0; }

// The back-ends' input, onto the machine's parts at its time now.
void host_key_event(uint16_t key, int down) { keyboard_controller().key(key, down != 0); }

void host_pointer_event(int x, int y, int buttons) { mouse_pointer(x, y, static_cast<uint8_t>(buttons & 7)); }

void host_gamepad_event(int connected, int x, int y, int x2, int y2, int buttons) {
    const auto axis = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
    game_port_input({connected != 0, {axis(x), axis(y), axis(x2), axis(y2)}, static_cast<uint8_t>(buttons & 15)});
}

}  // extern "C"
