// Sound files through libsndfile (reading any format it knows) and rate
// conversion through libsoxr, and the Sound Blaster's time constants. The
// 8-bit WAV files the tools write come from the toolkit's one writer,
// zl::platform::wav_u8_mono.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::tools {

bool sndfile_supported();
bool resampler_supported();

// Samples per second a time constant gives: 1,000,000 / (256 - tc).
double time_constant_rate(uint8_t time_constant);
// The time constant whose rate is nearest `hz`.
uint8_t nearest_time_constant(double hz);
// The rate as a whole number of Hz, for a WAV header.
uint32_t whole_rate(uint8_t time_constant);

struct MonoSound {
    std::vector<float> samples;  // -1 to 1
    double rate = 0;
    uint64_t frames = 0;   // frames counted; more than `samples` holds when too long
    bool counted = false;  // `frames` is the whole file's (its end was reached)
    std::string warning;   // what the file's header promised and the file did not hold
};

// How many frames of a file at `rate` Hz are kept at most (`keep`), and how
// many are counted at most (`count`, not below `keep`) to tell how long a
// longer file is.
struct FrameLimits {
    uint64_t keep;
    uint64_t count;
};

// Reads a sound file in blocks and mixes its channels down to one by their
// mean. The length is what the file holds, not what its header says (a cut
// Ogg file has no known length; a WAV header may promise more than the file
// holds, which sets `warning`). Past limits(rate).keep frames nothing more
// is kept (`too_long` set): memory is bounded by an entry, whatever a header
// claims; the frames are counted on up to limits(rate).count.
bool read_sound_mono(const std::string& path, FrameLimits (*limits)(double rate, const void* user), const void* user,
                     MonoSound& sound, bool& too_long, std::string& error);

// Converts to `to_rate` samples per second with libsoxr at its high quality
// (20-bit precision, the resampler and setting sox uses): far more than
// 8-bit samples keep.
bool resample(const std::vector<float>& in, double from_rate, double to_rate, std::vector<float>& out,
              std::string& error);

// -1..1 to unsigned 8-bit, 128 being 0: rounded to the nearest step, clipped.
std::vector<uint8_t> to_unsigned_8bit(const std::vector<float>& samples);
std::vector<float> from_unsigned_8bit(const uint8_t* samples, size_t count);

}  // namespace zl::tools
