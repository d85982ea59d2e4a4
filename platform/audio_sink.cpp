// The audio sink: every sample the card plays, with the silence between
// sounds, and its WAV writer.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/host_internal.h"
#include "platform/pc_parts.h"

namespace zl::platform {

void AudioSink::clear() {
    runs_.clear();
    total_ = 0;
    dropped_ = 0;
    last_end_ns_ = 0;
    any_ = false;
}

void AudioSink::append(uint32_t period_ns, uint8_t sample, uint64_t count) {
    host_play_samples(period_ns, sample, count);  // all of them, past the limit too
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
    if (any_ && time_ns > last_end_ns_) append(period_ns, 0x80, (time_ns - last_end_ns_) / period_ns);
    append(period_ns, sample, 1);
    any_ = true;
    last_end_ns_ = time_ns + period_ns;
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

}  // namespace

bool audio_sink_write_wav(std::FILE* stream, uint32_t rate) {
    const auto& runs = audio_sink().runs();
    std::vector<uint8_t> data;
    uint32_t fastest = UINT32_MAX;
    for (const AudioRun& r : runs) fastest = std::min(fastest, r.period_ns);
    const bool single = runs.size() <= 1 && rate == 0;
    if (single) {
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
    if (data.size() > 0xFFFFFFFFu - 44u) return false;
    std::vector<uint8_t> out;
    out.reserve(44 + data.size() + 1);
    const auto size = static_cast<uint32_t>(data.size());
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
    out.insert(out.end(), data.begin(), data.end());
    if (size & 1) out.push_back(0);  // chunks are padded to even sizes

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
