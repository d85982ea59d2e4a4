// Allegro 4's textout_ex of the same 80-character line with its 8 x 8 font,
// on an 8-bit memory bitmap, transparent background. Kept apart because
// Allegro's names (set_clip, font) clash with the library's.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <string>

extern const std::string english_line;

namespace {

void BM_allegro_textout_ex_80(benchmark::State& state) {
    static BITMAP* page = [] {
        install_allegro(SYSTEM_NONE, &errno, nullptr);
        set_color_depth(8);
        return create_bitmap(640, 200);
    }();
    if (!page) return state.SkipWithError("no Allegro bitmap");
    for (auto _ : state) {
        textout_ex(page, font, english_line.c_str(), 0, 0, 15, -1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(english_line.size()));
}
BENCHMARK(BM_allegro_textout_ex_80);

}  // namespace
