// The 256-colour PCX codec.
#include "media/pcx/pcx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "media/common/byte_reader.h"
#include "media/common/image_code.h"
#include "media/common/row_sink.h"
#include "media/common/run_length.h"
#include "platform/os_file.h"

namespace {

constexpr uint8_t pcx_manufacturer = 0x0A;
constexpr uint8_t pcx_version = 5;
constexpr uint8_t pcx_run_length = 1;
constexpr uint16_t pcx_colour_palette = 1;  // palette information: colour

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

struct Header {
    uint8_t bytes[PCX_HEADER_SIZE];
    uint8_t manufacturer() const { return bytes[0]; }
    uint8_t encoding() const { return bytes[2]; }
    uint8_t bits_per_pixel() const { return bytes[3]; }
    uint8_t planes() const { return bytes[65]; }
    uint16_t bytes_per_line() const { return le16(bytes + 66); }
    // Window sizes as signed 16-bit numbers, wrapping as the format's do.
    int16_t width() const { return static_cast<int16_t>(le16(bytes + 8) - le16(bytes + 4) + 1); }
    int16_t height() const { return static_cast<int16_t>(le16(bytes + 10) - le16(bytes + 6) + 1); }
};

// The file closes itself on every way out.
class File {
public:
    File(const char* path, const char* mode) : f_(zl::os::os_fopen(path, mode)) {}
    ~File() {
        if (f_) std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    bool close() {  // true when everything written reached the file
        FILE* f = f_;
        f_ = nullptr;
        return f && std::fclose(f) == 0;
    }

private:
    FILE* f_;
};

using zl::media::ByteCursor;
using zl::media::ByteReader;

// The buffer of a reader over a file, on the stack of the call that reads.
constexpr size_t read_buffer_size = 16384;

// Runs `work` on a cursor over the file at `path`; false when it cannot be
// opened.
template <class Work>
bool on_file(const char* path, Work work) {
    File file(path, "rb");
    if (!file) return false;
    uint8_t buffer[read_buffer_size];
    ByteReader reader(file.get(), buffer, sizeof buffer);
    ByteCursor in(reader);
    work(in);
    return true;
}

// Header bytes missing at the end of the file count as 255; true when whole.
bool read_header(ByteCursor& in, Header& h) {
    for (uint8_t& b : h.bytes) b = in.next();
    return !in.past();
}

// Row layout as the decoder reads it. Padded rows (bytes per line above the
// width) are that long and their pad is dropped; otherwise a row is the
// width long and a run that passes its end is delivered whole.
struct Layout {
    int32_t rows;
    int32_t row_length;
    int32_t keep;  // row positions below this are delivered
};

Layout layout(const Header& h) {
    const int32_t w = h.width();
    const bool padded = w > 0 && h.bytes_per_line() > w;
    return {h.height(), padded ? h.bytes_per_line() : w, padded ? w : INT32_MAX};
}

// The decoder of pcx_load and pcx_load_rows: reads the header and hands
// `deliver` (x, y, pixels, count) each row in pieces of at most 4,096
// pixels, each within the 16-bit coordinate range; positions from `keep`
// on (pad) are not handed over.
template <class Deliver>
void decode_rows(ByteCursor& cursor, int16_t x0, int16_t y0, Deliver deliver) {
    // A copy of the cursor, as a local of this loop of its own (see ByteCursor).
    ByteCursor in = cursor;
    Header h;
    read_header(in, h);
    const Layout l = layout(h);
    constexpr int32_t piece_most = 4096;
    alignas(64) uint8_t pixels[piece_most + 16];  // and the spare room the decoder may store over
    for (int32_t j = 0; j < l.rows; ++j) {
        const auto y = static_cast<int16_t>(y0 + j);
        zl::media::RleRow row;
        do {
            const int32_t first = row.at;  // row position of pixels[0]
            const int32_t held = zl::media::rle_decode_piece(in, row, pixels, piece_most, l.row_length, true);
            const int32_t shown = std::clamp(l.keep - first, int32_t{0}, held);
            int32_t x = x0 + first;
            for (int32_t done = 0; done < shown;) {
                const auto sx = static_cast<int16_t>(x);
                const int32_t piece = std::min<int32_t>(shown - done, 32768 - int32_t{sx});
                deliver(sx, y, pixels + done, static_cast<uint16_t>(piece));
                done += piece;
                x += piece;
            }
        } while (!row.done(l.row_length));
    }
}

bool is_256_colours(const Header& h) {
    return h.manufacturer() == pcx_manufacturer && h.encoding() == pcx_run_length && h.bits_per_pixel() == 8 &&
           h.planes() == 1;
}


// pcx_check and pcx_decode: with `pixels` null the picture is only checked,
// and `capacity` is not looked at.
PcxStatus scan(ByteCursor& in, PcxInfo* info, uint8_t* palette, uint8_t* pixels, size_t capacity) {
    Header h;
    if (!read_header(in, h)) return PCX_CUT_SHORT;
    if (info) {
        info->width = h.width();
        info->height = h.height();
        info->bytes_per_line = h.bytes_per_line();
    }
    if (!is_256_colours(h)) return PCX_NOT_256_COLOURS;
    const int32_t w = h.width(), rows = h.height(), row_length = h.bytes_per_line();
    if (w <= 0 || rows <= 0 || row_length < w) return PCX_BAD_SIZE;
    if (pixels && static_cast<uint64_t>(w) * static_cast<uint64_t>(rows) > capacity) return PCX_TOO_LARGE;

    // Every row's code must be in the file, as the decoder will read it.
    if (!pixels) {
        if (!zl::media::rle_skip_rows(in, static_cast<uint32_t>(row_length), static_cast<uint32_t>(rows)))
            return PCX_CUT_SHORT;
    } else {
        if (zl::media::rle_decode_rows(in, pixels, w, row_length, rows) != rows) return PCX_CUT_SHORT;
    }
    // Then the marker and the palette, in the file's last 769 bytes.
    uint8_t tail[PCX_PALETTE_TAIL];
    if (in.rest(tail, sizeof tail) < PCX_PALETTE_TAIL || tail[0] != PCX_PALETTE_MARKER) return PCX_CUT_SHORT;
    if (palette)
        for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(tail[1 + i] >> 2);
    return PCX_OK;
}

// The library's own pixel sink, when the program links it (row_sink.h).
// pcx_load hands it whole row pieces through put_pixel_row, which stores
// each pixel exactly as put_pixel would, instead of making a call per pixel.

// Any sink but the library's own: a call per pixel, row-major, in a tight
// loop over each decoded piece. `put(x, y, colour)` makes the call.
template <class Put>
void load_each(ByteCursor& in, int16_t x0, int16_t y0, Put put) {
    decode_rows(in, x0, y0, [put](int16_t x, int16_t y, const uint8_t* pixels, uint16_t count) {
        for (uint16_t k = 0; k < count; ++k) put(static_cast<int16_t>(x + k), y, pixels[k]);
    });
}

void load(ByteCursor& in, int16_t x0, int16_t y0, PixelSink sink) {
    const zl::media::LibraryRowSink& own = zl::media::library_row_sink;
    if (sink && sink == own.pixel && own.row) {
        decode_rows(in, x0, y0, own.row);
        return;
    }
    load_each(in, x0, y0, sink);
}

void load_user(ByteCursor& in, int16_t x0, int16_t y0, UserPixelSink sink, void* user) {
    load_each(in, x0, y0, [sink, user](int16_t x, int16_t y, uint8_t colour) { sink(user, x, y, colour); });
}

class Writer {
public:
    explicit Writer(FILE* stream) : stream_(stream) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void put(uint8_t b) {
        if (len_ == sizeof buffer_) flush();
        buffer_[len_++] = b;
    }
    void put(const uint8_t* bytes, size_t count) {
        while (count) {
            if (len_ == sizeof buffer_) flush();
            const size_t n = std::min(count, sizeof buffer_ - len_);
            std::memcpy(buffer_ + len_, bytes, n);
            len_ += n;
            bytes += n;
            count -= n;
        }
    }
    bool flush() {
        if (len_ && std::fwrite(buffer_, 1, len_, stream_) != len_) ok_ = false;
        len_ = 0;
        return ok_;
    }

private:
    FILE* stream_;
    uint8_t buffer_[8192];
    size_t len_ = 0;
    bool ok_ = true;
};

}  // namespace

extern "C" {

int pcx_load(const char* path, int16_t x0, int16_t y0, PixelSink sink) {
    return on_file(path, [&](ByteCursor& in) { load(in, x0, y0, sink); }) ? 1 : 0;
}

int pcx_load_user(const char* path, int16_t x0, int16_t y0, UserPixelSink sink, void* user) {
    return on_file(path, [&](ByteCursor& in) { load_user(in, x0, y0, sink, user); }) ? 1 : 0;
}

int pcx_load_rows(const char* path, int16_t x0, int16_t y0, PixelRowSink sink) {
    return on_file(path, [&](ByteCursor& in) { decode_rows(in, x0, y0, sink); }) ? 1 : 0;
}

int pcx_save_stream_user(FILE* stream, int16_t x1, int16_t y1, int16_t x2, int16_t y2, UserPixelSource source,
                         void* user, const uint8_t* palette) {
    if (!stream) return 0;
    const int32_t w = int32_t{x2} - x1 + 1, rows = int32_t{y2} - y1 + 1;
    Header h{};
    h.bytes[0] = pcx_manufacturer;
    h.bytes[1] = pcx_version;
    h.bytes[2] = pcx_run_length;
    h.bytes[3] = 8;
    put_le16(h.bytes + 8, static_cast<uint32_t>(w - 1));
    put_le16(h.bytes + 10, static_cast<uint32_t>(rows - 1));
    put_le16(h.bytes + 12, static_cast<uint32_t>(w));
    put_le16(h.bytes + 14, static_cast<uint32_t>(rows));
    h.bytes[65] = 1;
    put_le16(h.bytes + 66, static_cast<uint32_t>(w));  // odd widths are not padded
    put_le16(h.bytes + 68, pcx_colour_palette);

    // A row is asked for whole, each pixel once, then coded.
    const auto row_length = static_cast<uint32_t>(w > 0 ? w : 0);
    const std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[row_length + zl::media::rle_row_bound(row_length) + 1]);
    if (!row) return 0;
    uint8_t* const code = row.get() + row_length;

    Writer out(stream);
    out.put(h.bytes, sizeof h.bytes);
    for (int32_t y = y1; y <= y2; ++y) {
        const auto sy = static_cast<int16_t>(y);
        for (uint32_t k = 0; k < row_length; ++k)
            row[k] = source(user, static_cast<int16_t>(x1 + static_cast<int32_t>(k)), sy);
        const uint8_t* const end = zl::media::rle_encode_row(row.get(), row_length, code);
        out.put(code, static_cast<size_t>(end - code));
    }
    out.put(PCX_PALETTE_MARKER);
    for (size_t i = 0; i < PALETTE_SIZE; ++i) out.put(static_cast<uint8_t>(palette[i] << 2));
    return out.flush() && std::fflush(stream) == 0 ? 1 : 0;
}

int pcx_save_stream(FILE* stream, int16_t x1, int16_t y1, int16_t x2, int16_t y2, PixelSource source,
                    const uint8_t* palette) {
    // The plain source rides in `user`, as a pointer to it.
    const auto plain = [](void* user, int16_t x, int16_t y) { return (*static_cast<PixelSource*>(user))(x, y); };
    return pcx_save_stream_user(stream, x1, y1, x2, y2, plain, &source, palette);
}

int pcx_save(const char* path, int16_t x1, int16_t y1, int16_t x2, int16_t y2, PixelSource source,
             const uint8_t* palette) {
    // No memory for a row: refused before any file is created.
    const int32_t w = int32_t{x2} - x1 + 1;
    const auto row_length = static_cast<uint32_t>(w > 0 ? w : 0);
    if (!std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[row_length + zl::media::rle_row_bound(row_length) + 1]))
        return 0;
    File file(path, "wb");
    if (!file) return 0;
    const int written = pcx_save_stream(file.get(), x1, y1, x2, y2, source, palette);
    return file.close() && written ? 1 : 0;
}

