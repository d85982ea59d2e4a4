// Shared pieces of the fuzz targets: the input as a file that lives in memory,
// a byte reader over the input, a check that aborts with a message, and the
// page check of the drawing targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "media/gfx/gfx.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace zl::fuzz {

// Stops the run so that libFuzzer keeps the input as a finding.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "property broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

// The targets' own checking loops are left out of the coverage that guides
// the fuzzer (and that it reports): only the library's edges count.
#define ZL_FUZZ_UNCOVERED __attribute__((no_sanitize("coverage")))
// The same, and without the sanitizers' checks, for the targets' own reference
// code on buffers whose bounds it keeps itself.
#define ZL_FUZZ_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))

#define ZL_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::zl::fuzz::fail(#condition, __FILE__, __LINE__))

// Whether n bytes at a and b are the same: the targets' own page compares,
// kept out of the sanitizers (both sides are the targets' own blocks of known
// size) so that a whole page costs a plain vector loop, not an intercepted
// memcmp with its shadow checks.
ZL_FUZZ_PLAIN inline bool same_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
    uint64_t differ = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, a + i, 8);
        __builtin_memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    for (; i < n; ++i) differ |= static_cast<uint64_t>(a[i] ^ b[i]);
    return differ == 0;
}

// The page `now` outside the clip window `c` is as it was (`was`) before an
// operation: rows above and below it, and each row's bytes left and right of
// it. What lies between one row's right edge and the next row's left edge is
// one stretch of the page, compared at once.
ZL_FUZZ_UNCOVERED inline void check_page_outside_clip(const uint8_t* now, const uint8_t* was, const ClipWindow& c) {
    constexpr size_t width = GFX_PAGE_WIDTH, page = GFX_PAGE_SIZE;
    if (c.top > c.bottom || c.left > c.right) {
        ZL_FUZZ_CHECK(same_bytes(now, was, page));
        return;
    }
    const auto top = static_cast<size_t>(c.top), bottom = static_cast<size_t>(c.bottom);
    const auto left = static_cast<size_t>(c.left), right = static_cast<size_t>(c.right);
    ZL_FUZZ_CHECK(same_bytes(now, was, top * width + left));
    for (size_t y = top; y < bottom; ++y) {
        const size_t from = y * width + right + 1, to = (y + 1) * width + left;
        ZL_FUZZ_CHECK(to <= from || same_bytes(now + from, was + from, to - from));
    }
    const size_t from = bottom * width + right + 1;
    ZL_FUZZ_CHECK(from >= page || same_bytes(now + from, was + from, page - from));
}

// A file held in memory (memfd), reachable by path for the library's path
// calls and by stream for its stream calls. Made once per target and refilled
// per input, so an execution costs a write and an open, not a disk file.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) {
        fd_ = memfd_create(name, 0);
        if (fd_ < 0) fail("memfd_create", __FILE__, __LINE__);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the content with these bytes.
    void assign(const uint8_t* data, size_t size) {
        if (ftruncate(fd_, 0) != 0) fail("ftruncate", __FILE__, __LINE__);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) fail("pwrite", __FILE__, __LINE__);
            done += static_cast<size_t>(n);
        }
    }
    // The whole content.
    std::basic_string<uint8_t> bytes() const {
        std::basic_string<uint8_t> out;
        uint8_t buffer[65536];
        off_t at = 0;
        for (;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n < 0) fail("pread", __FILE__, __LINE__);
            if (n == 0) break;
            out.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        return out;
    }
    const char* path() const { return path_.c_str(); }

private:
    int fd_ = -1;
    std::string path_;
};

