// 320 x 200 pictures, one of flat areas and long runs and one noisy and
// photo-like: pcx_load into the frame buffer, grp_read_image and
// grp_write_image of a full page, and whole imgpack runs, each beside a peer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/pcx/peers.h"
#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "media/pcx/pcx.h"

// Passed to posix_spawnp in spawn(), so that the programs it starts inherit this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The page source_pixel reads. That callback gets only coordinates, so pictures() has to fill this
// before it calls pcx_save.
std::vector<uint8_t> source_pixels;
uint8_t source_pixel(int16_t x, int16_t y) { return source_pixels[static_cast<size_t>(y) * 320 + x]; }

// Index 0 or 1 is the same number throughout: the benchmark's argument, the k of pictures() and
// the choice in kind().
struct Pictures {
    fs::path dir;
    fs::path pcx[2];  // 0 flat, 1 noisy
    fs::path grp[2];
    std::vector<uint8_t> block[2];
};

// The generator has a fixed seed, so each run measures the same noisy page.
std::vector<uint8_t> make_pixels(bool noisy) {
    std::vector<uint8_t> p(64000);
    std::mt19937 rng(12345);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t v;
            if (!noisy) {
                // Bands and blocks: long runs, a few edges per row.
                v = static_cast<uint8_t>(((x / 40) + (y / 25) * 8) % 256);
                // A disc of radius 50 about (160, 100), its edge left out: at (210, 100) the sum
                // is exactly 2500, so the pixel keeps its band colour, 5 + 4 * 8 = 37.
                if ((x - 160) * (x - 160) + (y - 100) * (y - 100) < 2500) v = 200;
            } else {
                // A smooth shading with grain over all 256 entries.
                const double shade = 128 + 60 * std::sin(x / 23.0) * std::cos(y / 17.0);
                // The grain runs from -20 to 20. At x = 0 the shade is 128, so a draw of 7 gives
                // 128 + 7 - 20 = 115.
                v = static_cast<uint8_t>(std::clamp(shade + static_cast<int>(rng() % 41) - 20, 0.0, 255.0));
            }
            p[static_cast<size_t>(y) * 320 + x] = v;
        }
    return p;
}

// Removes the pictures' folder when the program ends.
struct Scratch {
    // Empty until pictures() has finished, and then nothing is removed.
    fs::path dir;
    ~Scratch() {
        std::error_code ec;
        // The error_code form reports a failure without throwing, which a destructor must not do.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
} scratch;

// Builds both pictures in each form on the first call and hands out the same set afterwards. The
// benchmarks call it ahead of their timed loops, so the set-up is not measured. It also starts the
// graphics and overwrites the frame buffer.
const Pictures& pictures() {
    static const Pictures p = [] {
        Pictures s;
        // The process id keeps two runs at the same time out of each other's folder.
        s.dir = fs::temp_directory_path() / ("zl-pcx-bench-" + std::to_string(getpid()));
        fs::create_directories(s.dir);
        Palette palette;
        // Each component stays within 0 to 63: entry 200 becomes 50, 600 % 64 = 24 and 63 - 50 =
        // 13.
        for (int i = 0; i < 256; ++i) {
            palette[i * 3] = static_cast<uint8_t>(i / 4);
            palette[i * 3 + 1] = static_cast<uint8_t>((i * 3) % 64);
            palette[i * 3 + 2] = static_cast<uint8_t>(63 - i / 4);
        }
        gfx_init();
        for (int k = 0; k < 2; ++k) {
            source_pixels = make_pixels(k == 1);
            s.pcx[k] = s.dir / (k ? "noisy.pcx" : "flat.pcx");
            s.grp[k] = s.dir / (k ? "noisy.grp" : "flat.grp");
            pcx_save(s.pcx[k].c_str(), 0, 0, 319, 199, source_pixel, palette);
            // get_block is given only corners and a destination, so the page has to be in the
            // frame buffer before the call.
            std::memcpy(frame_buffer, source_pixels.data(), GFX_PAGE_SIZE);
            s.block[k].resize(block_size(0, 0, 319, 199));
            get_block(0, 0, 319, 199, s.block[k].data());
            GroupFile* f = grp_open(s.grp[k].c_str(), MODE_CREATE);
            grp_write_image(f, s.block[k].data());
            // The caller sets the number of images itself, before grp_close.
            f->count = 1;
            grp_close(f);
        }
        scratch.dir = s.dir;
        return s;
    }();
    return p;
}

const char* kind(int k) { return k ? "noisy" : "flat"; }

void BM_pcx_load(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The path is passed on every pass, so opening and reading the file are part of the time.
        if (!pcx_load(p.pcx[k].c_str(), 0, 0, put_pixel)) state.SkipWithError("pcx_load failed");
        // Makes the compiler treat a decoded pixel as used, so the work before it is not dropped.
        benchmark::DoNotOptimize(frame_buffer[12345]);
    }
    state.SetLabel(kind(k));
}
BENCHMARK(BM_pcx_load)->Arg(0)->Arg(1);

// A sink of the caller's own, called once per pixel: a page of its own with
// the clip test put_pixel makes.
uint8_t own_page[64000];
void own_pixel(int16_t x, int16_t y, uint8_t colour) {
    // The coordinates are widened to int before the multiplication, so the last pixel, 199 * 320 +
    // 319 = 63999, does not overflow int16_t.
    if (x >= 0 && x < 320 && y >= 0 && y < 200) own_page[y * 320 + x] = colour;
}