int pcx_read_palette(const char* path, uint8_t* palette) {
    File file(path, "rb");
    if (!file) return 0;
    uint8_t tail[PALETTE_SIZE];
    if (std::fseek(file.get(), -static_cast<long>(PALETTE_SIZE), SEEK_END) != 0 ||
        std::fread(tail, 1, sizeof tail, file.get()) != sizeof tail)
        return 0;
    for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(tail[i] >> 2);
    return 1;
}

int pcx_read_size(const char* path, int16_t* width, int16_t* height) {
    File file(path, "rb");
    if (!file) return 0;
    Header h;
    if (std::fread(h.bytes, 1, sizeof h.bytes, file.get()) != sizeof h.bytes) return 0;
    *width = h.width();
    *height = h.height();
    return 1;
}

PcxStatus pcx_check(const char* path, PcxInfo* info) {
    PcxStatus status = PCX_NOT_FOUND;
    on_file(path, [&](ByteCursor& in) { status = scan(in, info, nullptr, nullptr, 0); });
    return status;
}

int pcx_load_memory(const uint8_t* data, size_t size, int16_t x0, int16_t y0, PixelSink sink) {
    ByteReader whole(data, size);
    ByteCursor in(whole);
    load(in, x0, y0, sink);
    return 1;
}

int pcx_load_memory_user(const uint8_t* data, size_t size, int16_t x0, int16_t y0, UserPixelSink sink, void* user) {
    ByteReader whole(data, size);
    ByteCursor in(whole);
    load_user(in, x0, y0, sink, user);
    return 1;
}

