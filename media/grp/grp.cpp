// Group files: header, run-length coded images, and an append that never
// buries a new image behind the debris of an interrupted one.
#include "media/grp/grp.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/common/byte_input.h"
#include "media/common/container_file.h"
#include "media/common/run_length.h"
#include "platform/hw.h"

namespace {

constexpr uint8_t run_marker = zl::media::rle_marker;
constexpr uint8_t run_length_mask = zl::media::rle_length_mask;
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

// Passes over image code straight in a large buffer: the decoders' byte
// cursor costs a test per byte, and an append walks every stored image.
struct CodeScanner {
    explicit CodeScanner(std::FILE* f) : stream(f) {}
    // Refills the buffer, keeping the bytes from `at` on; false once the
    // file has nothing more.
    bool refill() {
        const auto kept = static_cast<size_t>(end - at);
        std::memmove(bytes, at, kept);
        at = bytes;
        end = bytes + kept;
        if (ended) return false;
        const size_t n = std::fread(bytes + kept, 1, sizeof bytes - kept, stream);
        fetched += static_cast<long>(n);
        end += n;
        if (n == 0) ended = true;
        return n != 0;
    }
    // The next byte, or 255 past the end of the file.
    uint8_t next() {
        if (at == end && !refill()) {
            past_end_read = true;
            return past_end;
        }
        return *at++;
    }
    // Bytes used since the scanner began: the file's bytes taken, less
    // those read ahead.
    long used() const { return fetched - static_cast<long>(end - at); }
    // Gives back what was read ahead: the stream then stands just after the
    // last byte used.
    bool finish() {
        const auto ahead = static_cast<long>(end - at);
        at = end = bytes;
        return ahead == 0 || std::fseek(stream, -ahead, SEEK_CUR) == 0;
    }
    std::FILE* stream;
    uint8_t bytes[32768];  // as fast as larger ones, and modest on a small stack
    const uint8_t* at = bytes;
    const uint8_t* end = bytes;
    long fetched = 0;  // bytes taken from the stream
    bool ended = false;
    bool past_end_read = false;  // a byte was asked for after the end
};

// Image code 64 bytes at a time. A byte is a pair's value exactly when the
// byte before it begins an item and is a marker, so within a stretch of
// marker-looking bytes starts and values alternate, and any byte after one
// below 0xC0 begins an item. That settles every byte of a chunk from the
// chunk's markers and one bit carried in, without walking the items; the
// items are walked only in the chunks where a row ends.
struct Chunk {
    uint32_t pixels;      // pixels the items beginning here add
    uint64_t values;      // the bytes that are a pair's value
    bool value_follows;   // the last byte begins a pair: the next is its value
};

constexpr uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;

#if defined(__SSE2__)
// Eight mask bits as eight bytes of 0x00 or 0xFF, lowest bit first.
struct ByteMasks {
    uint64_t of[256];
    constexpr ByteMasks() : of() {
        for (unsigned m = 0; m < 256; ++m)
            for (unsigned i = 0; i < 8; ++i)
                if (m >> i & 1) of[m] |= 0xFFull << (8 * i);
    }
};
constexpr ByteMasks byte_masks;

// The pixels the items beginning at the bytes of the 16 at `p` selected by
// `starts` add: a literal one, a pair its length.
inline uint32_t item_pixels16(const uint8_t* p, uint32_t starts) {
    const __m128i marker = _mm_set1_epi8(static_cast<char>(run_marker));
    const __m128i length = _mm_set1_epi8(static_cast<char>(run_length_mask));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i chosen = _mm_set_epi64x(static_cast<long long>(byte_masks.of[(starts >> 8) & 0xFF]),
                                          static_cast<long long>(byte_masks.of[starts & 0xFF]));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i is_run = _mm_cmpeq_epi8(_mm_and_si128(v, marker), marker);
    const __m128i pixels = _mm_or_si128(_mm_and_si128(is_run, _mm_and_si128(v, length)), _mm_andnot_si128(is_run, one));
    const __m128i sum = _mm_sad_epu8(_mm_and_si128(pixels, chosen), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
}
#else
inline uint64_t marker_mask(const uint8_t* p) {
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) m |= static_cast<uint64_t>((p[i] & run_marker) == run_marker) << i;
    return m;
}

inline uint32_t item_pixels16(const uint8_t* p, uint32_t starts) {
    uint32_t sum = 0;
    for (starts &= 0xFFFF; starts; starts &= starts - 1) {
        const uint8_t b = p[std::countr_zero(starts)];
        sum += (b & run_marker) == run_marker ? b & run_length_mask : 1u;
    }
    return sum;
}
#endif

// Which of the chunk's bytes are a pair's value, from its markers and
// whether its first byte is one; `last_starts_pair` tells whether its last
// byte begins a pair. Where a stretch of markers alternates start, value,
// start ...: the odd-bit subtraction pairs each start with the byte after it.
inline uint64_t value_bytes(uint64_t markers, bool value_first, bool* last_starts_pair) {
    const uint64_t carried = value_first ? 1 : 0;
    const uint64_t may_start = markers & ~carried;
    const uint64_t paired = (((may_start << 1) | odd_bits) - may_start) ^ odd_bits;
    *last_starts_pair = ((paired & markers) >> 63) != 0;
    return paired ^ (markers | carried);
}

// The 64 bytes at `p`, the first of them a value when `value_first`.
#if defined(__SSE2__)
inline Chunk read_chunk(const uint8_t* p, bool value_first) {
    const __m128i marker = _mm_set1_epi8(static_cast<char>(run_marker));
    const __m128i length = _mm_set1_epi8(static_cast<char>(run_length_mask));
    const __m128i one = _mm_set1_epi8(1);
    __m128i bytes[4], is_run[4];
    uint64_t markers = 0;
    for (int k = 0; k < 4; ++k) {
        bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        is_run[k] = _mm_cmpeq_epi8(_mm_and_si128(bytes[k], marker), marker);
        markers |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is_run[k]))) << (16 * k);
    }
    Chunk c;
    c.values = value_bytes(markers, value_first, &c.value_follows);
    const uint64_t starts = ~c.values;
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i pixels =
            _mm_or_si128(_mm_and_si128(is_run[k], _mm_and_si128(bytes[k], length)), _mm_andnot_si128(is_run[k], one));
        const auto m = static_cast<uint32_t>(starts >> (16 * k));
        const __m128i chosen = _mm_set_epi64x(static_cast<long long>(byte_masks.of[(m >> 8) & 0xFF]),
                                              static_cast<long long>(byte_masks.of[m & 0xFF]));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(pixels, chosen), _mm_setzero_si128()));
    }
    c.pixels = static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
    return c;
}
#else
inline Chunk read_chunk(const uint8_t* p, bool value_first) {
    Chunk c;
    c.values = value_bytes(marker_mask(p), value_first, &c.value_follows);
    const uint64_t starts = ~c.values;
    c.pixels = 0;
    for (int k = 0; k < 4; ++k) c.pixels += item_pixels16(p + 16 * k, static_cast<uint32_t>(starts >> (16 * k)));
    return c;
}
#endif

