#include "platform/web/web_host.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/host/host_internal.h"
#include "platform/host_backend.h"
#include "platform/machine.h"

// The page's half (web/app.js), reached through the module object.
EM_JS(void, zl_js_present, (const uint8_t* rgba), { Module.zlHost.present(rgba); });
// end_ms: when the card played the last of the samples, on performance.now()'s
// clock; latency_ms: how long after that the program wants them played.
EM_JS(void, zl_js_audio, (const uint8_t* samples, uint32_t length, uint32_t rate, double end_ms, uint32_t latency_ms),
      { Module.zlHost.audio(samples, length, rate, end_ms, latency_ms); });
// The FM chip's samples, on a time line of their own (a page without music
// gives no fm()), with the same times as the card's.
EM_JS(void, zl_js_fm, (const int16_t* samples, uint32_t length, uint32_t rate, double end_ms, uint32_t latency_ms),
      { if (Module.zlHost.fm) Module.zlHost.fm(samples, length, rate, end_ms, latency_ms); });
EM_JS(int, zl_js_next_key, (), { return Module.zlHost.nextKey(); });
EM_JS(int, zl_js_quit_requested, (), { return Module.zlHost.quitRequested(); });
// A page that runs a program with its own keyboard handler gives key events
// (scan code, down) and the pointer; the player's page gives none.
EM_JS(int, zl_js_next_scan, (), { return Module.zlHost.nextScan ? Module.zlHost.nextScan() : 0; });
EM_JS(int, zl_js_pointer, (), { return Module.zlHost.pointer ? Module.zlHost.pointer() : -1; });
EM_JS(int, zl_js_gamepad, (), { return Module.zlHost.gamepad ? Module.zlHost.gamepad() : 0; });
EM_JS(void, zl_js_key_taken, (int key, double time_ns), { Module.zlHost.keyTaken(key, time_ns); });
EM_JS(void, zl_js_waiting, (int index), { Module.zlHost.waiting(index); });
EM_JS(void, zl_js_showing, (int index, int count), { Module.zlHost.showing(index, count); });
EM_JS(void, zl_js_finished, (int status), { Module.zlHost.finished(status); });

namespace zl::platform::web {
namespace {

// Keys as app.js codes them.
constexpr int page_key_space = 1, page_key_right = 2, page_key_escape = 3, page_key_caption = 4;

// On the real clock each batch the seam hands over (a few milliseconds) goes
// to the page at once, with the time the card played it: the page schedules
// it the latency after that, and every millisecond it waited here would come
// off that margin. On the virtual clock the machine keeps no pace with the
// page, and samples wait until a frame is shown, a wait begins or the rate
// changes: a few large buffers rather than many small ones.
struct Audio {
    std::vector<uint8_t> samples;
    uint32_t rate = 0;
    double end_ms = 0;  // when the card played the last sample held
    std::vector<int16_t> fm;
    uint32_t fm_rate = 0;
    double fm_end_ms = 0;  // when the chip played the last FM sample held
    double fm_handed_ms = -1e9;  // when the chip last handed samples over (performance.now())

