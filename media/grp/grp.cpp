// Group files: header, run-length coded images, and an append that never
// buries a new image behind the debris of an interrupted one.
#include "media/grp/grp.h"

#include <cstdio>
#include <cstring>

#include "platform/hw.h"

namespace {

constexpr uint8_t run_marker = 0xC0;
constexpr uint8_t run_length_mask = 0x3F;
constexpr uint32_t longest_run = 63;
constexpr uint8_t past_end = 0xFF;  // what a byte read past the end counts as

// Reads the stream through a small buffer of its own, so the byte-at-a-time
// decoder does not pay a library call per byte; finish() gives back what was
// read ahead, leaving the stream just after the last byte used.
class Reader {
public:
    explicit Reader(FILE* stream) : stream_(stream) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    uint8_t get() {
        if (pos_ == len_ && !refill()) return past_end;
        return buffer_[pos_++];
    }
    bool at_end() const { return ended_; }
    bool finish() {
        const size_t ahead = len_ - pos_;
        pos_ = len_ = 0;
        return ahead == 0 || std::fseek(stream_, -static_cast<long>(ahead), SEEK_CUR) == 0;
    }

private:
    bool refill() {
        pos_ = 0;
        len_ = ended_ ? 0 : std::fread(buffer_, 1, sizeof buffer_, stream_);
        if (len_ == 0) ended_ = true;
        return len_ != 0;
    }

    FILE* stream_;
    uint8_t buffer_[4096];
    size_t pos_ = 0, len_ = 0;
    bool ended_ = false;
};

// Collects code bytes and hands them to the stream in blocks.
class Writer {
public:
    explicit Writer(FILE* stream) : stream_(stream) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void put(uint8_t b) {
        if (len_ == sizeof buffer_) flush();
        buffer_[len_++] = b;
    }
    void put_pair(uint8_t marker, uint8_t value) {
        if (len_ + 2 > sizeof buffer_) flush();
        buffer_[len_++] = marker;
        buffer_[len_++] = value;
    }
    bool flush() {
        if (len_ && std::fwrite(buffer_, 1, len_, stream_) != len_) ok_ = false;
        len_ = 0;
        return ok_;
    }

private:
    FILE* stream_;
    uint8_t buffer_[4096];
    size_t len_ = 0;
    bool ok_ = true;
};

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
bool skip_image(Reader& in) {
    const uint16_t width = static_cast<uint16_t>(in.get() | in.get() << 8);
    const uint16_t height = static_cast<uint16_t>(in.get() | in.get() << 8);
    if (in.at_end()) return false;
    if (width == 0) return true;  // no pixels, no code
    uint32_t x = 0;
    for (uint32_t y = 0; y < height;) {
        const uint8_t b = in.get();
        if ((b & run_marker) == run_marker) {
            in.get();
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
    Reader in(file->stream);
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

    Reader in(file->stream);
    uint8_t* pixels = block + IMAGE_BLOCK_HEAD;
    uint8_t* const end = pixels + static_cast<size_t>(width) * height;
    uint8_t* row = pixels;
    uint32_t x = 0;
    while (row < end) {
        const uint32_t item_start = x;
        const uint8_t b = in.get();
        if ((b & run_marker) == run_marker) {
            const uint8_t v = in.get();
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
    Reader in(file->stream);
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
    Writer out(file->stream);
    for (size_t i = 0; i < IMAGE_BLOCK_HEAD; ++i) out.put(block[i]);
    const uint8_t* row = block + IMAGE_BLOCK_HEAD;
    for (uint32_t y = 0; y < (width ? height : 0u); ++y, row += width) {
        for (uint32_t x = 0; x < width;) {
            const uint8_t v = row[x];
            if (v >= run_marker) {
                out.put_pair(0xC1, v);  // one pair per pixel: such runs are never merged
                ++x;
                continue;
            }
            uint32_t n = 1;
            while (n < longest_run && x + n < width && row[x + n] == v) ++n;
            if (n >= 2)
                out.put_pair(static_cast<uint8_t>(run_marker + n), v);
            else
                out.put(v);
            x += n;
        }
    }
    // Flushed here, so that a full disk shows while the header on disk still
    // holds the old count, rather than at close.
    if (!out.flush() || std::fflush(file->stream) != 0) {
        std::clearerr(file->stream);
        std::fseek(file->stream, start, SEEK_SET);
        return 0;
    }
    return 1;
}

}  // extern "C"
