// The decoding loops the web page runs, built both natively and for
// WebAssembly (run under node) so that run.sh can time the same loop side by
// side. Before timing, the fast paths are checked against the plain rule:
// every run-length kernel of the build against the plain forms, and the
// decoders against the pixels coded, so that a WebAssembly build whose SIMD paths went wrong
// fails here (exit status 1) instead of reporting a speed.
//
//   page_loop [ROUNDS] [FILE.pcx ...]   prints "<loop>/<picture> <nanoseconds
//                        per call>" per loop and picture, each the median of
//                        ROUNDS (default 15) timed runs: the two made-up pages
//                        ("photo", "flat"), then each PCX file named, by its name
//   page_loop --check [FILE.pcx ...]    the checks alone
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/common/run_length.h"
#include "media/common/run_length_kernels.h"
#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "tests/pcx/kernel_check.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int width = 320, height = 200;

// A 320 x 200 page: flat bands and a disc (long runs), or a dithered
// photo-like shading over all 256 colours (singles, pairs, short runs).
Bytes page(bool photo) {
    Bytes p(static_cast<size_t>(width) * height);
    std::mt19937 rng(12345);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t v;
            if (!photo) {
                v = static_cast<uint8_t>(((x / 40) + (y / 25) * 8) % 256);
                if ((x - 160) * (x - 160) + (y - 100) * (y - 100) < 2500) v = 200;
            } else {
                const double shade = 128 + 60 * std::sin(x / 23.0) * std::cos(y / 17.0);
                v = static_cast<uint8_t>(std::clamp(shade + static_cast<int>(rng() % 41) - 20, 0.0, 255.0));
            }
            p[static_cast<size_t>(y) * width + x] = v;
        }
    return p;
}

const uint8_t* source = nullptr;
uint8_t source_pixel(int16_t x, int16_t y) { return source[static_cast<size_t>(y) * width + x]; }

Bytes read_all(const char* path) {
    Bytes b;
    if (FILE* f = std::fopen(path, "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return b;
}

// The page as a PCX file in memory, written by pcx_save.
Bytes pcx_of(const Bytes& pixels) {
    static Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>((i * 7) & 63);
    char path[] = "/tmp/zl-page-loop-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    source = pixels.data();
    const bool saved = pcx_save(path, 0, 0, width - 1, height - 1, source_pixel, palette.data()) != 0;
    Bytes b = saved ? read_all(path) : Bytes();
    std::remove(path);
    return b;
}

Bytes block_of(const Bytes& pixels, int w = width, int h = height) {
    Bytes b = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8)};
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A group file of the page, in memory.
Bytes group_of(const Bytes& pixels, int w = width, int h = height) {
    Bytes memory(GRP_HEADER_SIZE + 2 * pixels.size() + 64);
    GroupFile* f = grp_open_stream(fmemopen(memory.data(), memory.size(), "w+b"), MODE_CREATE);
    if (!f) return {};
    const Bytes block = block_of(pixels, w, h);
    const bool written = grp_write_image(f, block.data()) != 0;
    f->count = 1;
    const long size = std::ftell(f->stream);
    if (!grp_close(f) || !written) return {};
    memory.resize(static_cast<size_t>(size));
    return memory;
}

int faults = 0;
void expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "page_loop: %s\n", what.c_str());
        ++faults;
    }
}

// Every run-length kernel of this build against the plain forms.
void check_kernels() {
    for (const std::string& fault : zl::test::run_length_kernel_faults()) expect(false, "kernel " + fault);
}

