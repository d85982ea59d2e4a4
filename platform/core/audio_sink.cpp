// The audio sink: every sample the card plays, with the silence between
// sounds, what the speaker did and what the FM chip played, handed to the
// host's audio back-end as they happen and kept for the recorder (its files:
// platform/record).
#include <algorithm>

#include "platform/core/host_hook.h"
#include "platform/machine.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {

// The speaker's cone: 0 at rest, +1 out, -1 in.
int speaker_span_level(const SpeakerSpan& s, uint64_t t_ns) {
    if (!s.enabled) return 0;
    if (!s.counting) return 1;  // held out
    const TimerWave wave{true, s.mode, s.divisor, s.origin_tick};
    return timer_wave_output(wave, timer_tick_at(t_ns)) ? 1 : -1;
}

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
    fm_.clear();
    fm_start_ns_ = 0;
}

void AudioSink::fm(uint64_t time_ns, const int16_t* mono, size_t count) {
    if (host_hook.play_fm && count > 0) host_hook.play_fm(mono, count);
    if (!host_hook.records_audio) return;
    if (fm_.empty()) fm_start_ns_ = time_ns;
    const size_t kept = std::min(count, fm_limit - std::min(fm_limit, fm_.size()));
    dropped_ += count - kept;
    fm_.insert(fm_.end(), mono, mono + kept);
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
    if (!host_hook.records_audio) return;  // another back-end plays it, and nobody asked to keep it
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
    if (t_ns >= speaker_now_.start_ns) return speaker_span_level(speaker_now_, t_ns);
    const auto after = std::upper_bound(speaker_.begin(), speaker_.end(), t_ns,
                                        [](uint64_t t, const SpeakerSpan& s) { return t < s.start_ns; });
    return speaker_span_level(*(after - 1), t_ns);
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
        if (host_hook.play_samples) host_hook.play_samples(start, period_ns, sample, count);
        return;
    }
    const auto play = host_hook.play_samples;
    for (uint64_t i = 0; play && i < count; ++i) {
        const int v = sample + speaker_amplitude * speaker_level_at(start + i * period_ns);
        play(start + i * period_ns, period_ns, static_cast<uint8_t>(std::clamp(v, 0, 255)), 1);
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
    const auto play = host_hook.play_samples;
    for (uint64_t i = 0; play && i < count; ++i) {
        const int v = 128 + speaker_amplitude * speaker_level_at(live_ns_ + i * speaker_live_period_ns);
        play(live_ns_ + i * speaker_live_period_ns, speaker_live_period_ns, static_cast<uint8_t>(v), 1);
    }
    live_ns_ += count * speaker_live_period_ns;
    fed_ns_ = live_ns_;
}

const std::vector<SpeakerSpan>& audio_sink_speaker() { return audio_sink().speaker_spans(); }

int speaker_level_at(uint64_t t_ns) { return audio_sink().speaker_level_at(t_ns); }

const std::vector<AudioRun>& audio_sink_runs() { return audio_sink().runs(); }

std::vector<uint8_t> audio_sink_samples() {
    std::vector<uint8_t> all;
    for (const AudioRun& r : audio_sink().runs()) all.insert(all.end(), r.samples.begin(), r.samples.end());
    return all;
}

const std::vector<int16_t>& audio_sink_fm() { return audio_sink().fm_samples(); }
uint64_t audio_sink_fm_start_ns() { return audio_sink().fm_start_ns(); }

uint64_t audio_sink_dropped() { return audio_sink().dropped(); }
void audio_sink_clear() { audio_sink().clear(); }

}  // namespace zl::platform