// Consumes one image's code; false when the file ends inside it. Once the
// file has ended every byte counts as 255, so the rest is known and the
// walk can stop there.
bool skip_image(CodeScanner& in) {
    const uint8_t w0 = in.next(), w1 = in.next(), h0 = in.next(), h1 = in.next();
    const auto width = static_cast<uint32_t>(w0 | w1 << 8);
    uint32_t rows = static_cast<uint32_t>(h0 | h1 << 8);
    if (in.past_end_read) return false;
    if (width == 0 || rows == 0) return true;  // no pixels, no code
    uint32_t x = 0;
    for (;;) {
        const uint8_t* p = in.at;
        const uint8_t* const end = in.end;
        // Whole chunks while the value of a pair begun in the last byte is
        // in the buffer too; `p` stays on an item's first byte.
        bool value_next = false;
        while (end - p > 64) {
            const Chunk c = read_chunk(p, value_next);
            if (x + c.pixels < width) {
                x += c.pixels;
                p += 64;
                value_next = c.value_follows;
                continue;
            }
            // A row ends in this chunk: in which 16 bytes of it, then its
            // items one by one from their start up to there.
            const uint64_t starts = ~c.values;
            int k = 0;
            for (; k < 3; ++k) {
                const uint32_t part = item_pixels16(p + 16 * k, static_cast<uint32_t>(starts >> (16 * k)));
                if (x + part >= width) break;
                x += part;
            }
            p += 16 * k;
            if ((c.values >> (16 * k)) & 1) ++p;
            value_next = false;
            for (;;) {
                const uint8_t b = *p;
                const bool run = (b & run_marker) == run_marker;
                x += run ? (b & run_length_mask) : 1u;
                p += run ? 2 : 1;
                if (x >= width) break;
            }
            x = 0;
            if (--rows == 0) {
                in.at = p;
                return true;
            }
        }
        if (value_next) ++p;
        // The buffer's last bytes: whole items while a pair's value is there.
        while (end - p > 1) {
            const uint8_t b = *p;
            const bool run = (b & run_marker) == run_marker;
            x += run ? (b & run_length_mask) : 1u;
            p += run ? 2 : 1;
            if (x >= width) {
                x = 0;
                if (--rows == 0) {
                    in.at = p;
                    return true;
                }
            }
        }
        in.at = p;
        // Its very last byte, or its end: one item the slow way.
        const uint8_t b = in.next();
        if ((b & run_marker) == run_marker) {
            in.next();
            x += b & run_length_mask;
        } else {
            ++x;
        }
        if (in.past_end_read) return false;
        if (x >= width) {
            x = 0;
            if (--rows == 0) return true;
        }
    }
}

