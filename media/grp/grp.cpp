// Group files: header, run-length coded images, and an append that never
// buries a new image behind the debris of an interrupted one.
#include "media/grp/grp.h"

#include <cstdio>
#include <cstring>

#include "media/common/byte_input.h"
#include "platform/hw.h"

namespace {

constexpr uint8_t run_marker = 0xC0;
constexpr uint8_t run_length_mask = 0x3F;
constexpr uint32_t longest_run = 63;
constexpr uint8_t past_end = zl::media::byte_past_end;

using Input = zl::media::ByteInput;
using Cursor = zl::media::ByteCursor;

uint32_t block_bytes(uint16_t width, uint16_t height) {
    return static_cast<uint32_t>(width) * height + IMAGE_BLOCK_HEAD;
}

// Reads the header; false unless it is whole, signed and counts an image.
bool read_header(GroupFile* file) {
    uint8_t signature[SIGNATURE_SIZE];
    if (std::fread(signature, 1, sizeof signature, file->stream) != sizeof signature) return false;
    if (std::memcmp(signature, GRP_SIGNATURE, SIGNATURE_SIZE) != 0) return false;
    const int count = std::fgetc(file->stream);
    if (count == EOF || count == 0) return false;
    file->count = static_cast<uint8_t>(count);
    return std::fread(file->palette, 1, PALETTE_SIZE, file->stream) == PALETTE_SIZE;
}

bool write_header(GroupFile* file) {
    return std::fwrite(GRP_SIGNATURE, 1, SIGNATURE_SIZE, file->stream) == SIGNATURE_SIZE &&
           std::fputc(file->count, file->stream) != EOF &&
           std::fwrite(file->palette, 1, PALETTE_SIZE, file->stream) == PALETTE_SIZE;
}

// Consumes one image's code; false when the file ends inside it. Once the
// file has ended every byte counts as 255, so the rest is known and the
// loop can stop there.
bool skip_image(Cursor& in) {
    const uint8_t w0 = in.next(), w1 = in.next(), h0 = in.next(), h1 = in.next();
    const auto width = static_cast<uint16_t>(w0 | w1 << 8);
    const auto height = static_cast<uint16_t>(h0 | h1 << 8);
    if (in.at_end()) return false;
    if (width == 0) return true;  // no pixels, no code
    uint32_t x = 0;
    for (uint32_t y = 0; y < height;) {
        const uint8_t b = in.next();
        if ((b & run_marker) == run_marker) {
            in.next();
            x += b & run_length_mask;
        } else {
            ++x;
        }
        if (in.at_end()) return false;
        if (x >= width) {
            x = 0;
            ++y;
        }
    }
    return true;
}

// Puts the stream directly after the last counted image; false when the
// counted images do not all lie within the file.
bool seek_past_images(GroupFile* file) {
    Input input(file->stream);
    Cursor in(input);
    for (unsigned i = 0; i < file->count; ++i)
        if (!skip_image(in)) return false;
    if (!in.finish()) return false;
    const long end = std::ftell(file->stream);
    return end >= 0 && std::fseek(file->stream, end, SEEK_SET) == 0;  // a seek between read and write
}

}  // namespace

