// Palette darken/brighten/rotate and the 64-step fades.
#include "media/fx/fade.h"

#include <cstring>

#include "media/fx/fx.h"

namespace {

// Byte range of colours first..last; empty when first > last.
struct Range {
    unsigned begin;
    unsigned end;  // one past the last component
};

Range components(uint8_t first, uint8_t last) {
    if (first > last) return {0, 0};
    return {3u * first, 3u * last + 3u};
}

uint8_t step_toward(uint8_t value, uint8_t target) {
    if (value > target) return static_cast<uint8_t>(value - 1);
    if (value < target) return static_cast<uint8_t>(value + 1);
    return value;
}

void begin_step() { delay_ms(fade_delay); }

using Adjust = void (*)(Palette, uint8_t, uint8_t, int16_t);

// Each step adjusts the previous step's palette by 1.
void fade_by_ones(const Palette palette, uint8_t first, uint8_t last, Adjust adjust) {
    Palette work;
    std::memcpy(work, palette, PALETTE_SIZE);
    for (int step = 0; step < FADE_STEPS; ++step) {
        begin_step();
        adjust(work, first, last, 1);
        set_palette(work);
    }
}

// Step k shows a fresh copy of the palette adjusted by 63 - k, ending on the
// palette itself.
void fade_back(const Palette palette, uint8_t first, uint8_t last, Adjust adjust) {
    Palette work;
    for (int n = FADE_STEPS - 1; n >= 0; --n) {
        begin_step();
        std::memcpy(work, palette, PALETTE_SIZE);
        adjust(work, first, last, static_cast<int16_t>(n));
        set_palette(work);
    }
}

// Each step moves every component of the range one unit toward its target.
void fade_toward(Palette work, const Palette target, Range r) {
    for (int step = 0; step < FADE_STEPS; ++step) {
        begin_step();
        for (unsigned i = r.begin; i < r.end; ++i) work[i] = step_toward(work[i], target[i]);
        set_palette(work);
    }
}

// A copy of the palette in which each colour of the range is its grey level.
void with_range_greyed(const Palette palette, Palette out, const Range& r) {
    std::memcpy(out, palette, PALETTE_SIZE);
    for (unsigned i = r.begin; i < r.end; i += 3) {
        const uint8_t grey = palette_grey_level(palette[i], palette[i + 1], palette[i + 2]);
        out[i] = out[i + 1] = out[i + 2] = grey;
    }
}

}  // namespace

extern "C" {

void palette_darken(Palette palette, uint8_t first, uint8_t last, int16_t n) {
    const Range r = components(first, last);
    for (unsigned i = r.begin; i < r.end; ++i) {
        const int v = palette[i];
        // A negative n would lift the value; it stops at the byte's top.
        const int result = v < n ? 0 : v - n;
        palette[i] = static_cast<uint8_t>(result > 255 ? 255 : result);
    }
}

void palette_brighten(Palette palette, uint8_t first, uint8_t last, int16_t n) {
    const Range r = components(first, last);
    for (unsigned i = r.begin; i < r.end; ++i) {
        const int sum = palette[i] + n;
        // A negative n would lower the value; it stops at 0 instead of wrapping.
        palette[i] = static_cast<uint8_t>(sum > 63 ? 63 : (sum < 0 ? 0 : sum));
    }
}

uint8_t palette_grey_level(uint8_t red, uint8_t green, uint8_t blue) {
    // At most 100 x 255: the 16-bit sum cannot overflow.
    const auto sum = static_cast<uint16_t>(30u * red + 59u * green + 11u * blue);
    return static_cast<uint8_t>(sum / 100u);
}

void fade_to_black(const Palette palette, uint8_t first, uint8_t last) { fade_by_ones(palette, first, last, palette_darken); }
void fade_from_black(const Palette palette, uint8_t first, uint8_t last) { fade_back(palette, first, last, palette_darken); }
void fade_to_white(const Palette palette, uint8_t first, uint8_t last) { fade_by_ones(palette, first, last, palette_brighten); }
void fade_from_white(const Palette palette, uint8_t first, uint8_t last) { fade_back(palette, first, last, palette_brighten); }

void fade_to_grey(const Palette palette, uint8_t first, uint8_t last) {
    const Range r = components(first, last);
    Palette work, target;
    std::memcpy(work, palette, PALETTE_SIZE);
    with_range_greyed(palette, target, r);
    fade_toward(work, target, r);
}

void fade_from_grey(const Palette palette, uint8_t first, uint8_t last) {
    const Range r = components(first, last);
    Palette work;
    with_range_greyed(palette, work, r);
    fade_toward(work, palette, r);
}

void palette_rotate(Palette palette, uint8_t first, uint8_t last, int16_t n) {
    if (first > last) return;
    const int count = last - first + 1;
    const int shift = ((n % count) + count) % count;  // outside 0..count-1 wraps around
    if (shift == 0) return;
    Palette scratch;
    std::memcpy(scratch, palette, PALETTE_SIZE);
    uint8_t saved[PALETTE_SIZE];
    const unsigned base = 3u * first;
    const auto saved_bytes = static_cast<size_t>(shift) * 3u;
    const auto moved_bytes = static_cast<size_t>(count - shift) * 3u;
    std::memcpy(saved, scratch + base, saved_bytes);
    std::memmove(scratch + base, scratch + base + saved_bytes, moved_bytes);
    std::memcpy(scratch + base + moved_bytes, saved, saved_bytes);
    std::memcpy(palette, scratch, PALETTE_SIZE);
}

}  // extern "C"