// Puts the stream directly after the last counted image; false when the
// counted images do not all lie within the file.
bool seek_past_images(GroupFile* file) {
    CodeScanner in(file->stream);
    for (unsigned i = 0; i < file->count; ++i)
        if (!skip_image(in)) return false;
    if (!in.finish()) return false;
    const long end = std::ftell(file->stream);
    return end >= 0 && std::fseek(file->stream, end, SEEK_SET) == 0;  // a seek between read and write
}

// Opens the handle on its stream; false (the caller releases both) when the
// file is not a group file the mode can use.
bool attach(GroupFile* file, std::FILE* stream, OpenMode mode) {
    file->count = 0;
    file->mode = static_cast<uint8_t>(mode);
    std::memset(file->palette, 0, PALETTE_SIZE);
    file->stream = stream;
    if (!stream) return false;
    switch (mode) {
    case MODE_READ:
        return std::fseek(stream, 0, SEEK_SET) == 0 && read_header(file);
    case MODE_CREATE:
        // Emptied only once the lock is held, so that a writer still at
        // work on the file never sees it cut under it.
        zl::media::lock_for_writing(stream);
        return zl::media::empty_file(stream) && write_header(file);
    case MODE_APPEND:
        zl::media::lock_for_writing(stream);
        return std::fseek(stream, 0, SEEK_SET) == 0 && read_header(file) && seek_past_images(file);
    }
    return false;
}

// Opens an existing file for reading and writing.
std::FILE* open_for_append(const char* path) { return std::fopen(path, "r+b"); }

// Opens a path for reading and writing without emptying it, created if
// missing; the create mode empties it once it holds the lock.
std::FILE* open_for_create(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "r+b");
    if (!stream) ::close(fd);
    return stream;
}

GroupFile* open_on(GroupFile* file, std::FILE* stream, OpenMode mode) {
    if (!attach(file, stream, mode)) {
        if (stream) std::fclose(stream);
        far_free(file);
        return nullptr;
    }
    return file;
}

// Codes the image into memory and writes it in one call: the whole code
// when there is memory for its worst case (a pair per pixel), else a row at
// a time. False on a write error, or without memory even for one row.
bool write_code(std::FILE* stream, const ImageBlock* block) {
    const uint16_t width = image_block_width(block), height = image_block_height(block);
    const uint32_t rows = width ? height : 0u;
    const size_t row_bound = zl::media::rle_row_bound(width);
    size_t capacity = IMAGE_BLOCK_HEAD + rows * row_bound;
    uint8_t* code = new (std::nothrow) uint8_t[capacity];
    if (!code) {
        capacity = IMAGE_BLOCK_HEAD + row_bound;
        code = new (std::nothrow) uint8_t[capacity];
        if (!code) return false;
    }
    uint8_t* out = code;
    bool written = true;
    auto spill = [&] {
        const auto n = static_cast<size_t>(out - code);
        if (n && std::fwrite(code, 1, n, stream) != n) written = false;
        out = code;
    };
    std::memcpy(out, block, IMAGE_BLOCK_HEAD);
    out += IMAGE_BLOCK_HEAD;
    const uint8_t* row = block + IMAGE_BLOCK_HEAD;
    for (uint32_t y = 0; y < rows; ++y, row += width) {
        if (capacity - static_cast<size_t>(out - code) < row_bound) spill();
        out = zl::media::rle_encode_row(row, width, out);
    }
    spill();
    delete[] code;
    return written;
}

}  // namespace

