// How soon the sound and the picture follow what a program asks for, on the
// real clock with the SDL back-ends (SDL's disk audio driver at its own pace,
// a window on the X server in DISPLAY, Xvfb in run.sh):
//
// - snd_play to the device: the latency a program sets (20, 50, 100 ms and
//   the default) against the moment the device takes the sound's first
//   sample (its callback's time plus the sample's place in the buffer), for
//   entries at 8,000, 10,989 and 22,222 samples a second;
// - a key pressed in the window (an X key event sent to it) to its sound and
//   to its first frame, in a loop that polls the keys once a frame as a game
//   does (wait_frame);
// - frame pacing: during a fade to black and back, how many of its palettes
//   reach the window and the time between them;
// - processor time while the program waits and while a sound plays.
//
//   sound_latency [ROUNDS]
//
// Every measurement runs once a round, the rounds one after another, and the
// table gives per row the median over the rounds of each round's median.
#include <sys/resource.h>

#ifdef ZL_HAVE_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/gfx/gfx.h"
#include "media/sb/sb.h"
#include "media/sb/snd_play.h"
#include "platform/host.h"
#include "platform/sdl/host_sdl.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An entry of 100 ms of a square wave at time constant tc, starting loud
// (a sound that began with the card's silence would seem to start later).
std::vector<uint8_t> entry(uint8_t tc) {
    const auto rate = static_cast<uint32_t>(1000000 / (256 - tc));
    const uint32_t n = rate / 10;
    std::vector<uint8_t> e(n + 3);
    e[0] = static_cast<uint8_t>(n & 0xFF);
    e[1] = static_cast<uint8_t>(n >> 8);
    e[2] = tc;
    for (uint32_t i = 0; i < n; ++i) e[3 + i] = (i * 440 * 2 / rate) % 2 ? 0x50 : 0xB0;
    return e;
}

HostSdlAudioStats stats() {
    HostSdlAudioStats s{};
    host_sdl_audio_stats(&s);
    return s;
}

// Waits until the card is done and the device has played what was queued,
// then lets silence pass.
void settle(uint32_t silence_ms) {
    for (int i = 0; i < 500 && (sb_is_playing() || stats().queued > 0); ++i) host_wait_ms(2);
    host_wait_ms(silence_ms);
}

// snd_play to the device taking the first sample, in ms; -1 if it never came.
double play_latency(const std::vector<uint8_t>& e) {
    settle(60);
    const uint64_t before = stats().sound_starts;
    const uint64_t start = now_ns();
    snd_play(e.data());
    for (int i = 0; i < 2000; ++i) {
        const HostSdlAudioStats s = stats();
        if (s.sound_starts > before) return (static_cast<double>(s.sound_taken_ns) - static_cast<double>(start)) / 1e6;
        host_wait_ms(1);
    }
    return -1;
}

// ---- The window: frames seen as they reach it -------------------------------
HostBackend sdl_display{};
std::atomic<uint64_t> frame_ns{0};  // when the frame with `frame_colour` on it reached the window
std::atomic<int> frame_colour{-1};
bool count_palettes = false;
std::vector<uint64_t> palette_ns;  // the window's frames with a new palette, during a fade
uint8_t last_dac[768];

int open_timed_display(int kind, int scale, HostBackend* b) {
    if (!host_sdl_open(kind, scale, b)) return 0;
    sdl_display = *b;
    b->present = [](void* user, uint8_t mode, const uint8_t* pixels, const uint8_t* dac) {
        sdl_display.present(user, mode, pixels, dac);
        const uint64_t t = now_ns();
        if (frame_colour.load() >= 0 && pixels[0] == frame_colour.load() && frame_ns.load() == 0) frame_ns = t;
        if (count_palettes && std::memcmp(dac, last_dac, sizeof last_dac) != 0) palette_ns.push_back(t);
        std::memcpy(last_dac, dac, sizeof last_dac);
    };
    return 1;
}

#ifdef ZL_HAVE_X11
// The user's keyboard: key presses sent to the window named "zorlam".
class Keyboard {
public:
    Keyboard() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ = find(DefaultRootWindow(display_));
        if (window_) {
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            XSync(display_, False);
        }
    }
    ~Keyboard() {
        if (display_) XCloseDisplay(display_);
    }
    bool ready() const { return window_ != 0; }
    // Sends a press and release of the space bar, noting first when.
    void press(std::atomic<uint64_t>& pressed) {
        const KeyCode code = XKeysymToKeycode(display_, XK_space);
        pressed = now_ns();
        send(KeyPress, code);
        send(KeyRelease, code);
        XSync(display_, False);
    }

