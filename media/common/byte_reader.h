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

#if defined(__unix__) && !defined(__EMSCRIPTEN__) && __has_include(<sys/mman.h>)
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZL_MAPPED_FILES 1
#endif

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

#if defined(ZL_MAPPED_FILES)
namespace bus_faults {

// A walk over a mapping under way on this thread: the pages from `from` to
// `to`, and where a fault on them goes.
struct Walk {
    sigjmp_buf escape;
    const uint8_t* from;
    const uint8_t* to;
};
inline thread_local Walk* under_way = nullptr;
inline struct sigaction action_before {};

// A fault on the pages of the walk under way ends the walk; any other is
// handled as it was before this handler came.
inline void on_fault(int signal, siginfo_t* info, void* context) {
    Walk* walk = under_way;
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    if (walk && at >= walk->from && at < walk->to) siglongjmp(walk->escape, 1);
    if (action_before.sa_flags & SA_SIGINFO) {
        action_before.sa_sigaction(signal, info, context);
    } else if (action_before.sa_handler != SIG_DFL && action_before.sa_handler != SIG_IGN) {
        action_before.sa_handler(signal);
    } else {
        // The fault comes again on return and ends the process, as it would have.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);
    }
}

// Puts the handler in place, once for the process; false if refused.
inline bool guarded() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &action_before) == 0;
    }();
    return installed;
}

}  // namespace bus_faults
#endif

// The rest of a regular file, from offset `start` to its end, mapped
// read-only: a walk over it reads the page cache where it is instead of
// copying it out a block at a time. `data` is null (read through the stream
// instead) without a descriptor or a regular file, with nothing after
// `start`, or when the mapping is refused.
// A file cut shorter while mapped faults on the lost pages, so the cut must
// be held off: by the caller's writer's lock (`writer_lock_held`), or else by
// a read lock on the open file, which any writer's lock conflicts with, even
// one this process holds; when that is refused (a writer at work, a file
// system without locks) nothing is mapped. A program that takes no lock can
// still cut it: `walk` is how the mapping is read, so that such a cut ends
// the walk and not the process.
struct MappedRest {
    MappedRest(std::FILE* stream, long start, bool writer_lock_held) {
#if defined(ZL_MAPPED_FILES)
        const int fd = fileno(stream);
        struct stat st {};
        if (start < 0 || fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= start) return;
        if (static_cast<unsigned long long>(st.st_size) > SIZE_MAX) return;
        if (!writer_lock_held) {
            if (!lock(fd, F_RDLCK)) return;
            locked = fd;
        }
        const long page = sysconf(_SC_PAGESIZE);
        const long offset = page > 0 ? start - start % page : 0;
        length = static_cast<size_t>(st.st_size - offset);
        void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, offset);
        if (map == MAP_FAILED) return;
        // Read once from start to end: pages are mapped in larger groups as
        // they are reached (measured faster than mapping them all first).
        madvise(map, length, MADV_SEQUENTIAL);
        mapped = map;
        data = static_cast<const uint8_t*>(map) + (start - offset);
        size = static_cast<size_t>(st.st_size - start);
#else
        (void)stream, (void)start, (void)writer_lock_held;
#endif
    }
    ~MappedRest() {
#if defined(ZL_MAPPED_FILES)
        if (mapped) munmap(mapped, length);
        if (locked >= 0) lock(locked, F_UNLCK);
#endif
    }
    MappedRest(const MappedRest&) = delete;
    MappedRest& operator=(const MappedRest&) = delete;

    // Runs `read_mapping()`, which reads from `data` (and may leave nothing
    // behind that needs undoing: the walk can end anywhere in it). True when
    // it ran to its end; false when nothing is mapped, or when the file lost
    // pages under it (cut by a program that took no lock), which would
    // otherwise have ended the process with a bus fault: the caller then
    // reads through the stream instead.
    template <class ReadMapping>
    bool walk(ReadMapping read_mapping) const {
#if defined(ZL_MAPPED_FILES)
        if (!data || !bus_faults::guarded()) return false;
        bus_faults::Walk here;
        here.from = static_cast<const uint8_t*>(mapped);
        here.to = here.from + length;
        bus_faults::Walk* const outer = bus_faults::under_way;
        if (sigsetjmp(here.escape, 1) != 0) {
            bus_faults::under_way = outer;
            return false;
        }
        bus_faults::under_way = &here;
        read_mapping();
        bus_faults::under_way = outer;
        return true;
#else
        (void)read_mapping;
        return false;
#endif
    }

    const uint8_t* data = nullptr;
    size_t size = 0;

private:
#if defined(ZL_MAPPED_FILES)
    // Locks of the open file (not of the process), so that releasing one
    // never drops a lock the process holds through another descriptor.
    static bool lock(int fd, short type) {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
#if defined(F_OFD_SETLK)
        return fcntl(fd, F_OFD_SETLK, &range) == 0;
#else
        (void)fd;
        return false;
#endif
    }
    void* mapped = nullptr;
    size_t length = 0;
    int locked = -1;  // the descriptor holding the read lock
#endif
};

}  // namespace zl::media
