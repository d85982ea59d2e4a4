/*
 * Reads sound files into mono float samples, changes their rate, and converts between floats,
 * unsigned 8-bit samples and Sound Blaster time constants. Reading goes block by block: each block
 * is mixed down, kept up to one limit and counted up to a second, and the count is afterwards
 * compared with what the header announced. Decoding and resampling each depend on a library chosen
 * at build time; without it, functions of the same signature fail with a message, and the matching
 * supported query returns false. The functions here share no state.
 */
#include "tools/common/sound_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/snd/snd.h"
#include "platform/os_file.h"

#ifdef ZL_HAVE_SNDFILE
#include <sndfile.h>
#endif
#ifdef ZL_HAVE_SOXR
#include <soxr.h>
#endif

namespace zl::tools {

double time_constant_rate(uint8_t time_constant) { return sound_time_constant_rate(time_constant); }

// Tries all 256 values; on a tie the lower one stays, as only a strictly smaller distance replaces
// it. For 11025 Hz, 165 gives 1,000,000 / 91 = 10989 (36 away) and 166 gives 11111 (86 away), so
// 165 is returned. A rate below the slowest one gives 0.
uint8_t nearest_time_constant(double hz) {
    unsigned best = 0;
    for (unsigned tc = 1; tc < 256; ++tc)
        if (std::fabs(time_constant_rate(static_cast<uint8_t>(tc)) - hz) <
            std::fabs(time_constant_rate(static_cast<uint8_t>(best)) - hz))
            best = tc;
    return static_cast<uint8_t>(best);
}

uint32_t whole_rate(uint8_t time_constant) {
    return static_cast<uint32_t>(std::lround(time_constant_rate(time_constant)));
}

std::vector<uint8_t> to_unsigned_8bit(const std::vector<float>& samples) {
    std::vector<uint8_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Adding 0.5 before floor rounds halves upward. 0.5 becomes 64 and is stored as 192; 1.0
        // becomes 128, is clipped to 127 and stored as 255; -1.0 is stored as 0. Clipping has to
        // precede the cast, since the byte could not hold a value outside the range.
        const double v = std::floor(static_cast<double>(samples[i]) * 128.0 + 0.5);
        out[i] = static_cast<uint8_t>(std::clamp(v, -128.0, 127.0) + 128.0);
    }
    return out;
}

std::vector<float> from_unsigned_8bit(const uint8_t* samples, size_t count) {
    std::vector<float> out(count);
    // The subtraction is done in int, so bytes below 128 turn negative: 0 gives -1 and 255 gives
    // 0.9921875. Dividing by 128 is exact in a float, so to_unsigned_8bit returns the same bytes.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>((samples[i] - 128) / 128.0);
    return out;
}

#ifdef ZL_HAVE_SNDFILE