// A file held in memory behind a stdio stream (fopencookie): it reads,
// writes and seeks as a file does and has no descriptor, so the container
// writers take no lock and sync nothing on it, and an execution makes no
// system call for it. Each open starts from the given bytes; what the
// stream leaves stays readable through bytes() after it is closed. Like the
// targets' checks, it is left out of the coverage: only the library's count.
class MemoryStream {
public:
    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // A stream for reading and writing at offset 0 of a copy of the bytes
    // (data may be null when size is 0); the caller closes it.
    ZL_FUZZ_UNCOVERED std::FILE* open(const uint8_t* data, size_t size) {
        if (data) {
            bytes_.assign(data, size);
        } else {
            bytes_.clear();
        }
        position_ = 0;
        const cookie_io_functions_t io{read, write, seek, close};
        std::FILE* stream = fopencookie(this, "r+b", io);
        if (!stream) fail("fopencookie", __FILE__, __LINE__);
        // The stream's buffer is this object's, made once: stdio would
        // otherwise allocate (and the sanitizer fill) a fresh one per open.
        if (setvbuf(stream, buffer_, _IOFBF, sizeof buffer_) != 0) fail("setvbuf", __FILE__, __LINE__);
        return stream;
    }
    const std::basic_string<uint8_t>& bytes() const { return bytes_; }

private:
    ZL_FUZZ_UNCOVERED static ssize_t read(void* self, char* buffer, size_t size) {
        auto* m = static_cast<MemoryStream*>(self);
        const size_t n = m->position_ < m->bytes_.size() ? std::min(size, m->bytes_.size() - m->position_) : 0;
        std::memcpy(buffer, m->bytes_.data() + m->position_, n);
        m->position_ += n;
        return static_cast<ssize_t>(n);
    }
    ZL_FUZZ_UNCOVERED static ssize_t write(void* self, const char* buffer, size_t size) {
        auto* m = static_cast<MemoryStream*>(self);
        if (m->bytes_.size() < m->position_ + size) m->bytes_.resize(m->position_ + size);
        std::memcpy(&m->bytes_[m->position_], buffer, size);
        m->position_ += size;
        return static_cast<ssize_t>(size);
    }
    ZL_FUZZ_UNCOVERED static int seek(void* self, off64_t* offset, int whence) {
        auto* m = static_cast<MemoryStream*>(self);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(m->position_)
                                                  : static_cast<off64_t>(m->bytes_.size());
        if (base + *offset < 0) return -1;
        m->position_ = static_cast<size_t>(base + *offset);
        *offset = base + *offset;
        return 0;
    }
    static int close(void*) { return 0; }

    std::basic_string<uint8_t> bytes_;
    size_t position_ = 0;
    char buffer_[1024];  // one stream open at a time per object; small, as every seek has stdio fill it again
};

// Byte strings compared through memcmp: the generic compare of a string of
// uint8_t is a loop whose every comparison the fuzzer would trace.
inline bool holds_at(const std::basic_string<uint8_t>& bytes, size_t at, const uint8_t* data, size_t n) {
    return bytes.size() >= at && bytes.size() - at >= n && (n == 0 || std::memcmp(bytes.data() + at, data, n) == 0);
}
inline bool same_as(const std::basic_string<uint8_t>& bytes, const uint8_t* data, size_t n) {
    return bytes.size() == n && holds_at(bytes, 0, data, n);
}

// A block of exactly n bytes for the library to fill or read, cut each time from one
// allocation kept between executions. AddressSanitizer sees the bytes past
// the block as unaddressable, as it would past an allocation of that size;
// a fresh allocation per block would cost, for blocks of tens of kilobytes,
// page faults (freed blocks wait in the sanitizer's quarantine) and fills.
class ExactBlock {
public:
    explicit ExactBlock(size_t capacity) : bytes_(new uint8_t[capacity]), capacity_(capacity) {}
    // The block, holding the complement of `unlike` (of n bytes): a byte the
    // library leaves as it found it cannot pass for the expected one.
    uint8_t* unlike(const uint8_t* expected, size_t n) {
        uint8_t* const block = take(n);
        complement(block, expected, n);
        return block;
    }
    // The block, holding a copy of n bytes, for the library to read.
    uint8_t* copy_of(const uint8_t* from, size_t n) {
        uint8_t* const block = take(n);
        std::memcpy(block, from, n);
        return block;
    }

private:
    uint8_t* take(size_t n) {
        if (n > capacity_) fail("ExactBlock::take", __FILE__, __LINE__);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        __asan_unpoison_memory_region(bytes_.get(), n);
        __asan_poison_memory_region(bytes_.get() + n, capacity_ - n);
#endif
#endif
        return bytes_.get();
    }
    ZL_FUZZ_PLAIN static void complement(uint8_t* to, const uint8_t* from, size_t n) {
        for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(~from[i]);
    }
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
};

// Bytes appended one piece after another and kept, with their capacity,
// from one execution to the next; pieces are named by offset, since growing
// moves them.
class Store {
public:
    void clear() { used_ = 0; }
    // Room for n more bytes at the end (not cleared); returns its offset.
    size_t add(size_t n) {
        if (capacity_ - used_ < n) {
            const size_t capacity = std::max(capacity_ * 2, used_ + n);
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
            if (used_) std::memcpy(bytes.get(), bytes_.get(), used_);
            bytes_ = std::move(bytes);
            capacity_ = capacity;
        }
        used_ += n;
        return used_ - n;
    }
    uint8_t* at(size_t offset) { return bytes_.get() + offset; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0, used_ = 0;
};

// Takes bytes off the front of the input; past its end every value is 0.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    uint8_t u8() { return at_ < end_ ? *at_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    bool empty() const { return at_ >= end_; }
    size_t left() const { return static_cast<size_t>(end_ - at_); }
    const uint8_t* rest() const { return at_; }
    void skip(size_t n) { at_ += n < left() ? n : left(); }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace zl::fuzz