extern "C" {

GroupFile* grp_open(const char* path, OpenMode mode) {
    // The handle first: without it no file is created or emptied.
    auto* file = static_cast<GroupFile*>(far_malloc(sizeof(GroupFile)));
    if (!file) return nullptr;
    std::FILE* stream = nullptr;
    switch (mode) {
    case MODE_READ: stream = std::fopen(path, "rb"); break;
    case MODE_CREATE: stream = zl::media::open_locked(path, open_for_create); break;
    case MODE_APPEND: stream = zl::media::open_locked(path, open_for_append); break;
    }
    return open_on(file, stream, mode);
}

GroupFile* grp_open_stream(FILE* stream, OpenMode mode) {
    if (!stream) return nullptr;
    auto* file = static_cast<GroupFile*>(far_malloc(sizeof(GroupFile)));
    if (!file) {
        std::fclose(stream);
        return nullptr;
    }
    return open_on(file, stream, mode);
}

int grp_close(GroupFile* file) {
    if (!file) return 0;
    bool ok = true;
    if (file->mode != MODE_READ) {
        std::clearerr(file->stream);
        ok = std::fseek(file->stream, 0, SEEK_SET) == 0 && write_header(file) &&
             zl::media::flush_to_device(file->stream);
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
    uint8_t* const pixels = block + IMAGE_BLOCK_HEAD;
    uint8_t* const end = pixels + static_cast<size_t>(width) * height;
    for (uint8_t* row = pixels; row < end; row += width) {
        // As much of the row as the input buffer holds safely at once, then
        // the rest item by item.
        const uint8_t* at = in.at;
        int32_t start = 0;
        zl::media::rle_decode_row_start(at, in.end, row, start, width);
        in.at = at;
        auto x = static_cast<uint32_t>(start);
        while (x < width) {
            const uint32_t item_start = x;
            const uint8_t b = in.next();
            if ((b & run_marker) == run_marker) {
                const uint8_t v = in.next();
                const uint32_t n = b & run_length_mask;
                const uint32_t stored = n < width - x ? n : width - x;  // the rest of the run is dropped
                std::memset(row + x, v, stored);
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
        }
    }
    return in.finish() ? 1 : 0;
}

void grp_skip_image(GroupFile* file) {
    CodeScanner in(file->stream);
    skip_image(in);
    in.finish();
}

unsigned grp_walk_images(GroupFile* file, GrpImageSpan* spans, unsigned count) {
    const long start = std::ftell(file->stream);
    if (start < 0) return 0;
    CodeScanner in(file->stream);
    unsigned n = 0;
    while (n < count) {
        GrpImageSpan& span = spans[n++];
        span.offset = start + in.used();
        // The head, when the file holds it, before the skip consumes it.
        if (in.end - in.at < IMAGE_BLOCK_HEAD) in.refill();
        const bool head = in.end - in.at >= IMAGE_BLOCK_HEAD;
        span.width = head ? image_block_width(in.at) : 0;
        span.height = head ? image_block_height(in.at) : 0;
        span.whole = skip_image(in) ? 1 : 0;
        // Past the end of the file `used` counts bytes that are not there.
        span.end = start + (span.whole ? in.used() : in.fetched);
        if (!span.whole) break;
    }
    in.finish();
    return n;
}

int grp_write_image(GroupFile* file, const ImageBlock* block) {
    if (!file || !block || file->mode == MODE_READ) return 0;
    if (file->count >= GRP_MAX_IMAGES) return 0;  // the count byte would wrap to 0
    const uint16_t width = image_block_width(block), height = image_block_height(block);
    if (block_bytes(width, height) > GRP_MAX_BLOCK_SIZE) return 0;

    const long start = std::ftell(file->stream);
    if (start < 0) return 0;
    const bool written = write_code(file->stream, block);
    // On the device before the header is rewritten, so that the header never
    // counts an image whose bytes a crash could lose; a full disk shows here,
    // while the header on disk still holds the old count.
    if (!written || !zl::media::flush_to_device(file->stream)) {
        std::clearerr(file->stream);
        std::fseek(file->stream, start, SEEK_SET);
        return 0;
    }
    return 1;
}

}  // extern "C"