bool sndfile_supported() { return true; }

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// The frames a RIFF WAVE file's data chunk announces, from its fmt chunk's
// block size; 0 when the file is no plain WAVE or announces nothing usable.
uint64_t announced_wav_frames(const std::string& path) {
    std::FILE* f = zl::os::os_fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint8_t head[12];
    uint64_t frames = 0;
    if (std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        uint32_t block = 0;
        uint8_t chunk[8];
        // The walk stops after 64 chunks, so a file made of countless tiny chunks cannot hold it
        // up.
        for (int n = 0; n < 64 && std::fread(chunk, 1, sizeof chunk, f) == sizeof chunk; ++n) {
            const uint32_t size = le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                uint8_t fmt[16];
                if (std::fread(fmt, 1, sizeof fmt, f) != sizeof fmt) break;
                // The block size is the bytes of one frame over all channels: 16-bit stereo has 4,
                // so 4000 data bytes announce 1000 frames. It stays 0 when the data chunk comes
                // first, and the result is then 0.
                block = uint32_t{fmt[12]} | uint32_t{fmt[13]} << 8;
                // Skips what is left of the chunk, and the pad byte that RIFF puts after an odd
                // size: for size 18 that is 2 bytes.
                if (std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                // 0 and all ones stand for "unknown" in streamed files.
                if (block != 0 && size != 0 && size != 0xFFFFFFFFu) frames = size / block;
                break;
            } else if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(f);
    return frames;
}

}  // namespace

// False has two meanings: with `too_long` set the file was read but passed the limit, and `error`
// is not written; otherwise `error` holds the reason. Callers need to look at `too_long` first.
bool read_sound_mono(const std::string& path, FrameLimits (*limits)(double rate, const void* user), const void* user,
                     MonoSound& sound, bool& too_long, std::string& error) {
    too_long = false;
    SF_INFO info;
    // libsndfile wants the format field zero when it opens a file for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        error = "no channels or no sample rate";
        return false;
    }
    const FrameLimits limit = limits(info.samplerate, user);
    const auto channels = static_cast<size_t>(info.channels);
    // A block of frames at a time, whatever the header says the file holds.
    constexpr size_t block_frames = 4096;
    std::vector<float> block(block_frames * channels);
    sound.rate = info.samplerate;
    sound.samples.clear();
    sound.frames = 0;
    sound.counted = false;
    sound.warning.clear();
    bool read_error = false;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), static_cast<sf_count_t>(block_frames));
        if (got <= 0) {
            sound.counted = true;
            read_error = sf_error(file) != SF_ERR_NO_ERROR;
            break;
        }
        const auto frames = static_cast<uint64_t>(got);
        // With keep 1000 and count 10000, a file of 5000 frames comes as 4096 and 904: the first
        // block adds 1000 samples, the second none, and `frames` still reaches 5000.
        const uint64_t keep = sound.frames < limit.keep ? std::min(frames, limit.keep - sound.frames) : 0;
        for (size_t i = 0; i < keep; ++i) {
            double sum = 0;
            for (size_t c = 0; c < channels; ++c) sum += block[i * channels + c];
            // The mean rather than the sum keeps the mix within the range of its channels: 1.0 and
            // 0.0 give 0.5.
            sound.samples.push_back(static_cast<float>(sum / static_cast<double>(channels)));
        }
        sound.frames += frames;
        if (sound.frames > limit.keep) too_long = true;
        // Leaves `counted` false, as the end was not seen. The test follows a whole block, so
        // `frames` may exceed the count limit by up to a block.
        if (sound.frames > limit.count) break;  // long enough to refuse; the rest is not read
    }
    // An error before the first frame fails the read; a later one keeps the frames already decoded
    // and becomes a warning below. The text is fetched before sf_close, which ends the handle it
    // comes from.
    if (read_error && sound.frames == 0) {
        error = sf_strerror(file);
        sf_close(file);
        return false;
    }
    sf_close(file);
    if (too_long) return false;
    // libsndfile gives a WAV file the length it holds, whatever its header
    // says; other formats keep the header's (SF_COUNT_MAX when unknown).
    const bool wav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    // 0 stands for no usable announcement and so never raises a warning, as the comparison below
    // needs more announced frames than were read.
    const uint64_t announced = wav                            ? announced_wav_frames(path)
                               : info.frames < SF_COUNT_MAX && info.frames > 0 ? static_cast<uint64_t>(info.frames)
                                                                             : 0;
    if (read_error)
        sound.warning = "the file could not be read past frame " + std::to_string(sound.frames) +
                        "; the frames before it are packed";
    else if (announced > sound.frames)
        sound.warning = std::string(wav ? "the WAV header" : "the header") + " announces " + std::to_string(announced) +
                        " frames, the file holds " + std::to_string(sound.frames) + "; those are packed";
    return true;
}

#else  // no libsndfile

bool sndfile_supported() { return false; }

bool read_sound_mono(const std::string&, FrameLimits (*)(double, const void*), const void*, MonoSound&,
                     bool& too_long, std::string& error) {
    too_long = false;
    error = "this program was built without libsndfile";
    return false;
}

#endif

#ifdef ZL_HAVE_SOXR

bool resampler_supported() { return true; }

bool resample(const std::vector<float>& in, double from_rate, double to_rate, std::vector<float>& out,
              std::string& error) {
    const double ratio = to_rate / from_rate;
    // Room for the expected length rounded up, plus 16: 1000 samples from 22050 to 11025 Hz get
    // 516. The count soxr reports trims this at the end. `from_rate` is a divisor and must not be
    // zero.
    out.assign(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16, 0.0f);
    // High quality: 20-bit precision, linear phase, the setting sox's own
    // rate effect starts from; one thread, as the sounds are short.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t produced = 0;
    const soxr_error_t fault = soxr_oneshot(from_rate, to_rate, 1, in.data(), in.size(), nullptr, out.data(),
                                            out.size(), &produced, &io, &quality, &runtime);
    // soxr's error is a C string, null on success. On failure `out` keeps its provisional size, so
    // its contents are not a result.
    if (fault) {
        error = fault;
        return false;
    }
    out.resize(produced);
    return true;
}

#else  // no libsoxr

bool resampler_supported() { return false; }

bool resample(const std::vector<float>&, double, double, std::vector<float>&, std::string& error) {
    error = "this program was built without libsoxr";
    return false;
}

#endif

}  // namespace zl::tools
