// Files read where the system keeps them (internal, C++ only): the rest of
// a regular file mapped read-only, and the guard that lets a walk over the
// mapping end, instead of the process, when another program cuts the file
// under it. The guard is a SIGBUS handler, which the library installs only
// when the program asks for it (enable_mapped_reads); without it nothing is
// mapped and the walks read the file in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__unix__) && !defined(__EMSCRIPTEN__) && __has_include(<sys/mman.h>)
#include <setjmp.h>
#define ZL_MAPPED_FILES 1
#endif

namespace zl::media {

// Installs the handler that guards mapped reads, chained to the one in
// place (a fault on no walk's pages goes on to it, or ends the process as
// the default does), once for the process. True when it is in place.
bool enable_mapped_reads();

// Whether mapped reads are guarded now: asked for, and the handler still the
// one in place (a program that installed its own afterwards took it away).
bool mapped_reads_guarded();

#if defined(ZL_MAPPED_FILES)
// A walk over a mapping under way on this thread: the pages from `from` to
// `to`, and where a fault on them goes.
struct MappedWalk {
    sigjmp_buf escape;
    const uint8_t* from;
    const uint8_t* to;
    MappedWalk* outer;
};
// Makes `walk` the one under way on this thread, or (null) ends it and puts
// back the one it was inside.
void begin_mapped_walk(MappedWalk* walk);
void end_mapped_walk(MappedWalk* walk);
#endif

// The rest of a regular file, from offset `start` to its end, mapped
// read-only: a walk over it reads the page cache where it is instead of
// copying it out a block at a time. `data` is null (read through the stream
// instead) when the program did not ask for mapped reads, without a
// descriptor or a regular file, with nothing after `start`, or when the
// mapping is refused.
// A file cut shorter while mapped faults on the lost pages, so the cut must
// be held off: by the caller's writer's lock (`writer_lock_held`), or else by
// a read lock on the open file, which any writer's lock conflicts with, even
// one this process holds; when that is refused (a writer at work, a file
// system without locks) nothing is mapped. A program that takes no lock can
// still cut it: `walk` is how the mapping is read, so that such a cut ends
// the walk and not the process.
struct MappedRest {
    MappedRest(std::FILE* stream, long start, bool writer_lock_held);
    ~MappedRest();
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
        if (!data || !mapped_reads_guarded()) return false;
        MappedWalk here;
        here.from = static_cast<const uint8_t*>(mapped);
        here.to = here.from + length;
        if (sigsetjmp(here.escape, 1) != 0) {
            end_mapped_walk(&here);
            return false;
        }
        begin_mapped_walk(&here);
        read_mapping();
        end_mapped_walk(&here);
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
    void* mapped = nullptr;
    size_t length = 0;
    int locked = -1;  // the descriptor holding the read lock
#endif
};

}  // namespace zl::media
