// The SDL2 audio back-end. The device is opened once, when the back-end
// starts, at one rate and format (48,000 Hz, signed 16-bit mono; SDL converts
// further for the real hardware). Every rate the card plays at is converted
// to the device's by libsoxr (or, built without it, an SDL audio stream);
// when the card's rate changes, what the converter still holds of the sound
// before goes into the queue first, so nothing is lost and nothing is added.
// The converter is also emptied when the card has played nothing for a while
// on the machine's clock (a sound's end): the card says nothing more until
// its next sound.
//
// libsoxr runs its quick cubic interpolation, which gives out each sample
// within a fifth of a millisecond of taking the card's: its 16-bit quality
// held back 12 to 13 ms at 8,000 and 10,989 Hz even with its smallest
// transform blocks (its filter's delay and blocks of 7.5 ms), more than half
// of a short latency, and the device ran dry in the middle of sounds. The
// card's 8-bit samples were held and filtered far more crudely by the card
// itself. SDL's audio stream holds back up to 512 of the card's samples
// (64 ms at 8 kHz).
//
// The FM chip's output (49,716 Hz) has a converter and a queue of its own,
// which the callback adds to the card's sound.
//
// The converted samples wait in a queue that SDL's callback drains; the
// device plays silence whenever the queue is empty. Every sample the card
// hands over comes with the time the card played it (the machine's clock is
// the host's), and is due on the device the latency after that: each
// callback notes when it ran and which of the device's samples it took, which
// says when any later one is due. The card's silence before a sound is where
// the queue is brought to time: silence is left out while the queue is ahead
// (a device a little slower than the card, a stall that filled it), and added
// while it is behind, so that the sound's first sample lands where it is due,
// whatever the card's rate, the batching of the samples and the converter's
// delay. Inside a sound the samples only follow one another: the latency is
// the margin that the program's jitter (fades, transitions, retrace waits,
// the idle sleeps) may take before the device runs dry in the middle of it.
#include <SDL.h>
#include <unistd.h>
#ifdef ZL_HAVE_SOXR
#include <soxr.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/host_internal.h"
#include "platform/machine.h"
#include "platform/sdl/host_sdl.h"
#include "platform/sdl/sdl_internal.h"

namespace zl::platform::sdl {
namespace {

constexpr uint8_t card_silence = 0x80;
constexpr int device_rate = 48000;
// 5 ms a callback, a whole number of milliseconds: SDL's disk driver sleeps
// that many whole milliseconds a buffer, so its pace is the real one. A
// sample is queued before the callback that takes it, up to a buffer before
// it is due: the shorter the buffer, the later the card's samples may come.
constexpr int device_buffer = 240;
constexpr uint32_t ring_seconds = 8;
// Card silence after this many silent samples is between sounds (the
// resampler's window is far shorter): leaving some out changes no sound.
constexpr uint32_t silent_run = 32;
// For the statistics, a sound starts with a sample louder than one step of
// the card's 8 bits (the converter's filter rings a little ahead of a sound)
// after 10 ms of none.
constexpr int audible = 256;
constexpr uint64_t sound_gap = device_rate / 100;

// The card quiet this long on the machine's clock (it hands a sample over
// every quarter millisecond or less while a sound plays) has ended its sound:
// what the converter holds of it is queued then. The machine's time, not the
// host's: a program that did not let the card run for a while has not ended
// the sound, and the converter must not start afresh in its middle.
constexpr uint64_t quiet_card_ns = 5'000'000;

std::string open_error;

// From the card's rate to the device's, appending to `out`.
class Converter {
public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { reset(0); }

    uint32_t rate() const { return rate_; }
    bool holding() const { return holding_; }

