// A group file as the library reads it back, for the tests of the programs
// that write one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "media/grp/grp.h"
#include "tests/support/test_support.h"

namespace zl::test {

struct Group {
    uint8_t count = 0;
    Bytes palette;
    std::vector<Bytes> images;
    std::vector<long> offsets;  // where each image's code begins
    std::vector<long> stored;   // its bytes in the file
};

// The group file as the library reads it back, image by image up to the
// first it cannot read.
inline std::optional<Group> read_group(const std::filesystem::path& path) {
    GroupFile* f = grp_open(path.string().c_str(), MODE_READ);
    if (!f) return std::nullopt;
    Group g;
    g.count = f->count;
    g.palette.assign(f->palette, f->palette + PALETTE_SIZE);
    for (unsigned i = 0; i < f->count; ++i) {
        const long at = std::ftell(f->stream);
        Bytes block(grp_image_size(f));
        if (block.empty() || !grp_read_image(f, block.data())) break;
        g.images.push_back(block);
        g.offsets.push_back(at);
        g.stored.push_back(std::ftell(f->stream) - at);
    }
    grp_close(f);
    return g;
}

}  // namespace zl::test