// Differs from BM_pcx_load only in the sink, so the two times can be set side by side.
void BM_pcx_load_own_sink(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!pcx_load(p.pcx[k].c_str(), 0, 0, own_pixel)) state.SkipWithError("pcx_load failed");
        benchmark::DoNotOptimize(own_page[12345]);
    }
    state.SetLabel(kind(k));
}
BENCHMARK(BM_pcx_load_own_sink)->Arg(0)->Arg(1);

// The one pass imgpack makes: checked and decoded into a buffer, from a
// file read whole into memory beforehand.
void BM_pcx_decode_memory(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    std::vector<uint8_t> file(fs::file_size(p.pcx[k]));
    std::FILE* f = std::fopen(p.pcx[k].c_str(), "rb");
    // An error set before the loop keeps the loop from running, so a partly read file is not
    // timed.
    if (!f || std::fread(file.data(), 1, file.size(), f) != file.size()) state.SkipWithError("cannot read");
    if (f) std::fclose(f);
    std::vector<uint8_t> pixels(64000);
    uint8_t palette[768];
    for (auto _ : state) {
        if (pcx_decode_memory(file.data(), file.size(), nullptr, palette, pixels.data(), pixels.size()) != PCX_OK)
            state.SkipWithError("pcx_decode_memory failed");
        benchmark::DoNotOptimize(pixels[12345]);
    }
    state.SetLabel(kind(k));
}
BENCHMARK(BM_pcx_decode_memory)->Arg(0)->Arg(1);

// The same files and position as BM_pcx_load, but with put_pixel_row as the sink.
void BM_pcx_load_rows(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!pcx_load_rows(p.pcx[k].c_str(), 0, 0, put_pixel_row)) state.SkipWithError("pcx_load_rows failed");
        benchmark::DoNotOptimize(frame_buffer[12345]);
    }
    state.SetLabel(kind(k));
}
BENCHMARK(BM_pcx_load_rows)->Arg(0)->Arg(1);

// The image calls themselves, on an open file put back on the image each time.
void BM_grp_read_image(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    // Four bytes of head and 320 * 200 = 64000 pixels.
    std::vector<uint8_t> block(64004);
    GroupFile* f = grp_open(p.grp[k].c_str(), MODE_READ);
    for (auto _ : state) {
        // Without this seek the second pass would start behind the only image. Its cost is part of
        // the time.
        std::fseek(f->stream, GRP_HEADER_SIZE, SEEK_SET);
        if (!grp_read_image(f, block.data())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(block[777]);
    }
    grp_close(f);
    state.SetLabel(kind(k));
}
BENCHMARK(BM_grp_read_image)->Arg(0)->Arg(1);

void BM_grp_write_image(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    GroupFile* f = grp_open((p.dir / "written.grp").c_str(), MODE_CREATE);
    for (auto _ : state) {
        // Each pass writes over the image before it, so the file does not grow and the count below
        // is 1 however many passes ran.
        std::fseek(f->stream, GRP_HEADER_SIZE, SEEK_SET);
        if (!grp_write_image(f, p.block[k].data())) state.SkipWithError("write failed");
    }
    f->count = 1;
    grp_close(f);
    state.SetLabel(kind(k));
}
BENCHMARK(BM_grp_write_image)->Arg(0)->Arg(1);

#ifdef ZL_BENCH_ALLEGRO
void BM_allegro_load_pcx(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    // Static because the library calls this function more than once, for both arguments and while
    // it settles the number of iterations; Allegro is started only the first time.
    static const bool started = allegro_start();
    if (!started) {
        state.SkipWithError("Allegro did not start");
        return;
    }
    for (auto _ : state)
        if (!allegro_load_pcx(p.pcx[k].c_str())) state.SkipWithError("load_pcx failed");
    state.SetLabel(kind(k));
}
BENCHMARK(BM_allegro_load_pcx)->Arg(0)->Arg(1);
#endif

#ifdef ZL_BENCH_SDL
void BM_sdl_img_load(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    sdl_start();
    for (auto _ : state)
        if (!sdl_load(p.pcx[k].c_str())) state.SkipWithError("IMG_Load failed");
    state.SetLabel(kind(k));
}
BENCHMARK(BM_sdl_img_load)->Arg(0)->Arg(1);
#endif

// Runs a program with its output thrown away; its exit status.
int spawn(const std::vector<std::string>& args, const char* out_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as its standard output; standard error still goes where this program's
    // does.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // The pointers borrow the strings of args, which outlive the call. The cast is there because
    // posix_spawnp wants char* elements.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks a bare name such as pcxtoppm up in PATH, and returns an error number instead of
    // setting errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // Waiting here makes the measured time cover the child's whole run, and reaps it.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which callers testing for 0 count
    // as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#ifdef ZL_IMGPACK_PATH
void BM_imgpack_create(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    const std::string out = (p.dir / "run.grp").string();
    for (auto _ : state)
        if (spawn({ZL_IMGPACK_PATH, "C", out, p.pcx[k].string()}, "/dev/null") != 0)
            state.SkipWithError("imgpack failed");
    state.SetLabel(kind(k));
}
// The work happens in a child process, which this process's own CPU time leaves out, hence real
// time.
BENCHMARK(BM_imgpack_create)->Arg(0)->Arg(1)->UseRealTime();
#endif

void BM_netpbm_pcxtoppm(benchmark::State& state) {
    const auto& p = pictures();
    const int k = static_cast<int>(state.range(0));
    const std::string out = (p.dir / "run.ppm").string();
    for (auto _ : state)
        if (spawn({"pcxtoppm", p.pcx[k].string()}, out.c_str()) != 0) {
            state.SkipWithError("pcxtoppm failed or missing");
            break;
        }
    state.SetLabel(kind(k));
}
BENCHMARK(BM_netpbm_pcxtoppm)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