    void flush() {
        if (!samples.empty())
            zl_js_audio(samples.data(), static_cast<uint32_t>(samples.size()), rate, end_ms, host_audio_latency_ms());
        samples.clear();
        if (!fm.empty())
            zl_js_fm(fm.data(), static_cast<uint32_t>(fm.size()), fm_rate, fm_end_ms, host_audio_latency_ms());
        fm.clear();
    }
};

struct Web {
    bool display = false, audio_open = false;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(screen_pixels * 4, 255);
    std::vector<uint8_t> shown = std::vector<uint8_t>(screen_pixels + 768);  // pixels and DAC last drawn
    int shown_mode = -1;
    Audio audio;
};

Web& web() {
    static Web* w = new Web();  // never destroyed: the machine may call in at exit
    return *w;
}

// The screen through the DAC as RGBA, onto the page's canvas.
void show(Web& w, uint8_t mode, const uint8_t* pixels, const uint8_t* dac) {
    // Only the 320 x 200 x 256 mode has pixels to show; the stand-in's text
    // mode is never drawn, and shows black.
    static const uint8_t black[3] = {0, 0, 0};
    for (size_t i = 0; i < screen_pixels; ++i) {
        const uint8_t* c = mode == 0x13 ? dac + pixels[i] * 3u : black;
        w.rgba[i * 4] = dac_to_8bit(c[0]);
        w.rgba[i * 4 + 1] = dac_to_8bit(c[1]);
        w.rgba[i * 4 + 2] = dac_to_8bit(c[2]);
    }
    zl_js_present(w.rgba.data());
}

void present(void*, uint8_t mode, const uint8_t* pixels, const uint8_t* dac) {
    Web& w = web();
    // A screen as it was at the last retrace is counted, not drawn again.
    const bool same = w.shown_mode == mode && std::memcmp(w.shown.data(), pixels, screen_pixels) == 0 &&
                      std::memcmp(w.shown.data() + screen_pixels, dac, 768) == 0;
    if (same) {
        zl_js_present(nullptr);
    } else {
        w.shown_mode = mode;
        std::memcpy(w.shown.data(), pixels, screen_pixels);
        std::memcpy(w.shown.data() + screen_pixels, dac, 768);
        show(w, mode, pixels, dac);
    }
    w.audio.flush();
    // The virtual clock never idles: give the browser its turn once a frame.
    if (clock_is_virtual()) emscripten_sleep(0);
}

void play(void*, const uint8_t* samples, uint32_t count, uint32_t rate) {
    Audio& a = web().audio;
    if (rate != a.rate) {
        a.flush();
        a.rate = rate;
    }
    a.samples.insert(a.samples.end(), samples, samples + count);
    // The machine's clock is the host's (performance.now()) on a scale of its own.
    const uint64_t end = host_audio_handed_end_ns(), reading = clock_reading_ns();
    a.end_ms = emscripten_get_now() - (reading > end ? static_cast<double>(reading - end) / 1e6 : 0.0);
    // About a tenth of a second at most, should no frame come for a while.
    if (!clock_is_virtual() || a.samples.size() >= rate / 10) a.flush();
}

void play_fm(void*, const int16_t* samples, uint32_t count, uint32_t rate) {
    Audio& a = web().audio;
    a.fm_rate = rate;
    a.fm.insert(a.fm.end(), samples, samples + count);
    // The chip hands over what it has played up to the machine's now, which
    // runs behind the clock's reading while the machine catches up on it.
    const uint64_t end = now_ns(), reading = clock_reading_ns();
    a.fm_handed_ms = emscripten_get_now();
    a.fm_end_ms = a.fm_handed_ms - (reading > end ? static_cast<double>(reading - end) / 1e6 : 0.0);
    if (!clock_is_virtual() || a.fm.size() >= rate / 10) a.flush();
}

// The FM chip plays on through a wait, but its samples come only as the
// machine catches up with the clock: a wait for the next frame (10 ms and
// more) in one sleep would hand the page none for that long, plus the
// browser's lateness in waking, and leave the music's schedule dry at a
// game's latency. While music plays the wait goes in short naps, the
// machine brought up to date after each (the host does the same for the
// card's sounds).
constexpr double music_recent_ms = 50, music_nap_ms = 2;

void idle(void*, uint32_t us) {
    Audio& a = web().audio;
    a.flush();
    const double start = emscripten_get_now(), end = start + us / 1000.0;
    if (clock_is_virtual() || start - a.fm_handed_ms >= music_recent_ms || us / 1000.0 <= music_nap_ms) {
        emscripten_sleep(us / 1000);
        return;
    }
    for (double now = start; now < end; now = emscripten_get_now()) {
        emscripten_sleep(static_cast<unsigned>(std::min(end - now, music_nap_ms)));
        sync_clock();  // the chip's samples up to now, handed over (and the card's before them)
        a.flush();
    }
}

int next_key(void*) {
    int key = HOST_KEY_NONE;
    switch (zl_js_next_key()) {
    case page_key_space: key = HOST_KEY_SPACE; break;
    case page_key_right: key = HOST_KEY_RIGHT; break;
    case page_key_escape: key = HOST_KEY_ESCAPE; break;
    case page_key_caption: key = 'c'; break;
    default: return HOST_KEY_NONE;
    }
    // When the machine took it: a native run given these times takes the
    // same keys at the same points and plays the same.
    zl_js_key_taken(key, static_cast<double>(now_ns()));
    return key;
}

int quit_requested(void*) { return zl_js_quit_requested(); }

// The page's key events, (down << 16) | scan code; its pointer events in
// order, x | (y << 9) | (buttons << 17), until -1 (every press and release
// on its own, so none is lost between two polls); and its gamepad,
// connected << 24 | buttons << 16 | (y + 128) << 8 | (x + 128), handed on
// when it changed.
void pump(void*) {
    for (int e; (e = zl_js_next_scan()) != 0;) host_key_event(static_cast<uint16_t>(e & 0xFFFF), (e >> 16) & 1);
    for (int p; (p = zl_js_pointer()) >= 0;) host_pointer_event(p & 0x1FF, (p >> 9) & 0xFF, (p >> 17) & 7);
    static int last_pad = 0;
    const int pad = zl_js_gamepad();
    if (pad == last_pad) return;
    last_pad = pad;
    const auto axis = [](int v) { return v == 255 ? 32767 : (v - 128) * 256; };
    host_gamepad_event((pad >> 24) & 1, axis(pad & 0xFF), axis((pad >> 8) & 0xFF), 0, 0, (pad >> 16) & 15);
}

void close(void* user) {
    Web& w = web();
    w.audio.flush();
    if (user == &w.display) w.display = false;
    else w.audio_open = false;
}

int open(int kind, int, HostBackend* b) {
    Web& w = web();
    *b = HostBackend{};
    b->close = close;
    if (kind == HOST_DISPLAY) {
        w.display = true;
        b->user = &w.display;
        b->present = present;
        b->idle = idle;
        b->next_key = next_key;
        b->quit_requested = quit_requested;
        b->pump = pump;
        return 1;
    }
    if (kind == HOST_AUDIO) {
        w.audio_open = true;
        b->user = &w.audio_open;
        b->play = play;
        b->play_fm = play_fm;
        b->idle = idle;
        return 1;
    }
    return 0;
}

}  // namespace

int web_host_register() { return host_register_kinds("web", HOST_DISPLAY | HOST_AUDIO | HOST_INPUT, open); }

void web_host_waiting(int index) {
    web().audio.flush();
    zl_js_waiting(index);
}

void web_host_showing(int index, int count) {
    web().audio.flush();
    zl_js_showing(index, count);
}

void web_host_finished(int status) {
    host_shutdown();  // hands over the samples the seam still holds
    web().audio.flush();
    zl_js_finished(status);
}

}  // namespace zl::platform::web
