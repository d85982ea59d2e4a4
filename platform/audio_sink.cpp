// The audio sink: every sample the card plays, with the silence between
// sounds, what the speaker did, and the WAV writer that mixes the two.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/host_internal.h"
#include "platform/machine.h"
#include "platform/pc_parts.h"

namespace zl::platform {
namespace {

// The speaker's cone: 0 at rest, +1 out, -1 in.
int level_of(const SpeakerSpan& s, uint64_t t_ns) {
    if (!s.enabled) return 0;
    if (!s.counting) return 1;  // held out
    const TimerWave wave{true, s.mode, s.divisor, s.origin_tick};
    return timer_wave_output(wave, timer_tick_at(t_ns)) ? 1 : -1;
}

}  // namespace

void AudioSink::clear() {
    runs_.clear();
    total_ = 0;
    dropped_ = 0;
    last_end_ns_ = 0;
    any_ = false;
    first_ns_ = 0;
    speaker_.clear();
    speaker_now_ = {};
    live_ns_ = 0;
    fed_ns_ = 0;
    last_period_ = 0;
}

void AudioSink::speaker(const SpeakerSpan& span) {
    // Live output of the speaker begins with its first sound, not before.
    if (span.enabled && !speaker_now_.enabled) live_ns_ = std::max(live_ns_, span.start_ns);
    speaker_now_ = span;
    if (!speaker_.empty()) {
        const SpeakerSpan& last = speaker_.back();
        const bool same = last.enabled == span.enabled && last.counting == span.counting &&
                          (!span.counting || (last.mode == span.mode && last.divisor == span.divisor &&
                                              last.origin_tick == span.origin_tick));
        if (same) return;
        if (last.start_ns == span.start_ns) {
            speaker_.back() = span;
            return;
        }
        if (!span.enabled && !last.enabled) return;
    } else if (!span.enabled) {
        return;  // silent from the start
    }
    if (speaker_.size() < speaker_limit) speaker_.push_back(span);
}

void AudioSink::append(uint32_t period_ns, uint8_t sample, uint64_t count) {
    const uint64_t room = limit - std::min(limit, total_);
    const uint64_t kept = std::min(count, room);
    dropped_ += count - kept;
    if (kept == 0) return;
    if (runs_.empty() || runs_.back().period_ns != period_ns) runs_.push_back({period_ns, {}});
    runs_.back().samples.insert(runs_.back().samples.end(), kept, sample);
    total_ += kept;
}

void AudioSink::add(uint64_t time_ns, uint32_t period_ns, uint8_t sample) {
    // A gap since the last sample ended is silence, counted in whole periods.
    if (any_ && time_ns > last_end_ns_) {
        const uint64_t gap = (time_ns - last_end_ns_) / period_ns;
        live(last_end_ns_, period_ns, 0x80, gap);
        append(period_ns, 0x80, gap);
    }
    if (!any_) first_ns_ = time_ns;
    live(time_ns, period_ns, sample, 1);
    append(period_ns, sample, 1);
    last_period_ = period_ns;
    any_ = true;
    last_end_ns_ = time_ns + period_ns;
}

int AudioSink::speaker_level_at(uint64_t t_ns) const {
    if (speaker_.empty() || t_ns < speaker_.front().start_ns) return 0;
    if (t_ns >= speaker_now_.start_ns) return level_of(speaker_now_, t_ns);
    const auto after = std::upper_bound(speaker_.begin(), speaker_.end(), t_ns,
                                        [](uint64_t t, const SpeakerSpan& s) { return t < s.start_ns; });
    return level_of(*(after - 1), t_ns);
}

bool AudioSink::speaker_audible_after(uint64_t t_ns) const {
    return !speaker_.empty() && (speaker_now_.enabled || speaker_now_.start_ns > t_ns);
}

// The card's samples to the host (all of them, past the sink's limit too),
// from where the host's sound has got to, with the speaker mixed in.
void AudioSink::live(uint64_t time_ns, uint32_t period_ns, uint8_t sample, uint64_t count) {
    // Only what the speaker already filled on its own is left out: the card's
    // samples otherwise all go, in order, as the sink keeps them.
    uint64_t skip = 0;
    if (fed_ns_ > time_ns) skip = std::min(count, (fed_ns_ - time_ns + period_ns - 1) / period_ns);
    const uint64_t start = time_ns + skip * period_ns;
    count -= skip;
    if (count == 0) return;
    live_ns_ = std::max(live_ns_, start + count * period_ns);
    if (!speaker_audible_after(start)) {
        host_play_samples(period_ns, sample, count);
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const int v = sample + speaker_amplitude * speaker_level_at(start + i * period_ns);
        host_play_samples(period_ns, static_cast<uint8_t>(std::clamp(v, 0, 255)), 1);
    }
}

uint64_t AudioSink::next_event_ns() const {
    return speaker_audible_after(live_ns_) ? live_ns_ + speaker_live_batch_ns : UINT64_MAX;
}

void AudioSink::run_until(uint64_t now) {
    if (!speaker_audible_after(live_ns_) || now <= live_ns_) return;
    // While the card plays, the speaker goes out with its samples.
    if (any_ && now < last_end_ns_ + 2 * static_cast<uint64_t>(last_period_)) return;
    const uint64_t count = (now - live_ns_) / speaker_live_period_ns;
    for (uint64_t i = 0; i < count; ++i) {
        const int v = 128 + speaker_amplitude * speaker_level_at(live_ns_ + i * speaker_live_period_ns);
        host_play_samples(speaker_live_period_ns, static_cast<uint8_t>(v), 1);
    }
    live_ns_ += count * speaker_live_period_ns;
    fed_ns_ = live_ns_;
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr uint32_t speaker_rate = 44100;  // enough for the speaker's square waves
constexpr int speaker_amplitude = AudioSink::speaker_amplitude;

// The card's samples and the speaker on one time line at `rate`, from the
// first sound to the last.
std::vector<uint8_t> mix_with_speaker(const AudioSink& sink, uint32_t rate) {
    const auto& runs = sink.runs();
    const auto& spans = sink.speaker_spans();
    uint64_t card_end = sink.first_ns();
    for (const AudioRun& r : runs) card_end += static_cast<uint64_t>(r.period_ns) * r.samples.size();
    const uint64_t speaker_end = spans.back().enabled ? std::max(now_ns(), spans.back().start_ns) : spans.back().start_ns;
    const uint64_t start = runs.empty() ? spans.front().start_ns : std::min(sink.first_ns(), spans.front().start_ns);
    const uint64_t end = runs.empty() ? speaker_end : std::max(card_end, speaker_end);
    std::vector<uint8_t> data;
    size_t run = 0, span = 0;
    uint64_t run_start = sink.first_ns();
    for (uint64_t frame = 0;; ++frame) {
        const uint64_t t = start + frame * 1000000000u / rate;
        if (t >= end) break;
        int value = 128;
        while (run < runs.size() &&
               t >= run_start + static_cast<uint64_t>(runs[run].period_ns) * runs[run].samples.size()) {
            run_start += static_cast<uint64_t>(runs[run].period_ns) * runs[run].samples.size();
            ++run;
        }
        if (run < runs.size() && t >= run_start) value = runs[run].samples[static_cast<size_t>((t - run_start) / runs[run].period_ns)];
        while (span + 1 < spans.size() && spans[span + 1].start_ns <= t) ++span;
        if (t >= spans[span].start_ns) value += speaker_amplitude * level_of(spans[span], t);
        data.push_back(static_cast<uint8_t>(std::clamp(value, 0, 255)));
    }
    return data;
}

}  // namespace

const std::vector<SpeakerSpan>& audio_sink_speaker() { return audio_sink().speaker_spans(); }

int speaker_level_at(uint64_t t_ns) { return audio_sink().speaker_level_at(t_ns); }

std::vector<uint8_t> wav_u8_mono(const uint8_t* samples, size_t count, uint32_t rate) {
    std::vector<uint8_t> out;
    if (count > 0xFFFFFFFFu - 44u) return out;
    out.reserve(44 + count + 1);
    const auto size = static_cast<uint32_t>(count);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + size + (size & 1));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);     // PCM
    put16(out, 1);     // mono
    put32(out, rate);
    put32(out, rate);  // bytes a second
    put16(out, 1);     // block align
    put16(out, 8);     // bits a sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, size);
    out.insert(out.end(), samples, samples + count);
    if (size & 1) out.push_back(0);  // chunks are padded to even sizes
    return out;
}