private:
    Window find(Window w) {
        char* title = nullptr;
        if (XFetchName(display_, w, &title) && title) {
            const bool same = std::strcmp(title, "zorlam") == 0;
            XFree(title);
            if (same) return w;
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) found = find(children[i]);
            if (children) XFree(children);
        }
        return found;
    }
    void send(int type, KeyCode code) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = display_;
        e.xkey.window = window_;
        e.xkey.root = DefaultRootWindow(display_);
        e.xkey.keycode = code;
        e.xkey.same_screen = True;
        e.xkey.time = CurrentTime;
        XSendEvent(display_, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    Display* display_ = nullptr;
    Window window_ = 0;
};

// A key sent at a random moment of a game's loop (polling once a frame) to
// the sound and the frame it starts; {-1, -1} if either never came.
std::pair<double, double> key_latency(Keyboard& keyboard, const std::vector<uint8_t>& e, uint8_t colour) {
    settle(60);
    frame_ns = 0;
    frame_colour = colour;
    const uint64_t sounds = stats().sound_starts;
    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + std::rand() % 20000));
        keyboard.press(sent);
    });
    host_poll();  // a key left over from before is not this one's
    while (host_next_key() != HOST_KEY_NONE) {
    }
    bool seen = false;
    const uint64_t give_up = now_ns() + 3'000'000'000ull;
    uint64_t sound = 0;
    while (now_ns() < give_up && (sound == 0 || frame_ns.load() == 0 || !seen)) {
        host_poll();
        for (int key = host_next_key(); key != HOST_KEY_NONE; key = host_next_key()) {
            if (key != HOST_KEY_SPACE || seen || sent.load() == 0) continue;
            seen = true;
            snd_play(e.data());
            clear_page(colour);
            show_page(0, 1);
        }
        const HostSdlAudioStats s = stats();
        if (seen && sound == 0 && s.sound_starts > sounds) sound = s.sound_taken_ns;
        wait_frame();
    }
    sender.join();
    frame_colour = -1;
    if (sound == 0 || frame_ns.load() == 0) return {-1, -1};
    return {(static_cast<double>(sound) - static_cast<double>(sent.load())) / 1e6,
            (static_cast<double>(frame_ns.load()) - static_cast<double>(sent.load())) / 1e6};
}
#endif

// Processor time over wall time while `work` runs, in % of one core.
template <typename Work>
double cpu_share(Work work) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const uint64_t start = now_ns();
    work();
    const uint64_t wall = now_ns() - start;
    getrusage(RUSAGE_SELF, &after);
    const auto us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    return (us(after) - us(before)) * 1e3 / static_cast<double>(wall) * 100;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    if (rounds < 1 || argc > 2) {
        std::fprintf(stderr, "usage: sound_latency [ROUNDS]\n");
        return 2;
    }
#ifdef ZL_HAVE_X11
    XInitThreads();
#endif
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    host_sdl_register();
    host_register("timed", open_timed_display);
    const bool window = std::getenv("DISPLAY") && host_use_display("timed", 2);
    HostSdlAudioStats opened{};
    if (!host_use_audio("sdl")) {
        std::fprintf(stderr, "sound_latency: no SDL audio (%s)\n", host_sdl_audio_error());
        return 1;
    }
    host_sdl_audio_stats(&opened);
    const uint32_t default_ms = opened.latency_samples * 1000 / opened.device_rate;
    if (!gfx_init() || snd_start(0x220, 7, 1) == 0) {
        std::fprintf(stderr, "sound_latency: no page or no card\n");
        return 1;
    }
    const uint8_t time_constants[] = {131, 165, 211};  // 8,000, 10,989 and 22,222 samples a second
    std::vector<std::vector<uint8_t>> entries;
    for (const uint8_t tc : time_constants) entries.push_back(entry(tc));
    std::vector<uint32_t> latencies = {20, 50, 100};
    if (std::find(latencies.begin(), latencies.end(), default_ms) == latencies.end()) latencies.push_back(default_ms);

    std::map<std::string, std::vector<double>> rows;  // per row, each round's median
    auto add = [&](const std::string& row, std::vector<double> v) {
        if (!v.empty()) rows[row].push_back(median(std::move(v)));
    };
