#include "tools/common/png_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/os_file.h"

#ifdef ZL_HAVE_PNG
#include <png.h>
#endif

namespace zl::tools {

bool looks_like_png(const std::vector<uint8_t>& head) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is tested first, so memcmp never reads past a short vector; fewer than eight bytes
    // is simply no PNG.
    return head.size() >= 8 && std::memcmp(head.data(), signature, 8) == 0;
}

#ifdef ZL_HAVE_PNG

bool png_supported() { return true; }

namespace {

// Handed to libpng as its error pointer, so on_error can reach it. The message is a fixed array:
// it outlives the jump, and storing it allocates nothing that the jump could leave behind.
struct ReadState {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
};

// libpng requires that an error handler does not return, hence the jump to the latest setjmp. A
// text over 199 characters is cut to fit.
void on_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}
// Warnings are dropped, so a file that only draws warnings still reads as ok.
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

// Indices of 1, 2 and 4 bits become a byte each; every other kind becomes
// RGBA with 8 bits a sample. `row_bytes` is what a row then takes.
bool read_rows(ReadState& s, bool indexed, std::vector<png_bytep>& rows, std::vector<uint8_t>& pixels,
               png_colorp* palette, int* entries, std::vector<uint8_t>& alpha) {
    // Set anew because read_header has returned: a jump to the point it set would land in a dead
    // frame. The vectors belong to read_png, so a jump out of libpng skips none of their
    // destructors.
    if (setjmp(png_jmpbuf(s.png))) return false;
    const png_byte colour_type = png_get_color_type(s.png, s.info);
    if (indexed) {
        // Packing here means one index per byte, not scaled: a row of five 4-bit indices grows
        // from 3 bytes to 5.
        png_set_packing(s.png);
    } else {
        png_set_expand(s.png);  // grey below 8 bits to 8, a transparent colour (tRNS) to alpha
        png_set_strip_16(s.png);
        if (!(colour_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
        // A tRNS chunk already becomes alpha through the expansion above. Opaque alpha is added
        // only when the file has neither an alpha channel nor that chunk, so every pixel ends with
        // four samples.
        if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(s.png, s.info, PNG_INFO_tRNS))
            png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    }
    // Must come before png_read_update_info, which settles the transformations and the row size
    // they give.
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    const size_t width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
    const size_t row_bytes = indexed ? width : width * 4;
    // Guards the row pointers below: were libpng's rows longer than row_bytes, it would write past
    // them. png_error goes through on_error and lands at the setjmp above, so this returns false.
    if (png_get_rowbytes(s.png, s.info) != row_bytes) png_error(s.png, "unexpected row layout");
    if (png_get_PLTE(s.png, s.info, palette, entries) != PNG_INFO_PLTE) *entries = 0;
    png_bytep trans = nullptr;
    int transparent = 0;
    alpha.clear();
    if (indexed && png_get_tRNS(s.png, s.info, &trans, &transparent, nullptr) == PNG_INFO_tRNS && trans)
        alpha.assign(trans, trans + transparent);
    pixels.assign(row_bytes * height, 0);
    rows.resize(height);
    // The pointers lead into `pixels`, which must not be resized until the image is read. For an
    // RGBA picture 10 pixels wide, rows start at 0, 40 and 80.
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
    png_read_image(s.png, rows.data());
    // Reads the chunks after the image too, so an error there also makes the file count as
    // damaged.
    png_read_end(s.png, nullptr);
    return true;
}

}  // namespace

PngRead read_png(const std::string& path, uint64_t max_pixels, PngPicture& picture, std::string& detail) {
    ReadState s;
    s.file = zl::os::os_fopen(path.c_str(), "rb");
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
    // libpng is not told that the signature was consumed, so it has to meet those eight bytes
    // again.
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
        // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass any limit. The
        // test stands before read_rows, which allocates by this size.
        result = PngRead::damaged;
    } else if (static_cast<uint64_t>(width) * height > max_pixels) {
        detail = std::to_string(width) + " x " + std::to_string(height);
        picture.width = width;
        picture.height = height;
        result = PngRead::too_large;
    } else {
        picture.width = width;
        picture.height = height;
        picture.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
        png_colorp palette = nullptr;
        int entries = 0;
        if (!read_rows(s, picture.indexed, rows, picture.pixels, &palette, &entries, picture.alpha)) {
            detail = s.message;
            result = PngRead::damaged;
        } else {
            picture.palette.clear();
            // The entries belong to libpng's info structure, so they are copied before it is
            // destroyed below. An RGB file may carry a PLTE chunk as well; the test for `indexed`
            // keeps `palette` empty then.
            for (int i = 0; picture.indexed && i < entries; ++i) {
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
    // Fast: zlib at level 3 on unfiltered rows. For indexed pictures that
    // is as small as the default level 6, or within a few per cent, in half
    // the time; filters only help pictures whose numbers are intensities.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Written once into room for the largest result: measuring first would
    // compress the picture twice.
    png.assign(PNG_IMAGE_PNG_SIZE_MAX(image), 0);
    // Goes in as the room available and comes back as the bytes written, to which the vector is
    // then cut. On failure the vector is left empty.
    png_alloc_size_t size = png.size();
    const int ok = png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, palette_rgb);
    if (!ok) error = image.message;
    png.resize(ok ? size : 0);
    png_image_free(&image);
    return ok != 0;
}

#else  // no libpng

bool png_supported() { return false; }

PngRead read_png(const std::string&, uint64_t, PngPicture&, std::string& detail) {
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
