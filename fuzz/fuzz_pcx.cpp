// PCX reading: the whole-file check, both decoders, the one-pass decode, the
// palette and size readers, each from memory and by path, and a save of what
// was decoded read back again.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/pcx/pcx.h"

namespace {

using zl::fuzz::MemoryFile;
using zl::fuzz::MemoryStream;

struct Pixel {
    int16_t x, y;
    uint8_t colour;
    bool operator==(const Pixel&) const = default;
};

std::vector<Pixel> by_pixel, by_row;

ZL_FUZZ_UNCOVERED void collect_pixel(int16_t x, int16_t y, uint8_t colour) { by_pixel.push_back({x, y, colour}); }

ZL_FUZZ_UNCOVERED void collect_row(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count) {
    ZL_FUZZ_CHECK(count > 0 && count <= 4096);
    ZL_FUZZ_CHECK(int32_t{x} + count - 1 <= INT16_MAX);
    for (uint16_t k = 0; k < count; ++k) by_row.push_back({static_cast<int16_t>(x + k), y, pixels[k]});
}

// The picture saved below: what the decoder gave, as a PixelSource.
const uint8_t* source_pixels;
int32_t source_width;
ZL_FUZZ_UNCOVERED uint8_t source_pixel(int16_t x, int16_t y) { return source_pixels[y * source_width + x]; }

uint16_t le16(const uint8_t* data, size_t size, size_t at) {
    const auto byte = [&](size_t i) -> uint16_t { return i < size ? data[i] : 0xFF; };  // 255 past the end
    return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
}

constexpr size_t page = 64000;

ZL_FUZZ_UNCOVERED bool same(const std::vector<Pixel>& a, const std::vector<Pixel>& b) { return a == b; }

// Every pixel of the window was delivered once, as the one-pass decode has it.
ZL_FUZZ_UNCOVERED void check_window(const std::vector<Pixel>& delivered, const PcxInfo& info, int16_t x0,
                                    const uint8_t* decoded) {
    static std::vector<uint8_t> seen;
    seen.assign(static_cast<size_t>(info.width) * info.height, 0);
    for (const Pixel& p : delivered) {
        ZL_FUZZ_CHECK(p.y >= 0 && p.y < info.height && p.x >= x0);
        const int32_t i = p.x - x0;
        if (i >= info.width) continue;  // the part of a run past its row's end
        const size_t at = static_cast<size_t>(p.y) * info.width + static_cast<size_t>(i);
        ZL_FUZZ_CHECK(seen[at] == 0);
        seen[at] = 1;
        ZL_FUZZ_CHECK(p.colour == decoded[at]);
    }
    ZL_FUZZ_CHECK(std::all_of(seen.begin(), seen.end(), [](uint8_t s) { return s == 1; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file("pcx");
    static MemoryStream saved;
    static std::vector<uint8_t> pixels(page), again(page);
    // The path calls open a file, which costs system calls; they take the
    // same bytes as the memory calls, so one input in eight is enough to
    // hold them to the same results.
    const bool by_path = size % 8 == 0;
    if (by_path) file.assign(data, size);

    PcxInfo info{-1, -1, 0}, path_info{-1, -1, 0};
    const PcxStatus status = pcx_check_memory(data, size, &info);
    ZL_FUZZ_CHECK(status != PCX_NOT_FOUND && status != PCX_TOO_LARGE);
    if (by_path) {
        ZL_FUZZ_CHECK(pcx_check(file.path(), &path_info) == status);
        ZL_FUZZ_CHECK(std::memcmp(&info, &path_info, sizeof info) == 0);
    }

    int16_t width = -1, height = -1;
    const int sized = pcx_read_size_memory(data, size, &width, &height);
    ZL_FUZZ_CHECK(sized == (size >= PCX_HEADER_SIZE));
    if (sized) ZL_FUZZ_CHECK(width == info.width && height == info.height);
    if (status == PCX_OK) ZL_FUZZ_CHECK(width > 0 && height > 0 && info.bytes_per_line >= width);

    uint8_t palette[PALETTE_SIZE], file_palette[PALETTE_SIZE];
    const int has_palette = pcx_read_palette_memory(data, size, palette);
    ZL_FUZZ_CHECK(has_palette == (size >= PALETTE_SIZE));
    if (by_path) {
        ZL_FUZZ_CHECK(pcx_read_palette(file.path(), file_palette) == has_palette);
        if (has_palette) ZL_FUZZ_CHECK(std::memcmp(palette, file_palette, sizeof palette) == 0);
    }
    if (status == PCX_OK) ZL_FUZZ_CHECK(has_palette);

    // The one-pass decode agrees with the check.
    uint8_t decoded_palette[PALETTE_SIZE];
    std::memset(decoded_palette, 0xAA, sizeof decoded_palette);
    const PcxStatus decoded = pcx_decode_memory(data, size, nullptr, decoded_palette, pixels.data(), page);
    if (status == PCX_NOT_256_COLOURS || status == PCX_BAD_SIZE)
        ZL_FUZZ_CHECK(decoded == status);
    else if (sized && int32_t{info.width} * info.height > int32_t{page})
        ZL_FUZZ_CHECK(decoded == PCX_TOO_LARGE);
    else
        ZL_FUZZ_CHECK(decoded == status);
    if (decoded == PCX_OK) ZL_FUZZ_CHECK(std::memcmp(decoded_palette, palette, sizeof palette) == 0);

    // Both decoders read past the end as 255s, so their work is bounded by
    // the header, not by the input: decode a picture the check refused only
    // while it stays small.
    const auto w = static_cast<int16_t>(le16(data, size, 8) - le16(data, size, 4) + 1);
    const auto h = static_cast<int16_t>(le16(data, size, 10) - le16(data, size, 6) + 1);
    const uint16_t bytes_per_line = le16(data, size, 66);
    const int32_t row_length = w > 0 && bytes_per_line > w ? bytes_per_line : w;
    const int64_t most = status == PCX_OK ? 1 << 18 : 1 << 12;
    // A row holds at least one code item, however short the header says it is.
    if (h > 0 && int64_t{h} * (std::max(row_length, int32_t{1}) + 63) > most) return 0;

    by_pixel.clear();
    by_row.clear();
    by_pixel.reserve(1 << 18);
    by_row.reserve(1 << 18);
    const int16_t x0 = size > 1 ? static_cast<int16_t>(data[size - 1] % 8) : 0;  // some origin other than 0
    ZL_FUZZ_CHECK(pcx_load_memory(data, size, x0, 0, collect_pixel) == 1);
    ZL_FUZZ_CHECK(pcx_load_rows_memory(data, size, x0, 0, collect_row) == 1);
    ZL_FUZZ_CHECK(same(by_pixel, by_row));
    const std::vector<Pixel> from_memory = by_pixel;
    if (by_path) {
        by_pixel.clear();
        ZL_FUZZ_CHECK(pcx_load(file.path(), x0, 0, collect_pixel) == 1);
        ZL_FUZZ_CHECK(same(by_pixel, from_memory));
    }

    if (decoded != PCX_OK) return 0;
    check_window(from_memory, info, x0, pixels.data());

    // Saved and read back, the picture and the palette (6 bits) stay as they were.
    source_pixels = pixels.data();
    source_width = info.width;
    std::FILE* stream = saved.open(nullptr, 0);
    ZL_FUZZ_CHECK(pcx_save_stream(stream, 0, 0, static_cast<int16_t>(info.width - 1),
                                  static_cast<int16_t>(info.height - 1), source_pixel, palette) == 1);
    std::fclose(stream);
    const auto& copy = saved.bytes();
    PcxInfo copy_info{};
    uint8_t copy_palette[PALETTE_SIZE];
    ZL_FUZZ_CHECK(pcx_decode_memory(copy.data(), copy.size(), &copy_info, copy_palette, again.data(), page) ==
                  PCX_OK);
    ZL_FUZZ_CHECK(copy_info.width == info.width && copy_info.height == info.height);
    ZL_FUZZ_CHECK(std::memcmp(copy_palette, palette, sizeof palette) == 0);
    ZL_FUZZ_CHECK(std::memcmp(again.data(), pixels.data(), static_cast<size_t>(info.width) * info.height) == 0);
    return 0;
}
