// gprintf of an 80-character English line and of a 40-syllable Hangul line,
// per character (see allegro_text.cpp for Allegro 4's textout_ex beside it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "media/gfx/gfx.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "media/text/utf8.h"
#include "platform/machine.h"

namespace {

}  // namespace

// Shared with the Allegro side, which measures the same line.
extern const std::string english_line =
    "The quick brown fox jumps over the lazy dog. Pack my box with five dozen jugs!!";  // 80

namespace {

std::string hangul_line() {
    char out[TEXT_BUFFER_SIZE];
    // 40 syllables, with and without final consonants.
    text_from_utf8("다람쥐헌쳇바퀴에타고파가나다라마바사아자차카타파하한글각낙닥락막박삭악작착칵탁팍",
                   out, sizeof out, nullptr);
    return out;
}

bool setup() {
    static bool ready = [] {
        zl::platform::use_virtual_clock();
        if (!gfx_init()) return false;
        const std::string dir = ZL_FONT_DIR;
        if (!load_english_font((dir + "/english.fnt").c_str()) || !load_hangul_font((dir + "/hangul.fnt").c_str()))
            std::fprintf(stderr, "font files missing: glyphs are blank\n");
        set_wrap(1, nullptr);  // both lines need two rows of the page
        return true;
    }();
    return ready;
}

void BM_gprintf_english_80(benchmark::State& state) {
    if (!setup()) return state.SkipWithError("no page");
    for (auto _ : state) {
        gprintf(0, 0, 15, "%s", english_line.c_str());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(english_line.size()));
}
BENCHMARK(BM_gprintf_english_80);

void BM_gprintf_hangul_40(benchmark::State& state) {
    if (!setup()) return state.SkipWithError("no page");
    const std::string line = hangul_line();
    if (line.size() != 80) return state.SkipWithError("conversion failed");
    for (auto _ : state) {
        gprintf(0, 40, 15, "%s", line.c_str());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line.size() / 2));
}
BENCHMARK(BM_gprintf_hangul_40);

}  // namespace

BENCHMARK_MAIN();
