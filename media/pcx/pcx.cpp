// The 256-colour PCX codec.
#include "media/pcx/pcx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/common/byte_input.h"

namespace {

constexpr uint8_t run_marker = 0xC0;
constexpr uint8_t run_length_mask = 0x3F;
constexpr uint32_t longest_run = 63;
constexpr uint8_t past_end = zl::media::byte_past_end;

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
    File(const char* path, const char* mode) : f_(std::fopen(path, mode)) {}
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

// Header bytes missing at the end of the file count as 255; true when whole.
bool read_header(FILE* f, Header& h) {
    const size_t got = std::fread(h.bytes, 1, sizeof h.bytes, f);
    std::memset(h.bytes + got, past_end, sizeof h.bytes - got);
    return got == sizeof h.bytes;
}

using Input = zl::media::ByteInput;
using Cursor = zl::media::ByteCursor;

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

class Writer {
public:
    explicit Writer(FILE* stream) : stream_(stream) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void put(uint8_t b) {
        if (len_ == sizeof buffer_) flush();
        buffer_[len_++] = b;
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
    File file(path, "rb");
    if (!file) return 0;
    Header h;
    read_header(file.get(), h);
    const Layout l = layout(h);
    Input in(file.get());
    Cursor cursor(in);
    for (int32_t j = 0; j < l.rows; ++j) {
        const auto y = static_cast<int16_t>(y0 + j);
        int32_t i = 0;
        do {
            uint8_t b = cursor.next();
            int32_t n = 1;
            if ((b & run_marker) == run_marker) {
                n = b & run_length_mask;
                b = cursor.next();
            }
            const int32_t stop = std::min(i + n, l.keep);
            for (int32_t k = i; k < stop; ++k) sink(static_cast<int16_t>(x0 + k), y, b);
            i += n;
        } while (i < l.row_length);
    }
    return 1;
}

int pcx_load_rows(const char* path, int16_t x0, int16_t y0, PixelRowSink sink) {
    File file(path, "rb");
    if (!file) return 0;
    Header h;
    read_header(file.get(), h);
    const Layout l = layout(h);
    Input in(file.get());
    Cursor cursor(in);

    // A row is decoded into `pixels` and handed over in pieces: whenever
    // fewer than a run's 63 bytes of room are left, and at the row's end.
    // Each piece stays within the 16-bit coordinate range, and positions
    // from `keep` on (pad) are not handed over.
    uint8_t pixels[4096];
    uint8_t* out = pixels;
    uint8_t* const last_start = pixels + sizeof pixels - longest_run;
    int32_t first = 0;  // row position of pixels[0]
    auto flush = [&](int16_t y) {
        const auto held = static_cast<int32_t>(out - pixels);
        const int32_t shown = std::clamp(l.keep - first, int32_t{0}, held);
        int32_t x = x0 + first;
        for (int32_t done = 0; done < shown;) {
            const auto sx = static_cast<int16_t>(x);
            const int32_t piece = std::min<int32_t>(shown - done, 32768 - int32_t{sx});
            sink(sx, y, pixels + done, static_cast<uint16_t>(piece));
            done += piece;
            x += piece;
        }
        first += held;
        out = pixels;
    };
    for (int32_t j = 0; j < l.rows; ++j) {
        const auto y = static_cast<int16_t>(y0 + j);
        first = 0;
        int32_t i = 0;
        do {
            if (out > last_start) flush(y);
            const uint8_t b = cursor.next();
            if ((b & run_marker) != run_marker) {
                *out++ = b;
                ++i;
                continue;
            }
            const int32_t n = b & run_length_mask;
            std::memset(out, cursor.next(), static_cast<size_t>(n));
            out += n;
            i += n;
        } while (i < l.row_length);
        flush(y);
    }
    return 1;
}

int pcx_save(const char* path, int16_t x1, int16_t y1, int16_t x2, int16_t y2, PixelSource source,
             const uint8_t* palette) {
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

    File file(path, "wb");
    if (!file) return 0;
    Writer out(file.get());
    for (uint8_t b : h.bytes) out.put(b);
    for (int32_t y = y1; y <= y2; ++y) {
        const auto sy = static_cast<int16_t>(y);
        for (int32_t x = x1; x <= x2;) {
            const uint8_t v = source(static_cast<int16_t>(x), sy);
            if (v >= run_marker) {
                out.put(0xC1);
                out.put(v);
                ++x;
                continue;
            }
            // The pixel that ends a run is asked for again as the next item.
            uint32_t n = 1;
            while (n < longest_run && x + static_cast<int32_t>(n) <= x2 &&
                   source(static_cast<int16_t>(x + static_cast<int32_t>(n)), sy) == v)
                ++n;
            if (n >= 2) out.put(static_cast<uint8_t>(run_marker + n));
            out.put(v);
            x += static_cast<int32_t>(n);
        }
    }
    out.put(PCX_PALETTE_MARKER);
    for (size_t i = 0; i < PALETTE_SIZE; ++i) out.put(static_cast<uint8_t>(palette[i] << 2));
    const bool written = out.flush();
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
    if (!read_header(file.get(), h)) return 0;
    *width = h.width();
    *height = h.height();
    return 1;
}

PcxStatus pcx_check(const char* path, PcxInfo* info) {
    File file(path, "rb");
    if (!file) return PCX_NOT_FOUND;
    Header h;
    if (!read_header(file.get(), h)) return PCX_CUT_SHORT;
    if (info) {
        info->width = h.width();
        info->height = h.height();
        info->bytes_per_line = h.bytes_per_line();
    }
    if (h.manufacturer() != pcx_manufacturer || h.encoding() != pcx_run_length || h.bits_per_pixel() != 8 ||
        h.planes() != 1)
        return PCX_NOT_256_COLOURS;
    const int32_t w = h.width(), rows = h.height();
    if (w <= 0 || rows <= 0 || h.bytes_per_line() < w) return PCX_BAD_SIZE;

    // Every row's code must be in the file, as the decoder will read it.
    Input in(file.get());
    Cursor cursor(in);
    const int32_t row_length = h.bytes_per_line();
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < row_length;) {
            const uint8_t b = cursor.next();
            if ((b & run_marker) == run_marker) {
                cursor.next();
                i += b & run_length_mask;
            } else {
                ++i;
            }
            if (in.ended) return PCX_CUT_SHORT;
        }
    }
    const long data_end = PCX_HEADER_SIZE + in.consumed - cursor.unread();
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return PCX_CUT_SHORT;
    const long size = std::ftell(file.get());
    if (size < 0 || size - data_end < static_cast<long>(PCX_PALETTE_TAIL)) return PCX_CUT_SHORT;
    if (std::fseek(file.get(), size - static_cast<long>(PCX_PALETTE_TAIL), SEEK_SET) != 0 ||
        std::fgetc(file.get()) != PCX_PALETTE_MARKER)
        return PCX_CUT_SHORT;
    return PCX_OK;
}

}  // extern "C"