#ifdef ZL_HAVE_X11
    Keyboard keyboard;
    if (window && !keyboard.ready()) std::fprintf(stderr, "sound_latency: the window is not on the X server\n");
#endif
    Palette palette{};
    for (int i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<uint8_t>(i / 4);

    for (int round = 1; round <= rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round, rounds);
        for (const uint32_t ms : latencies) {
            host_sdl_set_audio_latency(ms);
            for (size_t k = 0; k < entries.size(); ++k) {
                std::vector<double> v;
                for (int i = 0; i < 3; ++i)
                    if (const double t = play_latency(entries[k]); t >= 0) v.push_back(t);
                char row[96];
                std::snprintf(row, sizeof row, "a%04u snd_play to the device, latency %u ms, %u Hz", ms, ms,
                              1000000u / (256u - time_constants[k]));
                add(row, v);
            }
        }
        host_sdl_set_audio_latency(default_ms);
#ifdef ZL_HAVE_X11
        if (window && keyboard.ready()) {
            std::vector<double> sound, frame;
            for (int i = 0; i < 5; ++i) {
                const auto [s, f] = key_latency(keyboard, entries[1], static_cast<uint8_t>(16 + (round * 5 + i) % 200));
                if (s >= 0) sound.push_back(s), frame.push_back(f);
            }
            add("b key in the window to its sound (10,989 Hz, default latency)", sound);
            add("c key in the window to its first frame", frame);
        }
#endif
        if (window) {
            set_palette(palette);
            host_wait_ms(30);
            // Each fade apart: the last palette of one is the first of the next.
            std::vector<double> gaps;
            size_t palettes = 0;
            const double cpu = cpu_share([&] {
                for (int fade = 0; fade < 2; ++fade) {
                    palette_ns.clear();
                    count_palettes = true;
                    if (fade == 0)
                        fade_to_black(palette, 0, 255);
                    else
                        fade_from_black(palette, 0, 255);
                    host_wait_ms(30);  // the last palette reaches the window
                    count_palettes = false;
                    palettes += palette_ns.size();
                    for (size_t i = 1; i < palette_ns.size(); ++i)
                        gaps.push_back(static_cast<double>(palette_ns[i] - palette_ns[i - 1]) / 1e6);
                }
            });
            rows["d fade to black and back: palettes reaching the window"].push_back(static_cast<double>(palettes));
            add("e fade: time between them, median (ms)", gaps);
            if (!gaps.empty()) rows["f fade: time between them, longest (ms)"].push_back(*std::max_element(gaps.begin(), gaps.end()));
            rows["g fade: processor time (% of a core)"].push_back(cpu);
        }
        settle(20);
        rows["h waiting (host_wait_ms): processor time (% of a core)"].push_back(cpu_share([] { host_wait_ms(500); }));
        std::vector<uint8_t> long_entry = entry(165);
        const uint32_t n = 10989 / 2;  // half a second
        long_entry.resize(n + 3);
        long_entry[0] = static_cast<uint8_t>(n & 0xFF);
        long_entry[1] = static_cast<uint8_t>(n >> 8);
        for (uint32_t i = 0; i < n; ++i) long_entry[3 + i] = (i / 12) % 2 ? 0x60 : 0xA0;
        rows["i playing a sound while waiting: processor time (% of a core)"].push_back(cpu_share([&] {
            snd_play(long_entry.data());
            host_wait_ms(500);
        }));
    }
    const HostSdlAudioStats end = stats();
    snd_stop();
    gfx_shutdown();
    host_shutdown();

    std::printf("Medians over %d rounds of each round's median (SDL audio driver \"%s\", a %u-sample device buffer at %u Hz, "
                "default latency %u ms):\n\n",
                rounds, std::getenv("SDL_AUDIODRIVER"), opened.buffer_samples, opened.device_rate, default_ms);
    std::printf("| measure | median | rounds' range |\n|---|---|---|\n");
    for (const auto& [name, v] : rows) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        std::printf("| %s | %.1f | %.1f-%.1f |\n", name.c_str() + name.find(' ') + 1, median(v), *lo, *hi);
    }
    std::printf("\nDevice: %llu samples delivered, %llu of them silence because the queue was empty; ran dry %llu "
                "times; %llu of the card's silent samples left out, %llu added.\n",
                static_cast<unsigned long long>(end.delivered), static_cast<unsigned long long>(end.underrun),
                static_cast<unsigned long long>(end.dry), static_cast<unsigned long long>(end.skipped),
                static_cast<unsigned long long>(end.added));
    return 0;
}