    // A converter for rate (0: none).
    bool reset(uint32_t asked) {
        uint32_t rate = asked;
#ifdef ZL_HAVE_SOXR
        if (soxr_) soxr_delete(soxr_);
        soxr_ = nullptr;
        if (rate != 0) {
            soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
            io.flags |= SOXR_NO_DITHER;  // the card's silence stays 0
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
            const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
            soxr_error_t error = nullptr;
            soxr_ = soxr_create(rate, device_rate, 1, &error, &io, &quality, &runtime);
            if (!soxr_) rate = 0;
        }
#else
        if (stream_) SDL_FreeAudioStream(stream_);
        stream_ = nullptr;
        if (rate != 0) {
            stream_ = SDL_NewAudioStream(AUDIO_U8, 1, static_cast<int>(rate), AUDIO_S16SYS, 1, device_rate);
            if (!stream_) rate = 0;
        }
#endif
        rate_ = rate;
        holding_ = false;
        return rate_ == asked;
    }

    // Device samples the converter holds back now, about.
    double held() const {
#ifdef ZL_HAVE_SOXR
        return soxr_ ? soxr_delay(soxr_) : 0.0;
#else
        return stream_ ? SDL_AudioStreamAvailable(stream_) / 2.0 : 0.0;
#endif
    }

    void put(const uint8_t* samples, size_t count, std::vector<int16_t>& out) {
        if (rate_ == 0 || count == 0) return;
        holding_ = true;
#ifdef ZL_HAVE_SOXR
        in_.resize(count);
        for (size_t i = 0; i < count; ++i) in_[i] = static_cast<int16_t>((samples[i] - 128) * 256);
        run(in_.data(), count, out);
#else
        if (SDL_AudioStreamPut(stream_, samples, static_cast<int>(count)) == 0) take(out);
#endif
    }

#ifdef ZL_HAVE_SOXR
    // Signed 16-bit samples (the FM chip's), converted as they come.
    void put16(const int16_t* samples, size_t count, std::vector<int16_t>& out) {
        if (rate_ == 0 || count == 0) return;
        holding_ = true;
        run(samples, count, out);
    }
#endif

