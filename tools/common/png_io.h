// Indexed PNG pictures through libpng: reading the palette and the colour
// index of each pixel, and writing an image with a 256-colour palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::tools {

bool png_supported();

// The eight bytes every PNG file begins with.
bool looks_like_png(const std::vector<uint8_t>& head);

struct IndexedPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;   // colour indices, row by row
    std::vector<uint8_t> palette;  // 8-bit red, green, blue per entry, as many as the file has
};

enum class PngRead { ok, cannot_open, not_png, not_indexed, too_large, damaged, unsupported };

// Reads an indexed PNG of at most `max_pixels` pixels, with indices of any
// bit depth widened to a byte each. `detail` says what went wrong.
PngRead read_indexed_png(const std::string& path, uint64_t max_pixels, IndexedPicture& picture,
                         std::string& detail);

// Encodes pixels (colour indices, row by row) with a 256-entry palette of
// 8-bit components as an indexed PNG in memory.
bool write_indexed_png(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* palette_rgb,
                       std::vector<uint8_t>& png, std::string& error);

}  // namespace zl::tools
