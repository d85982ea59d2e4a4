// The web back-end of the stand-in machine: a timed device that wakes at
// every retrace start, shows the visible window through the DAC on the page,
// passes the card's new samples on, and gives the browser its turn.
#include "platform/web/web_host.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/display.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

// The page's half (web/app.js), reached through the module object.
EM_JS(void, zl_js_present, (const uint8_t* rgba), { Module.zlHost.present(rgba); });
EM_JS(void, zl_js_audio, (const uint8_t* samples, uint32_t length, double rate),
      { Module.zlHost.audio(samples, length, rate); });
EM_JS(int, zl_js_next_key, (), { return Module.zlHost.nextKey(); });
EM_JS(int, zl_js_quit_requested, (), { return Module.zlHost.quitRequested(); });
EM_JS(void, zl_js_waiting, (int index, int sounds_done), { Module.zlHost.waiting(index, sounds_done !== 0); });
EM_JS(void, zl_js_finished, (int status), { Module.zlHost.finished(status); });

namespace zl::platform::web {
namespace {

// How long before the next retrace the back-end hands control back to the
// program on the real clock: enough for a late timer, so that the program's
// retrace wait still sees the retrace begin.
constexpr uint64_t wake_margin_ns = 5'000'000;

class WebHost final : public TimedDevice {
public:
    void start() {
        next_frame_ = frame_at(now_ns()) + 1;
        add_timed_device(this);
    }

    uint64_t next_event_ns() const override { return retrace_start_ns(next_frame_); }

    void run_until(uint64_t now) override {
        if (retrace_start_ns(next_frame_) > now) return;
        // Frames that went by unseen (the program was busy) are not shown late.
        next_frame_ = frame_at(now) + 1;
        present();
        flush_audio();
        if (clock_is_virtual()) {
            emscripten_sleep(0);
        } else {
            const uint64_t wake = retrace_start_ns(next_frame_) - wake_margin_ns;
            const uint64_t t = now_ns();
            emscripten_sleep(wake > t ? static_cast<unsigned>((wake - t) / 1'000'000) : 0);
        }
    }

    void present() {
        const std::vector<uint8_t> rgb = to_rgb(video_memory(), dac_palette());
        rgba_.resize(screen_pixels * 4);
        for (size_t i = 0; i < screen_pixels; ++i) {
            rgba_[i * 4] = rgb[i * 3];
            rgba_[i * 4 + 1] = rgb[i * 3 + 1];
            rgba_[i * 4 + 2] = rgb[i * 3 + 2];
            rgba_[i * 4 + 3] = 255;
        }
        zl_js_present(rgba_.data());
    }

    // The sink keeps every sample the card played, silence between sounds
    // included; what is new since the last call goes to the page, a run
    // (one rate) at a time.
    void flush_audio() {
        const std::vector<AudioRun>& runs = audio_sink_runs();
        if (runs.size() < run_ || (runs.size() == run_ && run_ > 0 && runs[run_ - 1].samples.size() < offset_)) {
            run_ = 0;  // the sink was cleared
            offset_ = 0;
        }
        if (run_ == 0) {
            if (runs.empty()) return;
            run_ = 1;
            offset_ = 0;
        }
        for (;;) {
            const AudioRun& r = runs[run_ - 1];
            if (r.samples.size() > offset_) {
                zl_js_audio(r.samples.data() + offset_, static_cast<uint32_t>(r.samples.size() - offset_),
                            1e9 / r.period_ns);
                offset_ = r.samples.size();
            }
            if (run_ == runs.size()) break;
            ++run_;
            offset_ = 0;
        }
    }

private:
    uint64_t next_frame_ = 0;
    std::vector<uint8_t> rgba_;
    size_t run_ = 0;  // 1 + the sink run being passed on; 0 before the first
    size_t offset_ = 0;
};

WebHost& host() {
    static WebHost* h = new WebHost();
    return *h;
}

}  // namespace

void web_host_start() { host().start(); }
void web_host_flush_audio() { host().flush_audio(); }
int web_host_next_key() { return zl_js_next_key(); }
bool web_host_quit_requested() { return zl_js_quit_requested() != 0; }
void web_host_waiting(int index, bool sounds_done) { zl_js_waiting(index, sounds_done ? 1 : 0); }
void web_host_finished(int status) {
    host().present();
    host().flush_audio();
    zl_js_finished(status);
}

}  // namespace zl::platform::web