// Code of every mix the decoders' fast steps tell apart: any byte; pixels
// below 192 with pairs of 0-3 (as in photo-like pictures), alone and with
// a few runs of 4-7 among them; many long runs; each in rows of every
// length, with pad and without, whole or cut off.
void check_row_decoder(const Bytes& header_of_page, const Bytes& group_of_page) {
    std::mt19937 rng(9);
    for (int i = 0; i < 3000; ++i) {
        const int mode = i % 4;
        const int w = 1 + static_cast<int>(rng() % (i % 4 ? 400 : 40));
        const int row_length = w + (i % 5 == 0 ? static_cast<int>(rng() % 9) : 0);
        const int rows = 1 + static_cast<int>(rng() % 4);
        Bytes code(static_cast<size_t>(row_length) * rows * 2 + 64);
        for (auto& b : code) {
            const unsigned r = rng();
            const unsigned length = mode == 1 ? (r >> 8) % 4 : (r >> 8) % 8 ? (r >> 11) % 4 : 4 + (r >> 11) % 4;
            b = static_cast<uint8_t>(mode == 0   ? r
                                     : mode == 2 ? (r % 3 == 0 ? 0xC0 + (r >> 8) % 64 : (r >> 8) % 256)
                                                 : (r % 4 == 0 ? 0xC0 + length : (r >> 16) % 192));
        }
        const auto pixels = static_cast<size_t>(w) * rows;
        Bytes want(pixels, 0x5A);
        int32_t whole = 0;
        code.resize(zl::test::decode_rows_plain(code, w, row_length, rows, want, whole));
        const bool cut = i % 7 == 0;
        if (cut) {
            code.resize(rng() % code.size());
            std::fill(want.begin(), want.end(), 0x5A);
            zl::test::decode_rows_plain(code, w, row_length, rows, want, whole);
        }
        Bytes file(header_of_page.begin(), header_of_page.begin() + 128);
        const auto put16 = [&](size_t at, int v) {
            file[at] = static_cast<uint8_t>(v);
            file[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        put16(4, 0), put16(6, 0), put16(8, w - 1), put16(10, rows - 1), put16(66, row_length);
        file.insert(file.end(), code.begin(), code.end());
        if (!cut) {
            file.push_back(0x0C);
            file.resize(file.size() + 768, 7);
        }
        Bytes got(pixels + 64, 0x5A);
        uint8_t palette[768];
        const PcxStatus status = pcx_decode_memory(file.data(), file.size(), nullptr, palette, got.data(), pixels);
        // A cut file: the rows before the one it ends in, and that one as
        // runs of 255 from where it ended.
        const size_t compared = cut ? std::min(pixels, static_cast<size_t>(whole + 1) * w) : pixels;
        expect(status == (cut ? PCX_CUT_SHORT : PCX_OK) && std::equal(want.begin(), want.begin() + compared, got.begin()) &&
                   std::all_of(got.begin() + pixels, got.end(), [](uint8_t b) { return b == 0x5A; }),
               "the row decoder differs from the plain rule on code " + std::to_string(i));
        // The row skipper, on the same code as a group file's image (rows
        // without pad), must stop where the code ends.
        if (cut || row_length != w) continue;
        Bytes group(group_of_page.begin(), group_of_page.begin() + GRP_HEADER_SIZE);
        const Bytes head = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(rows), 0};
        group.insert(group.end(), head.begin(), head.end());
        group.insert(group.end(), code.begin(), code.end());
        GroupFile* f = grp_open_stream(fmemopen(group.data(), group.size(), "rb"), MODE_READ);
        if (f) grp_skip_image(f);
        expect(f && std::ftell(f->stream) == static_cast<long>(group.size()),
               "the row skipper differs from the plain rule on code " + std::to_string(i));
        if (f) grp_close(f);
    }
}

struct Picture {
    std::string name;
    Bytes pixels, pcx, grp;
    int w = width, h = height;
};

// A PCX file of another program as a picture of the loops: its pixels as
// the plain rule decodes them, and a group file of them. False when it is
// not a 256-colour picture that fits a group file.
bool picture_of_file(const char* path, Picture& p) {
    p.pcx = read_all(path);
    PcxInfo info{};
    if (pcx_check_memory(p.pcx.data(), p.pcx.size(), &info) != PCX_OK) return false;
    p.w = info.width;
    p.h = info.height;
    if (static_cast<long>(p.w) * p.h + IMAGE_BLOCK_HEAD > 65535 || info.bytes_per_line != p.w) return false;
    p.pixels.resize(static_cast<size_t>(p.w) * p.h);
    int32_t whole = 0;
    zl::test::decode_rows_plain(Bytes(p.pcx.begin() + 128, p.pcx.end()), p.w, p.w, p.h, p.pixels, whole);
    p.grp = group_of(p.pixels, p.w, p.h);
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    p.name = name.substr(0, name.rfind(".pcx"));
    return true;
}

void check_decoders(const Picture& p) {
    Bytes out(p.pixels.size());
    PcxInfo info{};
    uint8_t palette[768];
    expect(!p.pcx.empty() && pcx_decode_memory(p.pcx.data(), p.pcx.size(), &info, palette, out.data(), out.size()) ==
                                 PCX_OK && out == p.pixels,
           std::string("pcx_decode_memory does not give back the ") + p.name + " page");
    Bytes grp = p.grp;
    GroupFile* f = grp_open_stream(fmemopen(grp.data(), grp.size(), "rb"), MODE_READ);
    Bytes block(IMAGE_BLOCK_HEAD + p.pixels.size());
    expect(f && grp_read_image(f, block.data()) && block == block_of(p.pixels, p.w, p.h) &&
               std::ftell(f->stream) == static_cast<long>(grp.size()),
           std::string("grp_read_image does not give back the ") + p.name + " page");
    if (f) {
        std::fseek(f->stream, GRP_HEADER_SIZE, SEEK_SET);
        grp_skip_image(f);
        expect(std::ftell(f->stream) == static_cast<long>(grp.size()),
               std::string("grp_skip_image does not end with the ") + p.name + " page");
        grp_close(f);
    }
}

double now_ns() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// `calls` calls of `body`, in a function of their own: node compiles a
// WebAssembly function with its optimising compiler only once it has run a
// while, and only for its later calls, so that a loop inlined into main
// would be timed as its first, unoptimised code for good.
template <class Body>
[[gnu::noinline]] void call(int calls, Body& body) {
    for (int i = 0; i < calls; ++i) body();
}

// Median over `rounds` of the time per call of `body`, each round long
// enough (about 20 ms) for the clock.
template <class Body>
double time_per_call(int rounds, Body body) {
    int calls = 1;
    for (;;) {
        const double t0 = now_ns();
        call(calls, body);
        if (now_ns() - t0 > 2e7 || calls > (1 << 24)) break;
        calls *= 2;
    }
    std::vector<double> per_call;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = now_ns();
        call(calls, body);
        per_call.push_back((now_ns() - t0) / calls);
    }
    std::sort(per_call.begin(), per_call.end());
    return per_call[per_call.size() / 2];
}

