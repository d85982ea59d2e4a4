// PNG pictures through libpng: reading any kind of PNG as colour indices or
// as 8-bit RGBA, and writing an image with a 256-colour palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::tools {

bool png_supported();

// The eight bytes every PNG file begins with.
bool looks_like_png(const std::vector<uint8_t>& head);

// A PNG picture as grptool takes it. An indexed one keeps its colour
// indices and palette; every other kind (grey, grey and alpha, RGB, RGBA, at
// any bit depth, with or without a transparent colour) becomes 8-bit red,
// green, blue and alpha per pixel: samples of 1, 2 and 4 bits are widened by
// repeating their bits (as the PNG standard does), 16-bit samples keep their
// high byte.
struct PngPicture {
    uint32_t width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;   // indexed: an index per pixel; otherwise 4 bytes (RGBA) per pixel; row by row
    std::vector<uint8_t> palette;  // indexed: 8-bit red, green, blue per entry, as many as the file has
    std::vector<uint8_t> alpha;    // indexed: the alpha of the first entries (tRNS); the rest are opaque
};

enum class PngRead { ok, cannot_open, not_png, too_large, damaged, unsupported };

// Reads a PNG of at most `max_pixels` pixels. `detail` says what went wrong;
// for too_large it is the size ("400 x 300").
PngRead read_png(const std::string& path, uint64_t max_pixels, PngPicture& picture, std::string& detail);

// Encodes pixels (colour indices, row by row) with a 256-entry palette of
// 8-bit components as an indexed PNG in memory.
bool write_indexed_png(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* palette_rgb,
                       std::vector<uint8_t>& png, std::string& error);

}  // namespace zl::tools