    // Everything still held, and a fresh start for the next sound.
    void flush(std::vector<int16_t>& out) {
        if (rate_ == 0 || !holding_) return;
#ifdef ZL_HAVE_SOXR
        run(nullptr, 0, out);
        soxr_clear(soxr_);
#else
        SDL_AudioStreamFlush(stream_);
        take(out);
        reset(rate_);
#endif
        holding_ = false;
    }

private:
#ifdef ZL_HAVE_SOXR
    // in null: the end of the input, all of the output.
    void run(const int16_t* in, size_t count, std::vector<int16_t>& out) {
        const size_t room = count * device_rate / rate_ + 4096;
        size_t done = 0;
        for (;;) {
            const size_t at = out.size();
            out.resize(at + room);
            size_t used = 0, made = 0;
            const soxr_error_t error = soxr_process(soxr_, in ? in + done : nullptr, in ? count - done : 0, &used,
                                                    out.data() + at, room, &made);
            out.resize(at + made);
            done += used;
            if (error || (used == 0 && made == 0) || (in && done >= count && made < room)) break;
        }
    }
    soxr_t soxr_ = nullptr;
    std::vector<int16_t> in_;
#else
    void take(std::vector<int16_t>& out) {
        const int available = SDL_AudioStreamAvailable(stream_);
        if (available <= 0) return;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(available) / 2);
        const int got = SDL_AudioStreamGet(stream_, out.data() + at, available);
        out.resize(at + static_cast<size_t>(std::max(got, 0)) / 2);
    }
    SDL_AudioStream* stream_ = nullptr;
#endif
    uint32_t rate_ = 0;
    bool holding_ = false;
};

using Clock = std::chrono::steady_clock;

struct Audio {
    SDL_AudioDeviceID device = 0;
    Converter converter;
    uint32_t run = 0;                // card silence in a row, so far
    bool begun = false;              // the card has handed something over
    uint64_t card_end_ns = 0;        // when the last sample handed over ended, on the machine's clock
    std::vector<uint8_t> kept;       // scratch: the card's samples queued
    std::vector<int16_t> converted;  // scratch: out of the converter
    // Ring of queued device samples and the callback's state; touched under
    // the device lock only.
    std::vector<int16_t> ring = std::vector<int16_t>(static_cast<size_t>(device_rate) * ring_seconds);
    size_t head = 0, count = 0;
    size_t latency = 0;             // device samples
    uint64_t taken = 0;             // device samples the callbacks handed on, silence included
    uint64_t callback_first = 0;    // of those, the first the last callback handed on
    Clock::time_point callback_at;  // when it ran
    uint64_t quiet = 0;             // silent device samples in a row, to the last callback's end
    bool playing = false;           // the last callback took from the queue
    HostSdlAudioStats stats{};
    // The FM chip's output: converted on its own and queued in a ring of its
    // own, which the callback adds to the card's (under the device lock).
    Converter fm_converter;
    std::vector<int16_t> fm_converted;
    std::vector<int16_t> fm_ring = std::vector<int16_t>(static_cast<size_t>(device_rate) * 2);
    size_t fm_head = 0, fm_count = 0;
    bool fm_started = false;
};

Audio* current = nullptr;

size_t latency_samples(uint32_t ms) { return static_cast<size_t>(ms) * device_rate / 1000; }

uint64_t clock_ns(Clock::time_point t) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// The FM chip's samples added to the card's, once its own latency is queued.
void mix_fm(Audio& a, int16_t* out, size_t want) {
    if (!a.fm_started && a.fm_count >= a.latency && a.fm_count > 0) a.fm_started = true;
    if (!a.fm_started) return;
    const size_t n = std::min(want, a.fm_count);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(std::clamp(out[i] + a.fm_ring[(a.fm_head + i) % a.fm_ring.size()], -32768, 32767));
    a.fm_head = (a.fm_head + n) % a.fm_ring.size();
    a.fm_count -= n;
    if (n < want) a.fm_started = false;
}

void callback(void* user, Uint8* bytes, int len) {
    auto& a = *static_cast<Audio*>(user);
    const Clock::time_point now = Clock::now();
    auto* out = reinterpret_cast<int16_t*>(bytes);
    const size_t want = static_cast<size_t>(len) / sizeof(int16_t);
    const size_t n = std::min(want, a.count);
    for (size_t i = 0; i < n; ++i) {
        out[i] = a.ring[(a.head + i) % a.ring.size()];
        if (out[i] != 0) ++a.stats.sound;
        if (std::abs(out[i]) <= audible) {
            ++a.quiet;
            continue;
        }
        // The first sample of a sound: the moment it is due on the device.
        if (a.quiet >= sound_gap) {
            ++a.stats.sound_starts;
            a.stats.sound_taken_ns = clock_ns(now) + i * 1'000'000'000ull / device_rate;
        }
        a.quiet = 0;
    }
    a.head = (a.head + n) % a.ring.size();
    a.count -= n;
    a.stats.delivered += n;
    a.callback_first = a.taken;
    a.callback_at = now;
    a.taken += want;
    if (n > 0 && !a.playing) {
        a.playing = true;
        ++a.stats.starts;
    }
    if (n < want) {
        std::fill(out + n, out + want, int16_t{0});
        a.quiet += want - n;
        if (a.playing) {
            a.playing = false;
            ++a.stats.dry;
        }
        if (a.stats.received > 0) a.stats.underrun += want - n;
    }
    mix_fm(a, out, want);
}

// Under the device lock.
void enqueue(Audio& a, const int16_t* samples, size_t count) {
    const size_t room = a.ring.size() - a.count;
    const size_t n = std::min(count, room);
    for (size_t i = 0; i < n; ++i) a.ring[(a.head + a.count + i) % a.ring.size()] = samples[i];
    a.count += n;
    a.stats.overflow += count - n;
}

void queue_converted(Audio& a) {
    if (a.converted.empty()) return;
    SDL_LockAudioDevice(a.device);
    enqueue(a, a.converted.data(), a.converted.size());
    SDL_UnlockAudioDevice(a.device);
    a.converted.clear();
}

// When the samples being handed over ended, on the host's clock.
Clock::time_point handed_end() {
    const uint64_t end = host_audio_handed_end_ns(), reading = clock_reading_ns();
    return Clock::now() - std::chrono::nanoseconds(reading > end ? reading - end : 0);
}

// Every sample of the card is due on the device the latency after the card
// played it. Inside a sound the samples follow one another as they come;
// in the card's silence before a sound (and before its first) the queue is
// brought to where the next sample is due: silence is left out while the
// queue is ahead of it, and added while the queue is behind.
void play(void* user, const uint8_t* samples, uint32_t count, uint32_t rate) {
    auto& a = *static_cast<Audio*>(user);
    if (count == 0 || rate == 0) return;
    const Clock::time_point end = handed_end();
    a.card_end_ns = host_audio_handed_end_ns();
    if (a.converter.rate() != rate) {
        a.converter.flush(a.converted);
        queue_converted(a);
        if (!a.converter.reset(rate)) return;
    }
    SDL_LockAudioDevice(a.device);
    a.stats.received += count;
    // Where the next sample queued goes on the device, in device samples.
    double at = static_cast<double>(a.taken + a.count);
    const auto due_base = static_cast<double>(a.callback_first);
    const Clock::time_point due_from =
        a.callback_at - std::chrono::nanoseconds(static_cast<int64_t>(a.latency) * 1'000'000'000 / device_rate);
    const auto latency = static_cast<double>(a.latency);
    SDL_UnlockAudioDevice(a.device);
    at += a.converter.held();
    const double step = static_cast<double>(device_rate) / rate;
    // Where sample i is due, as the device's last callback paces it.
    const double first_due =
        due_base + std::chrono::duration<double>(end - due_from).count() * device_rate - count * step;
    a.kept.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t s = samples[i];
        a.run = s == card_silence ? a.run + 1 : 0;
        if (a.run > silent_run || !a.begun) {
            const double due = first_due + i * step;
            if (s == card_silence && at > due + step) {
                ++a.stats.skipped;
                continue;
            }
            if (at + step < due) {
                const auto added = static_cast<size_t>(std::min(due - at, latency + device_buffer) / step);
                a.kept.insert(a.kept.end(), added, card_silence);
                a.stats.added += added;
                at += static_cast<double>(added) * step;
            }
        }
        a.begun = true;
        a.kept.push_back(s);
        at += step;
    }
    a.converter.put(a.kept.data(), a.kept.size(), a.converted);
    queue_converted(a);
}

#ifdef ZL_HAVE_SOXR
// The chip plays without pause from its first write on; a device a little
// slower than the machine would make its queue grow, so what lies beyond
// twice the latency is let go, oldest first.
void play_fm(void* user, const int16_t* samples, uint32_t count, uint32_t rate) {
    auto& a = *static_cast<Audio*>(user);
    if (count == 0 || rate == 0) return;
    if (a.fm_converter.rate() != rate && !a.fm_converter.reset(rate)) return;
    a.fm_converter.put16(samples, count, a.fm_converted);
    SDL_LockAudioDevice(a.device);
    for (const int16_t v : a.fm_converted) {
        if (a.fm_count == a.fm_ring.size()) {
            a.fm_head = (a.fm_head + 1) % a.fm_ring.size();
            --a.fm_count;
        }
        a.fm_ring[(a.fm_head + a.fm_count++) % a.fm_ring.size()] = v;
    }
    const size_t most = std::min(a.fm_ring.size(), 2 * a.latency + device_buffer);
    if (a.fm_count > most) {
        a.fm_head = (a.fm_head + a.fm_count - most) % a.fm_ring.size();
        a.fm_count = most;
    }
    SDL_UnlockAudioDevice(a.device);
    a.fm_converted.clear();
}
#endif

void pump(void* user) {
    auto& a = *static_cast<Audio*>(user);
    if (a.converter.holding() && now_ns() >= a.card_end_ns + quiet_card_ns) {
        a.converter.flush(a.converted);
        queue_converted(a);
    }
}

// What is queued still reaches the device before it closes, within reason.
void drain(Audio& a) {
    constexpr uint32_t longest_ms = 3000;
    a.converter.flush(a.converted);
    queue_converted(a);
    for (uint32_t waited = 0; waited < longest_ms; waited += 5) {
        SDL_LockAudioDevice(a.device);
        const size_t left = a.count;
        SDL_UnlockAudioDevice(a.device);
        if (left == 0) break;
        SDL_Delay(5);
    }
    // The device's own buffer, handed over by the last callback, plays out.
    SDL_Delay(1 + device_buffer * 1000u / device_rate);
}

void close(void* user) {
    auto* a = static_cast<Audio*>(user);
    drain(*a);
    SDL_CloseAudioDevice(a->device);
    a->converter.reset(0);
    a->fm_converter.reset(0);
    if (current == a) current = nullptr;
    delete a;
    quit_subsystem(SDL_INIT_AUDIO);
}

// The system's sound library (ALSA's above all) writes its own complaints to
// standard error while SDL looks for a device, a dozen lines for a missing
// card. They are held while the device opens: dropped when it does not open
// (the back-end's caller says so in a line of its own), passed on when it does.
class HeldStderr {
public:
    HeldStderr() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0 && dup2(fileno(file_), STDERR_FILENO) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
    void release(bool pass_on) {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        if (pass_on && file_) {
            std::rewind(file_);
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) std::fwrite(buffer, 1, n, stderr);
        }
    }
    ~HeldStderr() {
        release(true);
        if (file_) std::fclose(file_);
    }
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
};

