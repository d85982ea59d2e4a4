// Golden pictures and the programs' PNG files read with libpng (the tools'
// reader), as 8-bit RGB samples: comparing against a reference needs no peer
// tool. Cross-checks that a peer reads our files stay with the peers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/pcx/netpbm.h"
#include "tools/common/png_io.h"

namespace zl::test {

inline std::optional<PnmImage> read_png_rgb(const std::filesystem::path& path) {
    zl::tools::PngPicture picture;
    std::string detail;
    if (zl::tools::read_png(path.string(), uint64_t{1} << 24, picture, detail) != zl::tools::PngRead::ok) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << detail;
        return std::nullopt;
    }
    PnmImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.channels = 3;
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    image.samples.resize(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c) {
            if (!picture.indexed) {
                image.samples[i * 3 + c] = picture.pixels[i * 4 + c];
                continue;
            }
            const size_t at = static_cast<size_t>(picture.pixels[i]) * 3 + c;
            image.samples[i * 3 + c] = at < picture.palette.size() ? picture.palette[at] : 0;
        }
    return image;
}

}  // namespace zl::test
