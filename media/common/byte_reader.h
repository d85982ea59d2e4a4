// The byte input of the image decoders (internal, C++ only): one reader over
// a whole file in memory, a stdio stream or a read callback with the
// caller's pointer, and the cursor the decoding loops read it through. The
// decoders read a byte at a time; the buffer spares them a call per byte,
// and a byte read past the end of the file counts as 255, as the formats'
// readers expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zl::media {

constexpr uint8_t byte_past_end = 0xFF;

// Stores up to `size` bytes at `buffer` and returns how many; 0 once the
// file has ended (a read error counts as the end).
using ReadBytes = size_t (*)(void* user, uint8_t* buffer, size_t size);

inline size_t read_stdio(void* user, uint8_t* buffer, size_t size) {
    return std::fread(buffer, 1, size, static_cast<std::FILE*>(user));
}

// The bytes held from `at` to `end`.
struct ByteSpan {
    const uint8_t* at;
    const uint8_t* end;
};

struct ByteReader {
    // Bytes come from `read`, a buffer of `capacity` at a time.
    ByteReader(ReadBytes read_bytes, void* user_pointer, uint8_t* buffer, size_t capacity)
        : read(read_bytes), user(user_pointer), bytes(buffer), room(capacity), first{buffer, buffer} {}
    // Bytes come from the stream, which a cursor's give_back can put back
    // after the last byte used.
    ByteReader(std::FILE* f, uint8_t* buffer, size_t capacity) : ByteReader(read_stdio, f, buffer, capacity) {
        stream = f;
    }
    // The whole file is at `data`: there is nothing to read, and every byte
    // counts as taken.
    ByteReader(const uint8_t* data, size_t size) : first{data, data + size}, taken(size), ended(true) {}

    // Keeps the held bytes `held`, moved to the buffer's start, and adds
    // what the source gives after them; returns the bytes then held, `held`
    // itself once the source has ended.
    // Out of line, and taking and giving the span by value: the decoding
    // loops stay small, and their cursors never have their address taken.
    [[gnu::noinline, gnu::cold]] ByteSpan refill(ByteSpan held) {
        const auto kept = static_cast<size_t>(held.end - held.at);
        if (ended || kept >= room) return held;
        if (kept) std::memmove(bytes, held.at, kept);
        size_t n = read(user, bytes + kept, room - kept);
        if (n > room - kept) n = room - kept;  // a reader that claims more than it was given room for
        taken += n;
        if (n == 0) ended = true;
        return {bytes, bytes + kept + n};
    }

    ReadBytes read = nullptr;
    void* user = nullptr;
    std::FILE* stream = nullptr;  // set when `user` is a stdio stream
    uint8_t* bytes = nullptr;     // the buffer
    size_t room = 0;
    ByteSpan first;      // what a cursor starts on
    uint64_t taken = 0;  // bytes taken from the source
    bool ended = false;  // the source has nothing more
};

// The read position in a ByteReader, kept by each decoding loop as a local
// of its own, so that stores into pixel buffers cannot be taken to move it.
// Loops may read the bytes from `at` to `end` directly.
struct ByteCursor {
    explicit ByteCursor(ByteReader& source) : in(source), at(source.first.at), end(source.first.end) {}
    // Makes room for more bytes after `end`, keeping those from `at`; false
    // when the source gave none.
    bool refill() {
        const auto before = end - at;
        const ByteSpan now = in.refill({at, end});
        at = now.at;
        end = now.end;
        return end - at > before;
    }
    // The next byte, or 255 past the end of the file.
    uint8_t next() {
        if (at == end && !refill()) {
            over = true;
            return byte_past_end;
        }
        return *at++;
    }
    // Whether a byte was asked for past the end of the file.
    bool past() const { return over; }
    // Bytes used since the reader began: those taken, less those read ahead.
    long used() const { return static_cast<long>(in.taken) - unread(); }
    long unread() const { return static_cast<long>(end - at); }
    // Gives back what was read ahead, so that the stream stands just after
    // the last byte used; true without a stream.
    bool give_back() {
        const long ahead = unread();
        at = end;
        return !in.stream || ahead == 0 || std::fseek(in.stream, -ahead, SEEK_CUR) == 0;
    }
    // Reads the rest of the file; returns how many bytes followed the
    // position, and leaves the last `size` of them in `tail` when there
    // were that many.
    uint64_t rest(uint8_t* tail, size_t size) {
        uint64_t count = 0;
        size_t kept = 0;  // bytes of tail filled, the newest last
        do {
            const auto n = static_cast<size_t>(end - at);
            count += n;
            if (n >= size) {
                std::memcpy(tail, end - size, size);
                kept = size;
            } else if (n > 0) {
                const size_t keep = kept < size - n ? kept : size - n;
                std::memmove(tail, tail + kept - keep, keep);
                std::memcpy(tail + keep, at, n);
                kept = keep + n;
            }
            at = end;
        } while (refill());
        return count;
    }

    ByteReader& in;
    const uint8_t* at;
    const uint8_t* end;
    bool over = false;
};

}  // namespace zl::media