bool audio_sink_write_wav(std::FILE* stream, uint32_t rate) {
    const auto& runs = audio_sink().runs();
    std::vector<uint8_t> data;
    uint32_t fastest = UINT32_MAX;
    for (const AudioRun& r : runs) fastest = std::min(fastest, r.period_ns);
    const bool single = runs.size() <= 1 && rate == 0;
    if (!audio_sink().speaker_spans().empty()) {
        if (rate == 0) rate = std::max(speaker_rate, runs.empty() ? 0u : static_cast<uint32_t>(1000000000u / fastest));
        data = mix_with_speaker(audio_sink(), rate);
    } else if (single) {
        if (!runs.empty()) data = runs.front().samples;
        rate = runs.empty() ? 8000u : static_cast<uint32_t>(1000000000u / runs.front().period_ns);
    } else {
        if (rate == 0) rate = static_cast<uint32_t>(1000000000u / fastest);
        // Sample and hold: output frame j shows the sample playing at j / rate.
        uint64_t start_ns = 0;  // where the current run begins, in ns
        uint64_t frame = 0;
        for (const AudioRun& r : runs) {
            const uint64_t end_ns = start_ns + static_cast<uint64_t>(r.period_ns) * r.samples.size();
            for (;;) {
                const uint64_t t = frame * 1000000000u / rate;
                if (t >= end_ns) break;
                data.push_back(r.samples[static_cast<size_t>((t - start_ns) / r.period_ns)]);
                ++frame;
            }
            start_ns = end_ns;
        }
    }
    const std::vector<uint8_t> out = wav_u8_mono(data.data(), data.size(), rate);
    if (out.empty()) return false;

    if (!stream) return false;
    return std::fwrite(out.data(), 1, out.size(), stream) == out.size() && std::fflush(stream) == 0;
}

bool audio_sink_write_wav(const std::string& path, uint32_t rate) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    if (!audio_sink_write_wav(file.get(), rate)) return false;
    return std::fclose(file.release()) == 0;
}

const std::vector<AudioRun>& audio_sink_runs() { return audio_sink().runs(); }

std::vector<uint8_t> audio_sink_samples() {
    std::vector<uint8_t> all;
    for (const AudioRun& r : audio_sink().runs()) all.insert(all.end(), r.samples.begin(), r.samples.end());
    return all;
}

uint64_t audio_sink_dropped() { return audio_sink().dropped(); }
void audio_sink_clear() { audio_sink().clear(); }

}  // namespace zl::platform
