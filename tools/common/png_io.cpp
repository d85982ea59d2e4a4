#include "tools/common/png_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#ifdef ZL_HAVE_PNG
#include <png.h>
#endif

namespace zl::tools {

bool looks_like_png(const std::vector<uint8_t>& head) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return head.size() >= 8 && std::memcmp(head.data(), signature, 8) == 0;
}

#ifdef ZL_HAVE_PNG

bool png_supported() { return true; }

namespace {

struct ReadState {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
};

void on_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// The header; only plain data lives in this frame, as libpng leaves it by
// longjmp on an error.
bool read_header(ReadState& s, png_uint_32& width, png_uint_32& height, int& colour_type, int& depth) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_init_io(s.png, s.file);
    png_read_info(s.png, s.info);
    int interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour_type, &interlace, &compression, &filter);
    return true;
}

bool read_rows(ReadState& s, png_bytep* rows, png_colorp* palette, int* entries) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_packing(s.png);  // 1-, 2- and 4-bit indices become a byte each
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_PLTE(s.png, s.info, palette, entries) != PNG_INFO_PLTE) *entries = 0;
    png_read_image(s.png, rows);
    png_read_end(s.png, nullptr);
    return true;
}

}  // namespace

PngRead read_indexed_png(const std::string& path, uint64_t max_pixels, IndexedPicture& picture,
                         std::string& detail) {
    ReadState s;
    s.file = std::fopen(path.c_str(), "rb");
    if (!s.file) {
        detail = std::strerror(errno);
        return PngRead::cannot_open;
    }
    uint8_t head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, s.file);
    if (!looks_like_png(std::vector<uint8_t>(head, head + got))) {
        std::fclose(s.file);
        return PngRead::not_png;
    }
    std::rewind(s.file);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    PngRead result = PngRead::ok;
    png_uint_32 width = 0, height = 0;
    int colour_type = 0, depth = 0;
    std::vector<png_bytep> rows;
    if (!s.info) {
        detail = "out of memory";
        result = PngRead::damaged;
    } else if (!read_header(s, width, height, colour_type, depth)) {
        detail = s.message;
        result = PngRead::damaged;
    } else if (colour_type != PNG_COLOR_TYPE_PALETTE) {
        detail = colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? "greyscale"
                                                                                               : "true colour";
        result = PngRead::not_indexed;
    } else if (static_cast<uint64_t>(width) * height > max_pixels) {
        detail = std::to_string(width) + " x " + std::to_string(height);
        picture.width = width;
        picture.height = height;
        result = PngRead::too_large;
    } else {
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(static_cast<size_t>(width) * height, 0);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture.pixels.data() + static_cast<size_t>(y) * width;
        png_colorp palette = nullptr;
        int entries = 0;
        if (!read_rows(s, rows.data(), &palette, &entries)) {
            detail = s.message;
            result = PngRead::damaged;
        } else {
            picture.palette.clear();
            for (int i = 0; i < entries; ++i) {
                picture.palette.push_back(palette[i].red);
                picture.palette.push_back(palette[i].green);
                picture.palette.push_back(palette[i].blue);
            }
        }
    }
    png_destroy_read_struct(s.png ? &s.png : nullptr, s.info ? &s.info : nullptr, nullptr);
    std::fclose(s.file);
    return result;
}

bool write_indexed_png(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* palette_rgb,
                       std::vector<uint8_t>& png, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, palette_rgb)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    png.assign(size, 0);
    const int ok = png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, palette_rgb);
    if (!ok) error = image.message;
    png.resize(size);
    png_image_free(&image);
    return ok != 0;
}

#else  // no libpng

bool png_supported() { return false; }

PngRead read_indexed_png(const std::string&, uint64_t, IndexedPicture&, std::string& detail) {
    detail = "this program was built without libpng";
    return PngRead::unsupported;
}

bool write_indexed_png(uint32_t, uint32_t, const uint8_t*, const uint8_t*, std::vector<uint8_t>&,
                       std::string& error) {
    error = "this program was built without libpng";
    return false;
}

#endif

}  // namespace zl::tools