extern "C" {

GroupFile* grp_open(const char* path, OpenMode mode) {
    auto* file = static_cast<GroupFile*>(far_malloc(sizeof(GroupFile)));
    if (!file) return nullptr;
    file->count = 0;
    file->mode = static_cast<uint8_t>(mode);
    std::memset(file->palette, 0, PALETTE_SIZE);
    file->stream = nullptr;

    bool ok = false;
    switch (mode) {
    case MODE_READ:
        file->stream = std::fopen(path, "rb");
        ok = file->stream && read_header(file);
        break;
    case MODE_CREATE:
        file->stream = std::fopen(path, "w+b");
        ok = file->stream && write_header(file);
        break;
    case MODE_APPEND:
        file->stream = std::fopen(path, "r+b");
        ok = file->stream && read_header(file) && seek_past_images(file);
        break;
    }
    if (!ok) {
        if (file->stream) std::fclose(file->stream);
        far_free(file);
        return nullptr;
    }
    return file;
}

int grp_close(GroupFile* file) {
    if (!file) return 0;
    bool ok = true;
    if (file->mode != MODE_READ) {
        std::clearerr(file->stream);
        ok = std::fseek(file->stream, 0, SEEK_SET) == 0 && write_header(file) && std::fflush(file->stream) == 0;
    }
    if (std::fclose(file->stream) != 0) ok = false;
    far_free(file);
    return ok ? 1 : 0;
}

uint16_t grp_image_size(GroupFile* file) {
    uint8_t head[IMAGE_BLOCK_HEAD];
    const size_t got = std::fread(head, 1, sizeof head, file->stream);
    std::fseek(file->stream, -static_cast<long>(got), SEEK_CUR);
    if (got != sizeof head) return 0;
    const uint32_t bytes = block_bytes(image_block_width(head), image_block_height(head));
    return bytes > GRP_MAX_BLOCK_SIZE ? 0 : static_cast<uint16_t>(bytes);
}

int grp_read_image(GroupFile* file, ImageBlock* block) {
    uint8_t head[IMAGE_BLOCK_HEAD];
    const size_t got = std::fread(head, 1, sizeof head, file->stream);
    const uint16_t width = image_block_width(head), height = image_block_height(head);
    // Refused before anything is stored: the block was sized for a valid image.
    if (got != sizeof head || block_bytes(width, height) > GRP_MAX_BLOCK_SIZE) {
        std::fseek(file->stream, -static_cast<long>(got), SEEK_CUR);
        return 0;
    }
    std::memcpy(block, head, sizeof head);
    if (width == 0 || height == 0) return 1;

    Input input(file->stream);
    Cursor in(input);
    uint8_t* pixels = block + IMAGE_BLOCK_HEAD;
    uint8_t* const end = pixels + static_cast<size_t>(width) * height;
    uint8_t* row = pixels;
    uint32_t x = 0;
    while (row < end) {
        const uint32_t item_start = x;
        const uint8_t b = in.next();
        if ((b & run_marker) == run_marker) {
            const uint8_t v = in.next();
            const uint32_t n = b & run_length_mask;
            if (x < width) {
                const uint32_t stored = n < width - x ? n : width - x;  // the rest of the run is dropped
                std::memset(row + x, v, stored);
            }
            x += n;
        } else {
            row[x++] = b;
        }
        if (in.at_end()) {
            // Past the end every byte is 255: runs of 63 that fill each row.
            std::memset(row + item_start, past_end, static_cast<size_t>(end - row) - item_start);
            in.finish();
            return 0;
        }
        if (x >= width) {
            x = 0;
            row += width;
        }
    }
    return in.finish() ? 1 : 0;
}

void grp_skip_image(GroupFile* file) {
    Input input(file->stream);
    Cursor in(input);
    skip_image(in);
    in.finish();
}

int grp_write_image(GroupFile* file, const ImageBlock* block) {
    if (!file || !block || file->mode == MODE_READ) return 0;
    if (file->count >= GRP_MAX_IMAGES) return 0;  // the count byte would wrap to 0
    const uint16_t width = image_block_width(block), height = image_block_height(block);
    if (block_bytes(width, height) > GRP_MAX_BLOCK_SIZE) return 0;

    const long start = std::ftell(file->stream);
    if (start < 0) return 0;
    // Coded into a buffer of whole items, handed to the stream when full.
    uint8_t code[4096];
    uint8_t* out = code;
    uint8_t* const limit = code + sizeof code - 2;  // room for one more pair
    bool written = true;
    auto spill = [&] {
        const auto n = static_cast<size_t>(out - code);
        if (std::fwrite(code, 1, n, file->stream) != n) written = false;
        out = code;
    };
    for (size_t i = 0; i < IMAGE_BLOCK_HEAD; ++i) *out++ = block[i];
    const uint8_t* row = block + IMAGE_BLOCK_HEAD;
    for (uint32_t y = 0; y < (width ? height : 0u); ++y, row += width) {
        for (uint32_t x = 0; x < width;) {
            if (out > limit) spill();
            const uint8_t v = row[x];
            if (v >= run_marker) {
                *out++ = 0xC1;  // one pair per pixel: such runs are never merged
                *out++ = v;
                ++x;
                continue;
            }
            const uint32_t most = width - x < longest_run ? width - x : longest_run;
            uint32_t n = 1;
            while (n < most && row[x + n] == v) ++n;
            if (n >= 2) *out++ = static_cast<uint8_t>(run_marker + n);
            *out++ = v;
            x += n;
        }
    }
    spill();
    // Flushed here, so that a full disk shows while the header on disk still
    // holds the old count, rather than at close.
    if (!written || std::fflush(file->stream) != 0) {
        std::clearerr(file->stream);
        std::fseek(file->stream, start, SEEK_SET);
        return 0;
    }
    return 1;
}

}  // extern "C"
