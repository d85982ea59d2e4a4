// Darken, brighten, rotate and the 64-step fades, as the DAC receives them.
#include <algorithm>
#include <functional>
#include <string>

#include "media/fx/fade.h"
#include "tests/fx/fx_fixture.h"

using namespace zl::platform;
using namespace zl::test;

namespace {

using Fades = FxTest;

// A Palette parameter decays to a pointer, so the write lands in the caller's array, and the size
// has to come from PALETTE_SIZE because sizeof(p) would give the pointer's size.
void fill(Palette p, uint8_t value) { std::memset(p, value, PALETTE_SIZE); }

void set_entry(Palette p, unsigned entry, uint8_t r, uint8_t g, uint8_t b) {
    p[3 * entry] = r, p[3 * entry + 1] = g, p[3 * entry + 2] = b;
}

// Returns the three components by value so that EXPECT_EQ compares contents. Taking a plain byte
// pointer lets it read a Palette as well as the bytes of a DacPalette.
std::array<uint8_t, 3> entry(const uint8_t* p, unsigned e) { return {p[3 * e], p[3 * e + 1], p[3 * e + 2]}; }

// A palette using the whole 0-63 range, different in every component.
void varied(Palette p) {
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) p[i] = static_cast<uint8_t>((i * 37 + i / 3) % 64);
}