int pcx_load_rows_memory(const uint8_t* data, size_t size, int16_t x0, int16_t y0, PixelRowSink sink) {
    ByteReader whole(data, size);
    ByteCursor in(whole);
    decode_rows(in, x0, y0, sink);
    return 1;
}

int pcx_read_palette_memory(const uint8_t* data, size_t size, uint8_t* palette) {
    if (size < PALETTE_SIZE) return 0;
    const uint8_t* tail = data + size - PALETTE_SIZE;
    for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(tail[i] >> 2);
    return 1;
}

int pcx_read_size_memory(const uint8_t* data, size_t size, int16_t* width, int16_t* height) {
    if (size < PCX_HEADER_SIZE) return 0;
    Header h;
    std::memcpy(h.bytes, data, sizeof h.bytes);
    *width = h.width();
    *height = h.height();
    return 1;
}

PcxStatus pcx_check_memory(const uint8_t* data, size_t size, PcxInfo* info) {
    ByteReader whole(data, size);
    ByteCursor in(whole);
    return scan(in, info, nullptr, nullptr, 0);
}

PcxStatus pcx_decode(const PcxReader* reader, PcxInfo* info, uint8_t* palette, uint8_t* pixels, size_t capacity) {
    uint8_t buffer[read_buffer_size];
    ByteReader from(reader->read, reader->user, buffer, sizeof buffer);
    ByteCursor in(from);
    return scan(in, info, palette, pixels, capacity);
}

PcxStatus pcx_decode_memory(const uint8_t* data, size_t size, PcxInfo* info, uint8_t* palette, uint8_t* pixels,
                            size_t capacity) {
    ByteReader whole(data, size);
    ByteCursor in(whole);
    return scan(in, info, palette, pixels, capacity);
}

}  // extern "C"
