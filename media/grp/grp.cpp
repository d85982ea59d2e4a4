// Group files: header, run-length coded images, and an append that never
// buries a new image behind the debris of an interrupted one.
#include "media/grp/grp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "media/common/byte_reader.h"
#include "media/common/container_file.h"
#include "media/common/file_map.h"
#include "media/common/image_code.h"
#include "media/common/run_length.h"
#include "platform/os_file.h"

namespace {

using zl::media::ByteCursor;
using zl::media::ByteReader;

// The buffers of the readers, on the stack of the call that reads: the
// decoder's, and the larger one of the passes that skip images (as fast as
// larger ones, and modest on a small stack).
constexpr size_t decode_buffer_size = 8192;
constexpr size_t skip_buffer_size = 32768;
constexpr size_t walk_buffer_size = 131072;
// The writer's buffers of code: as large as the skipper's for the same
// reason, and one for small images that holds the code of any of them.
constexpr size_t code_buffer_size = 32768;
constexpr size_t small_code_buffer_size = 1024;

uint32_t block_bytes(uint16_t width, uint16_t height) {
    return static_cast<uint32_t>(width) * height + IMAGE_BLOCK_HEAD;
}

// Puts the `got` bytes just read from `head` back into the stream. Pushed
// back last to first, each is the byte before the stream's read position,
// which a stream takes back by moving that position within its buffer, with
// no seek and no refill; a stream that refuses them is moved back by a seek.
// A stream at its end (nothing read) is left as a seek leaves it.
void give_back(std::FILE* stream, const uint8_t* head, size_t got) {
    size_t left = got;
    while (left > 0 && std::ungetc(head[left - 1], stream) != EOF) --left;
    if (left > 0 || got == 0) std::fseek(stream, -static_cast<long>(left), SEEK_CUR);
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

// Consumes one image's head and code; false when the file ends inside it.
bool skip_image(ByteCursor& in) {
    const uint8_t w0 = in.next(), w1 = in.next(), h0 = in.next(), h1 = in.next();
    const auto width = static_cast<uint32_t>(w0 | w1 << 8);
    const auto rows = static_cast<uint32_t>(h0 | h1 << 8);
    if (in.past()) return false;
    if (width == 0 || rows == 0) return true;  // no pixels, no code
    return zl::media::rle_skip_rows(in, width, rows);
}

// Puts the stream directly after the last counted image; false when the
// counted images do not all lie within the file.
bool seek_past_images(GroupFile* file) {
    const long start = std::ftell(file->stream);
    if (start < 0) return false;
    const auto skip_counted = [&](ByteCursor& in) {
        for (unsigned i = 0; i < file->count; ++i)
            if (!skip_image(in)) return false;
        return true;
    };
    // The append holds the writer's lock: no writer cuts the file under the map.
    const zl::media::MappedRest mapped(file->stream, start, true);
    bool whole = true;
    long end = start;
    if (mapped.walk([&] {
            ByteReader reader(mapped.data, mapped.size);
            ByteCursor in(reader);
            whole = skip_counted(in);
            end = start + in.used();
        }))
        return whole && std::fseek(file->stream, end, SEEK_SET) == 0;
    // A walk over many images reads in larger blocks, from the heap: a
    // quarter of the system calls. The stack's buffer if that is refused.
    uint8_t small[skip_buffer_size];
    const std::unique_ptr<uint8_t[]> large(file->count > 1 ? new (std::nothrow) uint8_t[walk_buffer_size] : nullptr);
    ByteReader reader(file->stream, large ? large.get() : small, large ? walk_buffer_size : sizeof small);
    ByteCursor in(reader);
    if (!skip_counted(in) || !in.give_back()) return false;
    end = std::ftell(file->stream);
    return end >= 0 && std::fseek(file->stream, end, SEEK_SET) == 0;  // a seek between read and write
}

// Opens the handle on its stream; false (the caller releases both) when the
// file is not a group file the mode can use.
bool attach(GroupFile* file, std::FILE* stream, OpenMode mode) {
    file->count = 0;
    file->mode = static_cast<uint8_t>(mode);
    std::memset(file->palette, 0, PALETTE_SIZE);
    file->stream = stream;
    file->room = 0;
    return stream && zl::media::start_container(
                         stream, mode, [&] { return std::fseek(stream, 0, SEEK_SET) == 0 && read_header(file); },
                         [&] { return write_header(file); }, [&] { return seek_past_images(file); });
}

// Codes the image into a buffer of `size` bytes on the stack and writes it a
// buffer at a time; a row wider than the buffer has room for takes memory
// from the heap, a row's worth. False on a write error, or without memory
// for such a row.
template <size_t size>
bool write_code_through(std::FILE* stream, const ImageBlock* block) {
    const uint16_t width = image_block_width(block), height = image_block_height(block);
    const uint32_t rows = width ? height : 0u;
    const size_t row_bound = zl::media::rle_row_bound(width);
    uint8_t stack_code[size];
    uint8_t* code = stack_code;
    size_t capacity = size;
    std::unique_ptr<uint8_t[]> wide;
    if (IMAGE_BLOCK_HEAD + row_bound > capacity) {
        capacity = IMAGE_BLOCK_HEAD + row_bound;
        wide.reset(new (std::nothrow) uint8_t[capacity]);
        if (!wide) return false;
        code = wide.get();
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
    return written;
}

// Codes the image with no memory from the heap but for very wide rows: a
// small image through a small stack frame (a large one costs its setting up
// under the sanitizers' stack checks), the rest through code_buffer_size.
bool write_code(std::FILE* stream, const ImageBlock* block) {
    const uint16_t width = image_block_width(block), height = image_block_height(block);
    const size_t worst = IMAGE_BLOCK_HEAD + (width ? height : 0u) * zl::media::rle_row_bound(width);
    if (worst <= small_code_buffer_size) return write_code_through<small_code_buffer_size>(stream, block);
    return write_code_through<code_buffer_size>(stream, block);
}

}  // namespace

extern "C" {

int grp_enable_mapped_walk(void) { return zl::media::enable_mapped_reads() ? 1 : 0; }

GroupFile* grp_open(const char* path, OpenMode mode) { return zl::media::open_container<GroupFile>(path, mode, attach); }
GroupFile* grp_open_stream(FILE* stream, OpenMode mode) {
    return zl::media::open_container_stream<GroupFile>(stream, mode, attach);
}
int grp_close(GroupFile* file) { return zl::media::close_container(file, write_header); }

uint16_t grp_image_size(GroupFile* file) {
    uint8_t head[IMAGE_BLOCK_HEAD];
    const size_t got = std::fread(head, 1, sizeof head, file->stream);
    give_back(file->stream, head, got);
    file->room = 0;
    if (got != sizeof head) return 0;
    const uint32_t bytes = block_bytes(image_block_width(head), image_block_height(head));
    if (bytes <= GRP_MAX_BLOCK_SIZE) file->room = static_cast<uint16_t>(bytes);
    return file->room;
}

int grp_read_image(GroupFile* file, ImageBlock* block) {
    uint8_t head[IMAGE_BLOCK_HEAD];
    const size_t got = std::fread(head, 1, sizeof head, file->stream);
    const uint16_t width = image_block_width(head), height = image_block_height(head);
    const uint32_t room = file->room ? file->room : GRP_MAX_BLOCK_SIZE;
    file->room = 0;
    // Refused before anything is stored: the block was sized for a valid
    // image, and for the one grp_image_size saw if the file changed since.
    if (got != sizeof head || block_bytes(width, height) > room) {
        std::fseek(file->stream, -static_cast<long>(got), SEEK_CUR);
        return 0;
    }
    std::memcpy(block, head, sizeof head);
    if (width == 0 || height == 0) return 1;

    uint8_t buffer[decode_buffer_size];
    ByteReader reader(file->stream, buffer, sizeof buffer);
    ByteCursor in(reader);
    uint8_t* const pixels = block + IMAGE_BLOCK_HEAD;
    const int32_t whole = zl::media::rle_decode_rows(in, pixels, width, width, height);
    if (whole < height) {
        // Past the end every byte is 255: runs of 63 that fill each row.
        const size_t decoded = (static_cast<size_t>(whole) + 1) * width;
        std::memset(pixels + decoded, zl::media::byte_past_end, static_cast<size_t>(width) * height - decoded);
        in.give_back();
        return 0;
    }
    return in.give_back() ? 1 : 0;
}

void grp_skip_image(GroupFile* file) {
    file->room = 0;
    uint8_t buffer[skip_buffer_size];
    ByteReader reader(file->stream, buffer, sizeof buffer);
    ByteCursor in(reader);
    skip_image(in);
    in.give_back();
}

unsigned grp_walk_images(GroupFile* file, GrpImageSpan* spans, unsigned count) {
    const long start = std::ftell(file->stream);
    if (start < 0) return 0;
    // Fills the spans from the reader; returns how many, and with the
    // cursor just after the last image passed over.
    const auto walk = [&](ByteReader& reader, ByteCursor& in) {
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
            span.end = start + (span.whole ? in.used() : static_cast<long>(reader.taken));
            if (!span.whole) break;
        }
        return n;
    };
    const zl::media::MappedRest mapped(file->stream, start, file->mode != MODE_READ);
    unsigned n = 0;
    long end = start;
    if (mapped.walk([&] {
            ByteReader reader(mapped.data, mapped.size);
            ByteCursor in(reader);
            n = walk(reader, in);
            end = start + in.used();
        })) {
        std::fseek(file->stream, end, SEEK_SET);
        return n;
    }
    uint8_t buffer[skip_buffer_size];
    ByteReader reader(file->stream, buffer, sizeof buffer);
    ByteCursor in(reader);
    n = walk(reader, in);
    in.give_back();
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

GrpStatus grp_check_header(const char* path, GrpHeaderInfo* info) {
    GrpHeaderInfo read{};
    uint8_t header[GRP_HEADER_SIZE];
    const bool opened = zl::media::read_header_start(path, header, sizeof header, read);
    if (info) *info = read;
    if (!opened) return GRP_NOT_FOUND;
    if (!zl::media::has_signature(header, read.header_bytes, GRP_SIGNATURE)) return GRP_NO_SIGNATURE;
    if (read.header_bytes < SIGNATURE_SIZE + 1) return GRP_NO_COUNT;
    if (read.count == 0) return GRP_NO_IMAGES;
    if (read.header_bytes < GRP_HEADER_SIZE) return GRP_PALETTE_CUT_SHORT;
    return GRP_OK;
}

GrpStatus grp_span_status(const GrpImageSpan* span) {
    if (span->end - span->offset < IMAGE_BLOCK_HEAD) return GRP_HEAD_CUT_SHORT;
    if (block_bytes(span->width, span->height) > GRP_MAX_BLOCK_SIZE) return GRP_IMAGE_TOO_LARGE;
    return span->whole ? GRP_OK : GRP_IMAGE_CUT_SHORT;
}

int grp_each_image(GroupFile* file, unsigned count, ImageBlock* room, GrpImageVisit visit, void* user) {
    if (!file || !visit) return 0;
    if (!room) {
        // The walk's fast pass, mapped where it can be: all of a file's
        // images in one (a count is at most 255), more in batches.
        constexpr unsigned batch = GRP_MAX_IMAGES;
        GrpImageSpan spans[batch];
        for (unsigned done = 0; done < count;) {
            const unsigned n = grp_walk_images(file, spans, count - done < batch ? count - done : batch);
            for (unsigned k = 0; k < n; ++k) {
                const GrpItem item{done + k + 1, spans[k], grp_span_status(&spans[k]), nullptr};
                const bool go_on = visit(user, &item) != 0;
                if (!go_on && k + 1 < n) std::fseek(file->stream, spans[k].end, SEEK_SET);
                if (!go_on || !spans[k].whole) return 0;
            }
            if (n == 0) return 0;
            done += n;
        }
        return 1;
    }
    for (unsigned i = 1; i <= count; ++i) {
        GrpItem item{};
        item.index = i;
        const uint16_t size = grp_image_size(file);
        if (size != 0) {
            item.span.offset = std::ftell(file->stream);
            item.span.whole = grp_read_image(file, room) ? 1 : 0;
            item.span.width = image_block_width(room);
            item.span.height = image_block_height(room);
            item.span.end = std::ftell(file->stream);
            if (item.span.whole) item.block = room;
        } else if (grp_walk_images(file, &item.span, 1) != 1) {
            return 0;
        }
        // No head, or one too large for an ImageBlock: the walk has passed over it.
        item.status = grp_span_status(&item.span);
        if (!visit(user, &item) || !item.span.whole) return 0;
    }
    return 1;
}

}  // extern "C"