bool open_device(Audio& a) {
    HeldStderr held;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        open_error = SDL_GetError();
        held.release(false);
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    if (stand_in_driver(driver, "SDL_AUDIODRIVER")) {
        open_error = std::string("SDL found only its \"") + (driver ? driver : "?") + "\" driver";
        quit_subsystem(SDL_INIT_AUDIO);
        held.release(false);
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = device_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = device_buffer;
    want.callback = callback;
    want.userdata = &a;
    SDL_AudioSpec have{};
    a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts for the hardware
    if (a.device == 0) {
        open_error = SDL_GetError();
        quit_subsystem(SDL_INIT_AUDIO);
        held.release(false);
        return false;
    }
    held.release(true);
    a.latency = latency_samples(host_audio_latency_ms());
    a.callback_at = Clock::now();
    a.stats.device_rate = device_rate;
    a.stats.buffer_samples = have.samples;
    a.stats.latency_samples = static_cast<uint32_t>(a.latency);
    SDL_PauseAudioDevice(a.device, 0);
    return true;
}

}  // namespace

int open_audio(HostBackend* backend) {
    auto* a = new Audio();
    if (!open_device(*a)) {
        delete a;
        host_backend_failed(open_error.c_str());
        return 0;
    }
    open_error.clear();
    current = a;
    *backend = HostBackend{};
    backend->user = a;
    backend->play = play;
#ifdef ZL_HAVE_SOXR
    backend->play_fm = play_fm;
#endif
    backend->pump = pump;
    backend->close = close;
    return 1;
}

int set_audio_latency(uint32_t ms) {
    if (!host_set_audio_latency(ms)) return 0;
    if (current) {
        SDL_LockAudioDevice(current->device);
        current->latency = latency_samples(ms);
        current->stats.latency_samples = static_cast<uint32_t>(current->latency);
        SDL_UnlockAudioDevice(current->device);
    }
    return 1;
}

const char* audio_error() { return open_error.c_str(); }

void audio_stats(HostSdlAudioStats* stats) {
    if (!stats) return;
    *stats = HostSdlAudioStats{};
    if (!current) return;
    SDL_LockAudioDevice(current->device);
    *stats = current->stats;
    stats->queued = static_cast<uint32_t>(current->count);
    SDL_UnlockAudioDevice(current->device);
}

}  // namespace zl::platform::sdl
