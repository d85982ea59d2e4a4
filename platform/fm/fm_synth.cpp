// The FM chip's synthesis: libadplug's Nuked OPL3 (CNemuopl) at the chip's own
// rate, its two output channels averaged to the sink's mono, and libsoxr's
// one-shot conversion of a whole recording for the sink's WAV file.
#include "platform/fm/fm.h"

#include <adplug/nemuopl.h>
#include <soxr.h>

#include <memory>
#include <vector>

#include "platform/pc.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

class NukedSynth final : public OplSynth {
public:
    NukedSynth() : chip_(opl_rate_hz) { chip_.init(); }
    void reset() override { chip_.init(); }
    void write(uint16_t reg, uint8_t value) override {
        chip_.setchip(reg >> 8);
        chip_.write(reg & 0xFF, value);
    }
    void generate(int16_t* mono, size_t frames) override {
        stereo_.resize(frames * 2);
        chip_.update(stereo_.data(), static_cast<int>(frames));
        for (size_t i = 0; i < frames; ++i) mono[i] = static_cast<int16_t>((stereo_[2 * i] + stereo_[2 * i + 1]) / 2);
    }

private:
    CNemuopl chip_;
    std::vector<short> stereo_;
};

OplSynth* make_synth() { return new NukedSynth(); }

std::vector<int16_t> convert(const int16_t* in, size_t count, uint32_t from, uint32_t to) {
    std::vector<int16_t> out(static_cast<size_t>(static_cast<double>(count) * to / from) + 16);
    if (count == 0) return {};
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // the same file every run
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    if (soxr_oneshot(from, to, 1, in, count, nullptr, out.data(), out.size(), &done, &io, &quality, nullptr))
        return {};
    out.resize(done);
    return out;
}

}  // namespace
}  // namespace zl::platform

extern "C" int zl_fm_register(void) {
    static bool done = false;
    if (!done) {
        done = true;
        zl::platform::set_opl_synth(zl::platform::make_synth, zl::platform::convert);
        zl::platform::fm_chip().reset();
    }
    return 1;
}
