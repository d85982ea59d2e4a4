// Files the tests write byte by byte themselves, so that the cases that need
// a picture or a sound, but no peer tool, run on every machine: 8-bit PCX
// pictures, 8-bit VOC sounds, 16-bit WAV files, and the reading of the WAV
// files the programs write.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/pcx/pictures.h"
#include "tests/support/test_support.h"

namespace zl::test {

// Where a test's pictures or sounds come from: its own writers, which every
// machine has, or the peer tools (netpbm, ImageMagick, sox).
enum class FileSource { own, peers };

inline const char* source_name(FileSource source) { return source == FileSource::own ? "own" : "peers"; }
inline std::string source_param_name(const ::testing::TestParamInfo<FileSource>& info) {
    return source_name(info.param);
}
inline void PrintTo(FileSource source, std::ostream* os) { *os << source_name(source); }

// A fixture over `Files` (which has `source` and `require_peers()`) run on
// both sources: the peers' instance skips, or fails when peers are required,
// where a peer tool is missing.
template <typename Files>
class OnBothSources : public Files, public ::testing::WithParamInterface<FileSource> {
protected:
    void SetUp() override {
        this->source = GetParam();
        if (this->source == FileSource::peers) this->require_peers();
    }
};

// A fixture over `Files` for the cases that need the peer tools themselves.
template <typename Files>
class OnPeersFiles : public Files {
protected:
    void SetUp() override { this->require_peers(); }
};

inline void put_le(Bytes& b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The picture as an 8-bit, one-plane, run-length coded PCX file: its colours
// numbered in the order they first appear, rows padded to an even length,
// runs of at most 63, a byte of 0xC0 or more always coded as a run.
inline Bytes plain_pcx(const Picture& picture) {
    std::map<uint32_t, uint8_t> index_of;
    Bytes palette(768, 0);
    std::vector<uint8_t> pixels;
    for (size_t at = 0; at < picture.rgb.size(); at += 3) {
        const uint32_t c = uint32_t{picture.rgb[at]} << 16 | uint32_t{picture.rgb[at + 1]} << 8 | picture.rgb[at + 2];
        auto it = index_of.find(c);
        if (it == index_of.end()) {
            const auto index = static_cast<uint8_t>(index_of.size());
            it = index_of.emplace(c, index).first;
            for (int k = 0; k < 3; ++k) palette[index * 3u + k] = picture.rgb[at + k];
        }
        pixels.push_back(it->second);
    }
    const uint32_t line = picture.width + (picture.width & 1);
    Bytes code;
    for (uint32_t y = 0; y < picture.height; ++y) {
        std::vector<uint8_t> row(pixels.begin() + static_cast<long>(y) * picture.width,
                                 pixels.begin() + static_cast<long>(y + 1) * picture.width);
        row.resize(line, 0);
        for (uint32_t x = 0; x < line;) {
            uint32_t n = 1;
            while (x + n < line && n < 63 && row[x + n] == row[x]) ++n;
            if (n > 1 || row[x] >= 0xC0) code.push_back(static_cast<uint8_t>(0xC0 | n));
            code.push_back(row[x]);
            x += n;
        }
    }
    PcxFields f;
    f.xmax = static_cast<uint16_t>(picture.width - 1);
    f.ymax = static_cast<uint16_t>(picture.height - 1);
    f.bytes_per_line = static_cast<uint16_t>(line);
    return make_pcx(f, code, palette);
}

// One period of a wave at `hertz`, as the unsigned 8-bit sample at time `t`.
enum class Wave { sine, square };
inline double wave_at(Wave wave, double hertz, double t) {
    const double s = std::sin(2 * std::numbers::pi * hertz * t);
    return wave == Wave::sine ? s : (s >= 0 ? 1.0 : -1.0);
}

// `seconds` of the wave at `rate` Hz, 8-bit unsigned mono.
inline Bytes plain_samples(unsigned rate, double seconds, Wave wave, double hertz) {
    const auto count = static_cast<size_t>(std::lround(seconds * rate));
    Bytes s;
    for (size_t i = 0; i < count; ++i)
        s.push_back(static_cast<uint8_t>(std::lround(127.5 + 127.0 * wave_at(wave, hertz, double(i) / rate))));
    return s;
}

// A VOC file of one 8-bit sound block at the time constant sox gives `rate`
// (256 - 1,000,000 / rate, rounded), then the terminator.
inline Bytes plain_voc(unsigned rate, const Bytes& samples) {
    return voc_file(samples, static_cast<uint8_t>(std::lround(256 - 1e6 / rate)));
}

// A VOC file whose first block is a 16-bit sound (type 9, as sox writes one).
inline Bytes plain_voc_16bit(unsigned rate, size_t count) {
    Bytes b = plain_voc(rate, {});
    b.resize(26);
    b.push_back(9);
    put_le(b, static_cast<uint32_t>(12 + count * 2), 3);
    put_le(b, rate, 4);
    b.push_back(16);  // bits
    b.push_back(1);   // channels
    put_le(b, 4, 2);  // signed PCM
    put_le(b, 0, 4);
    for (size_t i = 0; i < count; ++i) put_le(b, static_cast<uint32_t>(i * 97), 2);
    b.push_back(0);
    return b;
}

// A 16-bit mono PCM WAV file of `count` samples (a quiet ramp) at `rate`.
inline Bytes plain_wav_16bit(unsigned rate, size_t count) {
    Bytes b;
    const auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    put_le(b, static_cast<uint32_t>(36 + count * 2), 4);
    tag("WAVE");
    tag("fmt ");
    put_le(b, 16, 4);
    put_le(b, 1, 2);  // PCM
    put_le(b, 1, 2);  // mono
    put_le(b, rate, 4);
    put_le(b, rate * 2, 4);
    put_le(b, 2, 2);
    put_le(b, 16, 2);
    tag("data");
    put_le(b, static_cast<uint32_t>(count * 2), 4);
    for (size_t i = 0; i < count; ++i) put_le(b, static_cast<uint32_t>(i % 512), 2);
    return b;
}

// An 8-bit mono PCM WAV file as it stands: its rate and the bytes of its data chunk.
struct PlainWav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    Bytes samples;
};

inline std::optional<PlainWav> read_plain_wav(const Bytes& b) {
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
        return v;
    };
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return std::nullopt;
    PlainWav w;
    bool have_format = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        const uint32_t size = le(at + 4, 4);
        if (at + 8 + size > b.size()) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            w.channels = static_cast<uint16_t>(le(at + 10, 2));
            w.rate = le(at + 12, 4);
            w.bits = static_cast<uint16_t>(le(at + 22, 2));
            have_format = true;
        } else if (id == "data") {
            if (!have_format) return std::nullopt;
            w.samples.assign(b.begin() + static_cast<long>(at) + 8, b.begin() + static_cast<long>(at + 8 + size));
            return w;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace zl::test