TEST_F(Fades, DarkenAndBrightenClampTheRange) {
    Palette p;
    fill(p, 30);
    set_entry(p, 0, 3, 10, 63);
    Palette before;
    std::memcpy(before, p, PALETTE_SIZE);
    // Each component is clamped separately: 3 - 5 stops at 0, while 10 and 63 become 5 and 58.
    palette_darken(p, 0, 0, 5);
    EXPECT_EQ(entry(p, 0), (std::array<uint8_t, 3>{0, 5, 58}));
    EXPECT_EQ(0, std::memcmp(p + 3, before + 3, PALETTE_SIZE - 3));

    fill(p, 30);
    set_entry(p, 2, 60, 1, 63);
    set_entry(p, 3, 0, 58, 59);
    // Both ends of the range are included. Entries 1 and 4 are checked below because an off-by-one
    // at either end would show there first.
    palette_brighten(p, 2, 3, 5);
    EXPECT_EQ(entry(p, 2), (std::array<uint8_t, 3>{63, 6, 63}));
    EXPECT_EQ(entry(p, 3), (std::array<uint8_t, 3>{5, 63, 63}));
    EXPECT_EQ(entry(p, 1), (std::array<uint8_t, 3>{30, 30, 30}));
    EXPECT_EQ(entry(p, 4), (std::array<uint8_t, 3>{30, 30, 30}));

    varied(p);
    std::memcpy(before, p, PALETTE_SIZE);
    // An amount of 0 over the full range must change nothing, and the calls must also return
    // although the last index is the largest value a byte can hold.
    palette_darken(p, 0, 255, 0);
    palette_brighten(p, 0, 255, 0);
    palette_darken(p, 9, 3, 20);  // reversed range: nothing
    EXPECT_EQ(0, std::memcmp(p, before, PALETTE_SIZE));

    // The last entry of the palette is inside a range ending at 255.
    palette_brighten(p, 255, 255, 63);
    EXPECT_EQ(entry(p, 255), (std::array<uint8_t, 3>{63, 63, 63}));
    // 765 is 3 * 255, the bytes of entries 0 to 254, which lie before the brightened entry.
    EXPECT_EQ(0, std::memcmp(p, before, 765));

    // Negative amounts stay within the byte instead of wrapping.
    fill(p, 3);
    // 3 + (-5) is -2, which is held at 0.
    palette_brighten(p, 0, 0, -5);
    EXPECT_EQ(entry(p, 0), (std::array<uint8_t, 3>{0, 0, 0}));
    fill(p, 250);
    // 250 - (-10) is 260, held at 255. The upper limit here is that of the byte, not the 63 that
    // brightening normally stops at.
    palette_darken(p, 0, 0, -10);
    EXPECT_EQ(entry(p, 0), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(Fades, GreyLevels) {
    struct Case {
        uint8_t r, g, b, grey;
    };
    // The expected values fit weights of 30, 59 and 11 percent with the fraction dropped once,
    // after summing. Dropping it per component would turn (63, 63, 63) into 18 + 37 + 6 = 61
    // instead of 63.
    for (const Case c : {Case{63, 0, 0, 18}, Case{0, 63, 0, 37}, Case{0, 0, 63, 6}, Case{63, 63, 63, 63},
                         Case{10, 20, 30, 18}, Case{40, 50, 60, 48}, Case{255, 255, 255, 255}})
        EXPECT_EQ(palette_grey_level(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// What component v of a colour with grey level g shows at step k (0-63) of
// each fade, in closed form.
uint8_t toward(int from, int target, int steps) {
    // Moves by the given steps but never past the target: from 10 toward 18, 5 steps give 15 and 8
    // or more give 18. Equal values stay put.
    return static_cast<uint8_t>(from > target ? std::max(from - steps, target) : std::min(from + steps, target));
}

struct FadeCase {
    const char* name;
    void (*fade)(const Palette, uint8_t, uint8_t);
    // Takes the original component v, its entry's grey level g and the step k, so each step is
    // predicted without relying on the step before it.
    std::function<uint8_t(int v, int g, int k)> at_step;
};

const std::vector<FadeCase>& fade_cases() {
    // The "to" fades have already moved by one at step 0, hence k + 1; from_black and from_white
    // use 63 - k, which reaches 0 at step 63 and so ends on the exact colours. For v = 40,
    // to_black shows 39 at step 0 and 0 from step 39 on, while from_black shows 0 at step 0, 1 at
    // step 24 and 40 at step 63.
    static const std::vector<FadeCase> cases = {
        {"to_black", fade_to_black, [](int v, int, int k) { return static_cast<uint8_t>(std::max(v - (k + 1), 0)); }},
        {"from_black", fade_from_black,
         [](int v, int, int k) { return static_cast<uint8_t>(std::max(v - (63 - k), 0)); }},
        {"to_white", fade_to_white, [](int v, int, int k) { return static_cast<uint8_t>(std::min(v + k + 1, 63)); }},
        {"from_white", fade_from_white,
         [](int v, int, int k) { return static_cast<uint8_t>(std::min(v + 63 - k, 63)); }},
        {"to_grey", fade_to_grey, [](int v, int g, int k) { return toward(v, g, k + 1); }},
        {"from_grey", fade_from_grey, [](int v, int g, int k) { return toward(g, v, k + 1); }},
    };
    return cases;
}

TEST_F(Fades, EveryStepShowsOnePaletteAtItsOwnRetrace) {
    Palette caller;
    varied(caller);
    Palette copy;
    std::memcpy(copy, caller, PALETTE_SIZE);
    // A range inside the palette leaves entries on both sides that must keep their colours during
    // the fade.
    const uint8_t first = 16, last = 31;
    for (const FadeCase& c : fade_cases()) {
        SCOPED_TRACE(c.name);
        // Without this, the palettes sent by the previous case would be counted with this one's.
        clear_display_recording();
        record_display(true);
        c.fade(caller, first, last);
        record_display(false);
        EXPECT_EQ(0, std::memcmp(caller, copy, PALETTE_SIZE)) << "the caller's palette changed";

        const auto sent = sent_palettes();
        // Has to be fatal: sent.back() below needs at least one palette.
        ASSERT_EQ(sent.size(), static_cast<size_t>(FADE_STEPS));
        for (size_t k = 0; k < sent.size(); ++k) {
            // One step per retrace, sent as the retrace begins.
            EXPECT_TRUE(in_vertical_retrace(sent[k].time_ns));
            if (k > 0) {
                // A difference of exactly 1 rules out both a skipped retrace and two palettes in
                // the same one.
                EXPECT_EQ(frame_at(sent[k].time_ns), frame_at(sent[k - 1].time_ns) + 1) << k;
            }
            for (unsigned e = 0; e < 256; ++e) {
                // The grey level comes from the caller's original colours, not from the partly
                // faded ones, so it stays the same over all steps.
                const int grey = palette_grey_level(caller[3 * e], caller[3 * e + 1], caller[3 * e + 2]);
                for (unsigned ch = 0; ch < 3; ++ch) {
                    const int v = caller[3 * e + ch];
                    const uint8_t expected =
                        (e >= first && e <= last) ? c.at_step(v, grey, static_cast<int>(k)) : static_cast<uint8_t>(v);
                    ASSERT_EQ(sent[k].bytes[3 * e + ch], expected) << "step " << k << " entry " << e << "." << ch;
                }
            }
        }
        // The frames shown carry the last step's palette at the end.
        const DacPalette dac = dac_palette();
        EXPECT_EQ(dac, sent.back().bytes);
    }
}

TEST_F(Fades, FadesEndWhereTheyShould) {
    Palette caller;
    varied(caller);
    set_entry(caller, 40, 10, 20, 30);
    set_entry(caller, 41, 40, 50, 60);
    fade_from_white(caller, 0, 255);
    EXPECT_EQ(0, std::memcmp(dac_palette().data(), caller, PALETTE_SIZE));
    fade_from_black(caller, 0, 255);
    EXPECT_EQ(0, std::memcmp(dac_palette().data(), caller, PALETTE_SIZE));
    fade_from_grey(caller, 0, 255);
    EXPECT_EQ(0, std::memcmp(dac_palette().data(), caller, PALETTE_SIZE));
    // Entries 40 and 41 hold the colours whose grey levels, 18 and 48, are also checked in
    // GreyLevels.
    fade_to_grey(caller, 40, 41);
    EXPECT_EQ(entry(dac_palette().data(), 40), (std::array<uint8_t, 3>{18, 18, 18}));
    EXPECT_EQ(entry(dac_palette().data(), 41), (std::array<uint8_t, 3>{48, 48, 48}));
    fade_to_black(caller, 16, 31);
    const std::array<uint8_t, 3> black{0, 0, 0};
    // Entries 40 and 41 are expected back in the caller's colours although the grey fade left them
    // grey: a fade starts from the palette it is given, not from what the DAC holds.
    for (unsigned e = 0; e < 256; ++e)
        EXPECT_EQ(entry(dac_palette().data(), e), (e >= 16 && e <= 31) ? black : entry(caller, e)) << e;
    fade_to_white(caller, 0, 0);
    EXPECT_EQ(entry(dac_palette().data(), 0), (std::array<uint8_t, 3>{63, 63, 63}));
}

TEST_F(Fades, ReversedRangeStillTakesItsStepsUnchanged) {
    Palette caller;
    varied(caller);
    record_display(true);
    fade_to_black(caller, 200, 100);
    record_display(false);
    const auto sent = sent_palettes();
    ASSERT_EQ(sent.size(), static_cast<size_t>(FADE_STEPS));
    // With first above last no entry is in range, yet all the palettes are still sent, so the fade
    // takes its usual number of steps.
    for (const auto& s : sent) ASSERT_EQ(0, std::memcmp(s.bytes.data(), caller, PALETTE_SIZE));
}

TEST_F(Fades, EachStepWaitsTheFadeDelayFirst) {
    Palette caller;
    varied(caller);
    set_fade_delay(20);
    record_display(true);
    const uint64_t start = now_ns();
    fade_to_white(caller, 0, 255);
    record_display(false);
    const auto sent = sent_palettes();
    ASSERT_EQ(sent.size(), static_cast<size_t>(FADE_STEPS));
    // The first palette goes out only after the first delay.
    EXPECT_GE(sent[0].time_ns - start, 20'000'000u - 40'000u);
    for (size_t k = 1; k < sent.size(); ++k) {
        const uint64_t gap = sent[k].time_ns - sent[k - 1].time_ns;
        // 20 ms, then the next retrace: two frames of 1/70 s.
        EXPECT_GE(gap, 20'000'000u - 40'000u) << k;
        // The upper bound is the delay plus one whole frame, about 34.3 ms with the tolerance; the
        // expected two frames take about 28.6 ms.
        EXPECT_LE(gap, 20'000'000u + 1'000'000'000u / 70 + 40'000u) << k;
    }
    // The delays alone add up to 64 * 20 ms = 1.28 s, less 40 microseconds of tolerance for each.
    EXPECT_GE(now_ns() - start, 64u * 20'000'000u - 64u * 40'000u);
}

TEST_F(Fades, RotateMovesTheRangeTowardItsFirstEntry) {
    // Entries 1-4 hold W X Y Z.
    auto make = [](Palette p) {
        varied(p);
        set_entry(p, 1, 1, 1, 1);  // W
        set_entry(p, 2, 2, 2, 2);  // X
        set_entry(p, 3, 3, 3, 3);  // Y
        set_entry(p, 4, 4, 4, 4);  // Z
    };
    struct Case {
        int first, last, n;
        std::vector<uint8_t> order;  // the range's entries afterwards, by their marks
    };
    // Position i of the range receives the entry n places further on, wrapping within the range.
    // The amount counts modulo the length: for four entries, 5 acts as 1 and -1 as 3. The reversed
    // range 4-1 changes nothing, and the range 1-3 leaves Z in place.
    const std::vector<Case> cases = {
        {1, 4, 1, {2, 3, 4, 1}}, {1, 4, 3, {4, 1, 2, 3}}, {1, 4, 0, {1, 2, 3, 4}}, {1, 4, 4, {1, 2, 3, 4}},
        {1, 4, 2, {3, 4, 1, 2}}, {1, 4, 5, {2, 3, 4, 1}}, {1, 4, -1, {4, 1, 2, 3}}, {4, 1, 1, {1, 2, 3, 4}},
        {1, 3, 1, {2, 3, 1, 4}},
    };
    for (const Case& c : cases) {
        Palette p, before;
        make(p);
        make(before);
        palette_rotate(p, static_cast<uint8_t>(c.first), static_cast<uint8_t>(c.last), static_cast<int16_t>(c.n));
        for (unsigned e = 1; e <= 4; ++e)
            EXPECT_EQ(entry(p, e), (std::array<uint8_t, 3>{c.order[e - 1], c.order[e - 1], c.order[e - 1]}))
                << c.first << "-" << c.last << " by " << c.n << ", entry " << e;
        EXPECT_EQ(0, std::memcmp(p, before, 3));
        // Byte 15 is where entry 5 starts; with the check of entry 0 above, this covers everything
        // outside the marked entries.
        EXPECT_EQ(0, std::memcmp(p + 15, before + 15, PALETTE_SIZE - 15));
    }
    // The whole palette, and the DAC left alone.
    Palette p;
    varied(p);
    Palette before;
    std::memcpy(before, p, PALETTE_SIZE);
    const DacPalette dac = dac_palette();
    palette_rotate(p, 0, 255, 1);
    // Rotating by one moves every entry down by three bytes, and the old entry 0 wraps round to
    // entry 255.
    EXPECT_EQ(0, std::memcmp(p, before + 3, PALETTE_SIZE - 3));
    EXPECT_EQ(0, std::memcmp(p + PALETTE_SIZE - 3, before, 3));
    EXPECT_EQ(dac_palette(), dac);
}

}  // namespace
