// The SDL2 audio back-end: the card's samples, 8-bit unsigned mono, go into a
// queue that SDL's callback drains. The device is opened at the rate of the
// first samples, and SDL converts for the real device; samples at another rate
// later go through an SDL audio stream to the device's rate.
//
// The queue starts the device only once it holds two device buffers, so the
// callback does not run dry between two hand-overs. When it does run dry (a
// gap between sounds, a stalled program) the device plays silence, and the
// silence the card shows for that time when its next sound starts is not
// queued again: it was heard already, and queueing it would delay the sound.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/sdl/host_sdl.h"
#include "platform/sdl/sdl_internal.h"

namespace zl::platform::sdl {
namespace {

constexpr uint8_t silence = 0x80;

struct Audio {
    SDL_AudioDeviceID device = 0;
    uint32_t rate = 0;             // the device's
    uint32_t buffer = 0;           // samples per callback
    SDL_AudioStream* stream = nullptr;  // from stream_rate to rate
    uint32_t stream_rate = 0;
    // Ring of queued samples; touched under the device lock only.
    std::vector<uint8_t> ring;
    size_t head = 0, count = 0;
    bool started = false;          // the queue filled up once since it ran dry
    uint64_t owed = 0;             // silence the device played in place of samples
    HostSdlAudioStats stats{};
};

Audio* current = nullptr;

void callback(void* user, Uint8* out, int len) {
    auto& a = *static_cast<Audio*>(user);
    const auto want = static_cast<size_t>(len);
    if (!a.started && a.count >= 2 * static_cast<size_t>(a.buffer)) a.started = true;
    size_t n = a.started ? std::min(want, a.count) : 0;
    for (size_t i = 0; i < n; ++i) {
        out[i] = a.ring[(a.head + i) % a.ring.size()];
        if (out[i] != silence) ++a.stats.sound;
    }
    a.head = (a.head + n) % a.ring.size();
    a.count -= n;
    a.stats.delivered += n;
    if (n < want) {
        std::fill(out + n, out + want, silence);
        a.stats.underrun += want - n;
        if (a.stats.received > 0) a.owed += want - n;  // before the first sound it stands in for nothing
        a.started = false;
    }
}

void enqueue(Audio& a, const uint8_t* samples, size_t count) {
    size_t i = 0;
    // Leading silence the device has played already.
    while (i < count && a.owed > 0 && samples[i] == silence) {
        ++i;
        --a.owed;
        ++a.stats.skipped;
    }
    if (i < count) a.owed = 0;
    for (; i < count; ++i) {
        if (a.count == a.ring.size()) {
            a.stats.overflow += count - i;
            break;
        }
        a.ring[(a.head + a.count) % a.ring.size()] = samples[i];
        ++a.count;
    }
}

bool open_device(Audio& a, uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_U8;
    want.channels = 1;
    // About 10 ms a callback: a power of two, as some drivers need.
    uint32_t samples = 64;
    while (samples * 2 <= rate / 100) samples *= 2;
    want.samples = static_cast<Uint16>(samples);
    want.callback = callback;
    want.userdata = &a;
    SDL_AudioSpec have{};
    a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts
    if (a.device == 0) return false;
    a.rate = rate;
    a.buffer = have.samples;
    a.ring.assign(std::max<size_t>(rate, 4u * a.buffer), silence);  // a second
    a.stats.device_rate = rate;
    a.stats.buffer_samples = a.buffer;
    SDL_PauseAudioDevice(a.device, 0);
    return true;
}

void play(void* user, const uint8_t* samples, uint32_t count, uint32_t rate) {
    auto& a = *static_cast<Audio*>(user);
    if (count == 0 || rate == 0) return;
    if (a.device == 0 && !open_device(a, rate)) return;
    SDL_LockAudioDevice(a.device);
    a.stats.received += count;
    if (rate == a.rate) {
        enqueue(a, samples, count);
    } else {
        if (!a.stream || a.stream_rate != rate) {
            if (a.stream) SDL_FreeAudioStream(a.stream);
            a.stream = SDL_NewAudioStream(AUDIO_U8, 1, static_cast<int>(rate), AUDIO_U8, 1, static_cast<int>(a.rate));
            a.stream_rate = rate;
        }
        if (a.stream && SDL_AudioStreamPut(a.stream, samples, static_cast<int>(count)) == 0) {
            uint8_t converted[1024];
            int got = 0;
            while ((got = SDL_AudioStreamGet(a.stream, converted, sizeof converted)) > 0)
                enqueue(a, converted, static_cast<size_t>(got));
        }
    }
    a.stats.queued = static_cast<uint32_t>(a.count);
    SDL_UnlockAudioDevice(a.device);
}

// What is queued still reaches the device before it closes, within reason.
void drain(Audio& a) {
    constexpr uint32_t longest_ms = 3000;
    SDL_LockAudioDevice(a.device);
    a.started = true;  // a short tail plays without the start-up cushion
    SDL_UnlockAudioDevice(a.device);
    for (uint32_t waited = 0; waited < longest_ms; waited += 5) {
        SDL_LockAudioDevice(a.device);
        const size_t left = a.count;
        SDL_UnlockAudioDevice(a.device);
        if (left == 0) break;
        SDL_Delay(5);
    }
    // The device's own buffer, handed over by the last callback, plays out.
    SDL_Delay(1 + a.buffer * 1000u / a.rate);
}

void close(void* user) {
    auto* a = static_cast<Audio*>(user);
    if (a->device) {
        drain(*a);
        SDL_CloseAudioDevice(a->device);
    }
    if (a->stream) SDL_FreeAudioStream(a->stream);
    if (current == a) current = nullptr;
    delete a;
    quit_subsystem(SDL_INIT_AUDIO);
}

}  // namespace

int open_audio(HostBackend* backend) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    if (stand_in_driver(SDL_GetCurrentAudioDriver(), "SDL_AUDIODRIVER")) {
        quit_subsystem(SDL_INIT_AUDIO);
        return 0;
    }
    auto* a = new Audio();
    current = a;
    *backend = HostBackend{};
    backend->user = a;
    backend->play = play;
    backend->close = close;
    return 1;
}

void audio_stats(HostSdlAudioStats* stats) {
    if (!stats) return;
    *stats = HostSdlAudioStats{};
    if (!current) return;
    if (current->device) SDL_LockAudioDevice(current->device);
    *stats = current->stats;
    stats->queued = static_cast<uint32_t>(current->count);
    if (current->device) SDL_UnlockAudioDevice(current->device);
}

}  // namespace zl::platform::sdl
