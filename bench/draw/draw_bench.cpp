// Full-page operations against memset/memcpy, and the primitives and blocks
// against Allegro 4 on a 320 x 200 8-bit memory bitmap. Run in one process so
// the ratios compare like with like.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "platform/machine.h"

#ifdef ZL_HAVE_ALLEGRO4
#define ALLEGRO_NO_COMPATIBILITY  // its old set_clip would clash with ours
#include <allegro.h>
#endif

namespace {

// Puts the platform on its virtual clock before gfx_init and is built once per process through
// need_library. The library benchmarks therefore share page contents from one to the next, and the
// flood fills, whose work depends on those contents, clear the page first.
struct Library {
    Library() {
        zl::platform::use_virtual_clock();
        gfx_init();
    }
};

// The function-local static is built on the first call; later calls find it ready. Calling this
// ahead of the loop keeps the setup untimed and lets a benchmark run alone under a name filter.
void need_library() { static Library library; }

void BM_memset_64000(benchmark::State& state) {
    std::vector<uint8_t> buf(GFX_PAGE_SIZE);
    uint8_t c = 0;
    for (auto _ : state) {
        // The uint8_t value wraps from 255 to 0. ClobberMemory makes the compiler assume the
        // stores are read, so it can't drop them.
        std::memset(buf.data(), ++c, GFX_PAGE_SIZE);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memset_64000);

void BM_memcpy_64000(benchmark::State& state) {
    // Both buffers are written on construction, so the first timed copy isn't the first touch of
    // their memory.
    std::vector<uint8_t> from(GFX_PAGE_SIZE, 3), to(GFX_PAGE_SIZE);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), GFX_PAGE_SIZE);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_64000);

