// The page's maker: grptool's and sndtool's own commands (pack, extract,
// repair, check) run on files in the module's file system, with their
// reports and faults kept for the page; pictures that only the browser can
// decode handed over as exact RGBA pixels and kept as a PNG for grptool; and
// a picture file (PCX or PNG) as RGBA pixels for the page's thumbnails.
#include <emscripten/emscripten.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/pcx/pcx.h"
#include "tools/common/png_io.h"
#include "tools/grptool/grptool.h"
#include "tools/sndtool/sndtool.h"

namespace {

std::string out_text, err_text;
std::vector<uint8_t> picture;
uint32_t picture_width = 0, picture_height = 0;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

std::string slurp(FILE* f) {
    std::string s;
    std::rewind(f);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) s.append(chunk, n);
    return s;
}

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
    File f(std::fopen(path, "rb"), std::fclose);
    if (!f) return false;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    return std::ferror(f.get()) == 0;
}

// The pixels a PCX picture's decoder hands over, kept as colour indices.
struct PcxPixels {
    std::vector<uint8_t>* indices;
    uint32_t width;
};
void keep_pixel(void* user, int16_t x, int16_t y, uint8_t colour) {
    auto* p = static_cast<PcxPixels*>(user);
    const size_t at = static_cast<size_t>(static_cast<uint16_t>(y)) * p->width + static_cast<uint16_t>(x);
    if (at < p->indices->size()) (*p->indices)[at] = colour;
}

bool pcx_rgba(const std::vector<uint8_t>& bytes) {
    int16_t w = 0, h = 0;
    uint8_t palette[768];
    if (!pcx_read_size_memory(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0) return false;
    if (!pcx_read_palette_memory(bytes.data(), bytes.size(), palette)) return false;
    std::vector<uint8_t> indices(static_cast<size_t>(w) * static_cast<size_t>(h));
    PcxPixels sink{&indices, static_cast<uint32_t>(w)};
    if (!pcx_load_memory_user(bytes.data(), bytes.size(), 0, 0, keep_pixel, &sink)) return false;
    picture_width = static_cast<uint32_t>(w);
    picture_height = static_cast<uint32_t>(h);
    picture.resize(indices.size() * 4);
    for (size_t i = 0; i < indices.size(); ++i) {
        // The palette read back is on the DAC's 6-bit scale; shown as the display widens it.
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = palette[indices[i] * 3 + c] & 63;
            picture[i * 4 + c] = static_cast<uint8_t>((v << 2) | (v >> 4));
        }
        picture[i * 4 + 3] = 255;
    }
    return true;
}

}  // namespace

extern "C" {

// Runs `grptool` or `sndtool` (argv[0]) with the rest of argv as its command
// line. Returns the tool's exit status; zl_make_out and zl_make_err give
// what it wrote to its standard output and error.
EMSCRIPTEN_KEEPALIVE int zl_make_run(int argc, char** argv) {
    out_text.clear();
    err_text.clear();
    if (argc < 2) return 2;
    File out(std::tmpfile(), std::fclose), err(std::tmpfile(), std::fclose);
    if (!out || !err) return 1;
    const std::string tool = argv[0];
    int status = 2;
    if (tool == "grptool") {
        status = grptool_main(argc, argv, out.get(), err.get());
    } else if (tool == "sndtool") {
        status = sndtool_main(argc, argv, out.get(), err.get());
    } else {
        std::fprintf(err.get(), "unknown tool %s\n", tool.c_str());
    }
    std::fflush(out.get());
    std::fflush(err.get());
    out_text = slurp(out.get());
    err_text = slurp(err.get());
    return status;
}
EMSCRIPTEN_KEEPALIVE const char* zl_make_out(void) { return out_text.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zl_make_err(void) { return err_text.c_str(); }

// Keeps width x height RGBA pixels (row by row, as the browser decoded them)
// as an 8-bit RGBA PNG at `path`, which grptool reads as it reads any colour
// PNG. Returns 1, or 0 when the file cannot be written.
EMSCRIPTEN_KEEPALIVE int zl_make_rgba_png(const char* path, uint32_t width, uint32_t height, const uint8_t* rgba) {
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return 0;
    File f(std::fopen(path, "wb"), std::fclose);
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + static_cast<size_t>(y) * width * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f.get()) == 0 && std::ferror(f.get()) == 0;
}

// A PCX or PNG picture as 8-bit RGBA pixels, for the page's thumbnail
// (zl_make_picture_width and _height give its size). Null when the file is
// neither or cannot be read.
EMSCRIPTEN_KEEPALIVE const uint8_t* zl_make_picture(const char* path) {
    picture.clear();
    picture_width = picture_height = 0;
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return nullptr;
    if (!zl::tools::looks_like_png(bytes)) return pcx_rgba(bytes) ? picture.data() : nullptr;
    zl::tools::PngPicture png;
    std::string detail;
    if (zl::tools::read_png(path, 4u << 20, png, detail) != zl::tools::PngRead::ok) return nullptr;
    picture_width = png.width;
    picture_height = png.height;
    if (!png.indexed) {
        picture = std::move(png.pixels);
        return picture.data();
    }
    picture.resize(png.pixels.size() * 4);
    for (size_t i = 0; i < png.pixels.size(); ++i) {
        const size_t at = static_cast<size_t>(png.pixels[i]) * 3;
        for (int c = 0; c < 3; ++c) picture[i * 4 + c] = at + 2 < png.palette.size() ? png.palette[at + c] : 0;
        picture[i * 4 + 3] = 255;
    }
    return picture.data();
}
EMSCRIPTEN_KEEPALIVE uint32_t zl_make_picture_width(void) { return picture_width; }
EMSCRIPTEN_KEEPALIVE uint32_t zl_make_picture_height(void) { return picture_height; }

}  // extern "C"