volatile uint8_t sink;

}  // namespace

int main(int argc, char** argv) {
    const bool check_only = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    const int rounds = argc > 1 && !check_only ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<Picture> pictures = {{"photo", page(true), {}, {}}, {"flat", page(false), {}, {}}};
    for (Picture& p : pictures) {
        p.pcx = pcx_of(p.pixels);
        p.grp = group_of(p.pixels);
    }
    for (int a = check_only || (argc > 1 && std::atoi(argv[1]) > 0) ? 2 : 1; a < argc; ++a) {
        Picture p;
        if (!picture_of_file(argv[a], p)) {
            std::fprintf(stderr, "page_loop: %s: not a 256-colour PCX picture of at most 64,000 pixels\n", argv[a]);
            return 2;
        }
        pictures.push_back(p);
    }
    check_kernels();
    check_row_decoder(pictures[0].pcx, pictures[0].grp);
    for (const Picture& p : pictures) check_decoders(p);
    if (faults) return 1;
    if (check_only) {
        std::puts("page_loop: the fast paths agree with the plain rule");
        return 0;
    }

    for (Picture& p : pictures) {
        Bytes out(p.pixels.size());
        uint8_t palette[768];
        const double pcx_ns = time_per_call(rounds, [&] {
            pcx_decode_memory(p.pcx.data(), p.pcx.size(), nullptr, palette, out.data(), out.size());
            sink = out[out.size() / 2];
        });
        std::printf("pcx_decode_memory/%s %.0f\n", p.name.c_str(), pcx_ns);

        GroupFile* f = grp_open_stream(fmemopen(p.grp.data(), p.grp.size(), "rb"), MODE_READ);
        Bytes block(IMAGE_BLOCK_HEAD + p.pixels.size());
        const double read_ns = time_per_call(rounds, [&] {
            std::fseek(f->stream, GRP_HEADER_SIZE, SEEK_SET);
            grp_read_image(f, block.data());
            sink = block[block.size() / 2];
        });
        std::printf("grp_read_image/%s %.0f\n", p.name.c_str(), read_ns);
        const double skip_ns = time_per_call(rounds, [&] {
            std::fseek(f->stream, GRP_HEADER_SIZE, SEEK_SET);
            grp_skip_image(f);
        });
        std::printf("grp_skip_image/%s %.0f\n", p.name.c_str(), skip_ns);
        grp_close(f);

        Bytes code(zl::media::rle_row_bound(static_cast<uint32_t>(p.w)));
        const double code_ns = time_per_call(rounds, [&] {
            for (int y = 0; y < p.h; ++y)
                zl::media::rle_encode_row(p.pixels.data() + static_cast<size_t>(y) * p.w, static_cast<uint32_t>(p.w),
                                          code.data());
            sink = code[0];
        });
        std::printf("rle_encode_row/%s %.0f\n", p.name.c_str(), code_ns);
    }
    return 0;
}
