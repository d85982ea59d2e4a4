// Mapped reads and their guard against files cut under them.
#include "media/common/file_map.h"

#include <atomic>
#include <mutex>

#if defined(ZL_MAPPED_FILES)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zl::media {

#if defined(ZL_MAPPED_FILES)
namespace {

thread_local MappedWalk* under_way = nullptr;
struct sigaction action_before {};
std::atomic<bool> installed{false};

// A fault on the pages of the walk under way ends the walk; any other goes
// to the handler that was in place before this one came.
void on_fault(int signal, siginfo_t* info, void* context) {
    MappedWalk* walk = under_way;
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

// Locks of the open file (not of the process), so that releasing one never
// drops a lock the process holds through another descriptor.
bool lock_open_file(int fd, short type) {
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

}  // namespace

bool enable_mapped_reads() {
    static std::mutex once;
    const std::lock_guard<std::mutex> hold(once);
    if (!installed.load()) {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed.store(sigaction(SIGBUS, &action, &action_before) == 0);
    }
    return mapped_reads_guarded();
}

bool mapped_reads_guarded() {
    if (!installed.load(std::memory_order_acquire)) return false;
    struct sigaction now {};
    return sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_fault;
}

void begin_mapped_walk(MappedWalk* walk) {
    walk->outer = under_way;
    under_way = walk;
}

void end_mapped_walk(MappedWalk* walk) { under_way = walk->outer; }

MappedRest::MappedRest(std::FILE* stream, long start, bool writer_lock_held) {
    const int fd = fileno(stream);
    struct stat st {};
    if (!mapped_reads_guarded()) return;
    if (start < 0 || fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= start) return;
    if (static_cast<unsigned long long>(st.st_size) > SIZE_MAX) return;
    if (!writer_lock_held) {
        if (!lock_open_file(fd, F_RDLCK)) return;
        locked = fd;
    }
    const long page = sysconf(_SC_PAGESIZE);
    const long offset = page > 0 ? start - start % page : 0;
    length = static_cast<size_t>(st.st_size - offset);
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, offset);
    if (map == MAP_FAILED) return;
    // Read once from start to end: pages are mapped in larger groups as they
    // are reached (measured faster than mapping them all first).
    madvise(map, length, MADV_SEQUENTIAL);
    mapped = map;
    data = static_cast<const uint8_t*>(map) + (start - offset);
    size = static_cast<size_t>(st.st_size - start);
}

MappedRest::~MappedRest() {
    if (mapped) munmap(mapped, length);
    if (locked >= 0) lock_open_file(locked, F_UNLCK);
}

#else

bool enable_mapped_reads() { return false; }
bool mapped_reads_guarded() { return false; }
MappedRest::MappedRest(std::FILE*, long, bool) {}
MappedRest::~MappedRest() {}

#endif

}  // namespace zl::media
