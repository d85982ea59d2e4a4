// The recorder's pictures: PNG files of the stand-in display's screen and
// frames. A unit of its own, so that programs which never write one do not
// need libpng at run time.
#include <cstdio>
#include <cstring>

#include "platform/display.h"

#ifdef ZL_HAVE_PNG
#include <png.h>
#endif

namespace zl::platform {

bool png_supported() {
#ifdef ZL_HAVE_PNG
    return true;
#else
    return false;
#endif
}

int write_rgb_png(const char* path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    if (!png_supported() || rgb.size() != static_cast<size_t>(width) * height * 3) return 0;
    std::FILE* stream = std::fopen(path, "wb");
    if (!stream) return 0;
    const int ok = write_rgb_png(stream, rgb, width, height);
    if (std::fclose(stream) != 0 || !ok) {
        std::remove(path);  // no half-written picture left under the name
        return 0;
    }
    return 1;
}

int write_rgb_png(std::FILE* stream, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
#ifdef ZL_HAVE_PNG
    if (!stream || rgb.size() != static_cast<size_t>(width) * height * 3) return 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_stdio(&image, stream, 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok && std::fflush(stream) == 0 ? 1 : 0;
#else
    (void)stream;
    (void)rgb;
    (void)width;
    (void)height;
    return 0;
#endif
}

int write_screen_png(std::FILE* stream) { return write_rgb_png(stream, screen_rgb(), screen_width, screen_height); }

int write_frame_png(std::FILE* stream, const Frame& frame) {
    if (frame.pixels.size() != screen_pixels) return 0;
    return write_rgb_png(stream, to_rgb(frame.pixels.data(), frame.dac), screen_width, screen_height);
}

int write_screen_png(const char* path) { return write_rgb_png(path, screen_rgb(), screen_width, screen_height); }

int write_frame_png(const char* path, const Frame& frame) {
    if (frame.pixels.size() != screen_pixels) return 0;
    return write_rgb_png(path, to_rgb(frame.pixels.data(), frame.dac), screen_width, screen_height);
}

}  // namespace zl::platform
