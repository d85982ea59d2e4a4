// Buffered byte input for the run-length decoders of the group file and PCX
// modules (internal, C++ only). The decoders read a byte at a time; the
// buffer spares them a library call per byte, and a byte read past the end of
// the file counts as 255, as the formats' readers expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zl::media {

constexpr uint8_t byte_past_end = 0xFF;

struct ByteInput {
    explicit ByteInput(std::FILE* f) : stream(f) {}
    // Refills the buffer; the new end, equal to `bytes` once the file has ended.
    const uint8_t* refill() {
        const std::size_t n = ended ? 0 : std::fread(bytes, 1, sizeof bytes, stream);
        consumed += static_cast<long>(n);
        if (n == 0) ended = true;
        return bytes + n;
    }
    std::FILE* stream;
    uint8_t bytes[8192];
    long consumed = 0;  // bytes read from the stream
    bool ended = false;
};

// The read position in a ByteInput, kept by each decoding loop as a local of
// its own, so that stores into pixel buffers cannot be taken to move it.
struct ByteCursor {
    explicit ByteCursor(ByteInput& source) : in(source), at(source.bytes), end(source.bytes) {}
    // The next byte, or 255 past the end of the file.
    uint8_t next() {
        if (at == end) {
            end = in.refill();
            at = in.bytes;
            if (at == end) return byte_past_end;
        }
        return *at++;
    }
    long unread() const { return static_cast<long>(end - at); }
    bool at_end() const { return in.ended; }
    // Gives back what was read ahead: the stream then stands just after the
    // last byte used.
    bool finish() {
        const long ahead = unread();
        at = end = in.bytes;
        return ahead == 0 || std::fseek(in.stream, -ahead, SEEK_CUR) == 0;
    }
    ByteInput& in;
    const uint8_t* at;
    const uint8_t* end;
};

}  // namespace zl::media
