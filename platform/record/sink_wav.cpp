// The sound recorder's files: the audio sink's samples and the speaker on
// one time line, as an 8-bit unsigned mono WAV file; with the FM chip's
// output as well, as a 16-bit signed one.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/machine.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {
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
        if (t >= spans[span].start_ns) value += speaker_amplitude * speaker_span_level(spans[span], t);
        data.push_back(static_cast<uint8_t>(std::clamp(value, 0, 255)));
    }
    return data;
}

// The card's samples, the speaker and the FM chip's output on one time line
// at `rate`, 16-bit signed, from the first sound to the last: the card's
// 8-bit samples and the speaker scaled up and held for each frame, as in the
// 8-bit files.
std::vector<int16_t> mix_with_fm(const AudioSink& sink, uint32_t rate) {
    const auto& runs = sink.runs();
    const auto& spans = sink.speaker_spans();
    const auto& fm = sink.fm_samples();
    // At the chip's own rate its samples go in as they are; at another rate
    // they are converted first (where the chip's synthesis brought a converter).
    std::vector<int16_t> converted;
    if (rate == opl_rate_hz) converted = fm;
    else if (const FmResampler convert = fm_resampler()) converted = convert(fm.data(), fm.size(), opl_rate_hz, rate);
    uint64_t card_end = sink.first_ns();
    for (const AudioRun& r : runs) card_end += static_cast<uint64_t>(r.period_ns) * r.samples.size();
    const uint64_t fm_start = sink.fm_start_ns();
    const uint64_t fm_end = fm_start + fm.size() * 1'000'000'000ull / opl_rate_hz;
    uint64_t start = fm_start, end = fm_end;
    if (!runs.empty()) {
        start = std::min(start, sink.first_ns());
        end = std::max(end, card_end);
    }
    if (!spans.empty()) {
        start = std::min(start, spans.front().start_ns);
        end = std::max(end, spans.back().enabled ? std::max(now_ns(), spans.back().start_ns) : spans.back().start_ns);
    }
    std::vector<int16_t> data;
    size_t run = 0, span = 0;
    uint64_t run_start = sink.first_ns();
    for (uint64_t frame = 0;; ++frame) {
        const uint64_t t = start + frame * 1'000'000'000ull / rate;
        if (t >= end) break;
        int value = 0;
        while (run < runs.size() &&
               t >= run_start + static_cast<uint64_t>(runs[run].period_ns) * runs[run].samples.size()) {
            run_start += static_cast<uint64_t>(runs[run].period_ns) * runs[run].samples.size();
            ++run;
        }
        if (run < runs.size() && t >= run_start)
            value = (runs[run].samples[static_cast<size_t>((t - run_start) / runs[run].period_ns)] - 128) * 256;
        if (!spans.empty()) {
            while (span + 1 < spans.size() && spans[span + 1].start_ns <= t) ++span;
            if (t >= spans[span].start_ns) value += speaker_amplitude * 256 * speaker_span_level(spans[span], t);
        }
        if (t >= fm_start) {
            const uint64_t j = (t - fm_start) * rate / 1'000'000'000ull;
            if (j < converted.size()) value += converted[static_cast<size_t>(j)];
        }
        data.push_back(static_cast<int16_t>(std::clamp(value, -32768, 32767)));
    }
    return data;
}

std::vector<uint8_t> wav_s16_mono(const std::vector<int16_t>& samples, uint32_t rate) {
    std::vector<uint8_t> out;
    if (samples.size() > (0xFFFFFFFFu - 44u) / 2) return out;
    const auto size = static_cast<uint32_t>(samples.size() * 2);
    out.reserve(44 + size);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + size);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, size);
    for (const int16_t v : samples) put16(out, static_cast<uint16_t>(v));
    return out;
}

}  // namespace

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
    fm_chip().catch_up(now_ns());
    if (!audio_sink().fm_samples().empty()) {
        if (rate == 0) rate = opl_rate_hz;  // the chip's samples exactly, the same in every build
        const std::vector<uint8_t> out = wav_s16_mono(mix_with_fm(audio_sink(), rate), rate);
        if (out.empty() || !stream) return false;
        return std::fwrite(out.data(), 1, out.size(), stream) == out.size() && std::fflush(stream) == 0;
    }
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

}  // namespace zl::platform
