// Test pictures and the peer tools that write and read PCX files: netpbm
// (ppmtopcx, pcxtoppm) and ImageMagick (convert).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/pcx/netpbm.h"
#include "tests/support/test_support.h"

namespace zl::test {

enum class PcxTool { netpbm, imagemagick };

inline const char* tool_name(PcxTool t) { return t == PcxTool::netpbm ? "netpbm" : "ImageMagick"; }

inline bool have_tool(PcxTool t) {
    return t == PcxTool::netpbm ? have_command("ppmtopcx") && have_command("pcxtoppm") : have_command("convert");
}

// An RGB picture of at most 256 colours: flat areas, gradients and noise,
// drawn from a palette of distinct colours.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Picture make_picture(uint32_t width, uint32_t height, uint32_t colours = 256, unsigned variant = 1) {
    std::mt19937 rng(variant * 7919u + width * 31u + height);
    std::vector<uint32_t> palette;
    while (palette.size() < colours) {
        const uint32_t c = rng() & 0xFFFFFF;
        bool fresh = true;
        for (uint32_t p : palette) fresh = fresh && p != c;
        if (fresh) palette.push_back(c);
    }
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t index;
            if (y < height / 3) index = (x / 9) % colours;            // bands with long runs
            else if (y < 2 * height / 3) index = (x + y) % colours;    // a gradient
            else index = rng() % colours;                              // noise
            const uint32_t c = palette[index];
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            p.rgb[at] = static_cast<uint8_t>(c >> 16);
            p.rgb[at + 1] = static_cast<uint8_t>(c >> 8);
            p.rgb[at + 2] = static_cast<uint8_t>(c);
        }
    return p;
}

// Writes the picture as an 8-bit, one-plane PCX with the tool.
inline bool tool_write_pcx(PcxTool t, const Picture& picture, const std::filesystem::path& pcx) {
    const auto ppm = pcx.parent_path() / (pcx.stem().string() + "-source.ppm");
    write_ppm(ppm, picture.width, picture.height, picture.rgb);
    if (t == PcxTool::netpbm) return shell("ppmtopcx -8bit " + sh_quote(ppm) + " > " + sh_quote(pcx) + " 2>/dev/null");
    return shell("convert " + sh_quote(ppm) + " -type Palette " + sh_quote("pcx:" + pcx.string()));
}

// The tool's own decoding of a PCX file, as RGB.
inline std::optional<PnmImage> tool_read_pcx(PcxTool t, const std::filesystem::path& pcx) {
    const auto ppm = pcx.parent_path() / (pcx.stem().string() + "-" + tool_name(t) + ".ppm");
    const bool ok = t == PcxTool::netpbm
                        ? shell("pcxtoppm " + sh_quote(pcx) + " > " + sh_quote(ppm) + " 2>/dev/null")
                        : shell("convert " + sh_quote(pcx) + " " + sh_quote("ppm:" + ppm.string()));
    if (!ok) return std::nullopt;
    return read_pnm(ppm);
}

// The 768 palette bytes at the end of a PCX file.
inline Bytes pcx_file_palette(const std::filesystem::path& pcx) {
    const Bytes all = read_file(pcx);
    return Bytes(all.end() - 768, all.end());
}

// A PCX file built by hand: the header fields that matter, the given code
// and a palette tail.
struct PcxFields {
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    uint16_t bytes_per_line = 0;
    uint8_t manufacturer = 10, encoding = 1, bits_per_pixel = 8, planes = 1;
};

inline Bytes make_pcx(const PcxFields& f, const Bytes& code, const Bytes& palette = Bytes(768, 0),
                      bool with_marker = true) {
    Bytes b(128, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v & 0xFF);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    b[0] = f.manufacturer;
    b[1] = 5;
    b[2] = f.encoding;
    b[3] = f.bits_per_pixel;
    put16(4, f.xmin);
    put16(6, f.ymin);
    put16(8, f.xmax);
    put16(10, f.ymax);
    b[65] = f.planes;
    put16(66, f.bytes_per_line);
    b.insert(b.end(), code.begin(), code.end());
    if (with_marker) b.push_back(0x0C);
    b.insert(b.end(), palette.begin(), palette.end());
    return b;
}

}  // namespace zl::test