void BM_clear_page(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        clear_page(++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_clear_page);

void BM_fill_box_page(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        // The corners are inclusive: 320 columns by 200 rows, 64,000 pixels, the same amount as
        // the memset baseline.
        fill_box(0, 0, 319, 199, ++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_fill_box_page);

void BM_put_block_page(benchmark::State& state) {
    need_library();
    // The buffer must be sized for the same corners that get_block takes. The capture happens
    // once, outside the timing.
    std::vector<uint8_t> block(block_size(0, 0, 319, 199));
    get_block(0, 0, 319, 199, block.data());
    for (auto _ : state) {
        put_block(0, 0, block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_put_block_page);

void BM_show_page(benchmark::State& state) {
    need_library();
    for (auto _ : state) {
        show_page(0, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_show_page);

void BM_draw_line(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        draw_line(0, 0, 319, 199, ++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_line);

void BM_draw_circle(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        draw_circle(160, 100, 90, ++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_circle);

// Shapes mostly off the page, as drawing near its edges and the fuzzing of
// the primitives make them: a long diagonal crossing it, a line wholly
// beside it, and the arc of a huge circle through it.
void BM_draw_line_crossing(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        // The line meets x = 0 near y = 4 and x = 319 near y = 195, so about 320 of its 40,320
        // columns lie on the page.
        draw_line(-20000, -12000, 20319, 12199, ++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_line_crossing);

void BM_draw_line_outside(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        // The x range spans the page, so only y, from 250 down to 4000, shows that nothing is
        // visible.
        draw_line(-30000, 250, 30000, 4000, ++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_line_outside);

void BM_draw_circle_crossing(benchmark::State& state) {
    need_library();
    uint8_t c = 0;
    for (auto _ : state) {
        // The top of the circle is at y = 20100 - 20000 = 100. At the page's sides it has dropped
        // by less than one row, so the visible arc is almost flat.
        draw_circle(160, 20100, 20000, ++c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_circle_crossing);

// The inside of a radius-90 circle, filled alternately in two colours so each
// pass finds the area of the other.
void BM_flood_fill_circle(benchmark::State& state) {
    need_library();
    clear_page(0);
    // The outline colour differs from both fill colours, 4 and 0, so the boundary survives the
    // alternating passes.
    draw_circle(160, 100, 90, 15);
    int i = 0;
    for (auto _ : state) {
        flood_fill(160, 100, (++i & 1) ? 4 : 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_flood_fill_circle);

void BM_flood_fill_page(benchmark::State& state) {
    need_library();
    clear_page(0);
    // The first pass increments this to 1 and fills with 4; filling with 0 would meet a page
    // already in that colour.
    int i = 0;
    for (auto _ : state) {
        flood_fill(160, 100, (++i & 1) ? 4 : 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_flood_fill_page);

void BM_scale_block_2x(benchmark::State& state) {
    need_library();
    std::vector<uint8_t> src(160 * 100 + 4);
    // The header is width then height, two bytes each, low byte first. Both values fit in a byte,
    // and the vector's zeros supply the high bytes.
    src[0] = 160, src[2] = 100;
    for (size_t i = 4; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> dst(320 * 200 + 4);
    for (auto _ : state) {
        scale_block(dst.data(), src.data(), 320, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_scale_block_2x);

#ifdef ZL_HAVE_ALLEGRO4
struct Allegro {
    BITMAP* page = nullptr;
    BITMAP* small = nullptr;
    Allegro() {
        install_allegro(SYSTEM_NONE, &errno, nullptr);
        // create_bitmap takes its depth from this setting, so it must come first to give one byte
        // per pixel.
        set_color_depth(8);
        page = create_bitmap(320, 200);
        small = create_bitmap(160, 100);
        clear_to_color(page, 0);
        // Same step of 7 per pixel as the scale_block source, whose index also counts the 4 header
        // bytes: its values are 28 higher, modulo 256.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) putpixel(small, x, y, (x + y * 160) * 7 & 0xFF);
    }
};

// Installs Allegro on first use; the benchmarks below then share one page.
Allegro& allegro() {
    static Allegro a;
    return a;
}

void BM_allegro_clear_to_color(benchmark::State& state) {
    BITMAP* page = allegro().page;
    int c = 0;
    for (auto _ : state) {
        // The mask keeps the int counter within 8-bit colours: 256 becomes 0, as the uint8_t
        // counters wrap.
        clear_to_color(page, ++c & 0xFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_clear_to_color);

void BM_allegro_rectfill_page(benchmark::State& state) {
    BITMAP* page = allegro().page;
    int c = 0;
    for (auto _ : state) {
        rectfill(page, 0, 0, 319, 199, ++c & 0xFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_rectfill_page);

void BM_allegro_blit_page(benchmark::State& state) {
    BITMAP* page = allegro().page;
    // Static, because the framework may call this function several times while choosing an
    // iteration count. It must follow allegro(), which installs the library.
    static BITMAP* other = create_bitmap(320, 200);
    for (auto _ : state) {
        blit(other, page, 0, 0, 0, 0, 320, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_blit_page);

void BM_allegro_line(benchmark::State& state) {
    BITMAP* page = allegro().page;
    int c = 0;
    for (auto _ : state) {
        line(page, 0, 0, 319, 199, ++c & 0xFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_line);

void BM_allegro_circle(benchmark::State& state) {
    BITMAP* page = allegro().page;
    int c = 0;
    for (auto _ : state) {
        circle(page, 160, 100, 90, ++c & 0xFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_circle);

void BM_allegro_floodfill_circle(benchmark::State& state) {
    BITMAP* page = allegro().page;
    // Earlier benchmarks leave their drawing on the shared page, which would change the area
    // filled.
    clear_to_color(page, 0);
    circle(page, 160, 100, 90, 15);
    int i = 0;
    for (auto _ : state) {
        floodfill(page, 160, 100, (++i & 1) ? 4 : 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_floodfill_circle);

void BM_allegro_floodfill_page(benchmark::State& state) {
    BITMAP* page = allegro().page;
    clear_to_color(page, 0);
    int i = 0;
    for (auto _ : state) {
        floodfill(page, 160, 100, (++i & 1) ? 4 : 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_floodfill_page);

void BM_allegro_stretch_blit_2x(benchmark::State& state) {
    Allegro& a = allegro();
    for (auto _ : state) {
        // Source rectangle first, then destination: each source pixel becomes a 2 x 2 square on
        // the shared page.
        stretch_blit(a.small, a.page, 0, 0, 160, 100, 0, 0, 320, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_allegro_stretch_blit_2x);
#endif

}  // namespace

BENCHMARK_MAIN();
