// The file and console seam on POSIX systems (Linux, the other Unixes,
// emscripten's file system).
#include "platform/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace zl::os {

namespace {

FileKind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return KIND_REGULAR;
    if (S_ISDIR(st.st_mode)) return KIND_FOLDER;
    if (S_ISLNK(st.st_mode)) return KIND_LINK;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return KIND_PIPE;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return KIND_DEVICE;
    return KIND_OTHER;
}

FileId id_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

#ifdef O_TMPFILE
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

}  // namespace

int os_open(const char* path, unsigned how) {
    int flags = O_CLOEXEC | O_NOCTTY;
    if ((how & OPEN_READ) && (how & OPEN_WRITE)) {
        flags |= O_RDWR;
    } else if (how & OPEN_WRITE) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (how & OPEN_CREATE) flags |= O_CREAT;
    if (how & OPEN_EXCLUSIVE) flags |= O_EXCL;
    if (how & OPEN_TRUNCATE) flags |= O_TRUNC;
    if (how & OPEN_NO_FOLLOW) flags |= O_NOFOLLOW;
    if (how & OPEN_NO_WAIT) flags |= O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::FILE* os_fdopen(int fd, const char* mode) { return ::fdopen(fd, mode); }

int os_dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool os_close(int fd) { return ::close(fd) == 0; }

long os_read(int fd, void* data, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool os_write_all(int fd, const void* data, size_t size) {
    auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long os_pread(int fd, void* data, size_t size, int64_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool os_pwrite_all(int fd, const void* data, size_t size, int64_t offset) {
    auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, at, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool os_truncate(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool os_sync(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL || errno == EROFS;  // a device or pipe that keeps nothing to sync
    }
    return true;
}

bool os_sync_folder(const char* folder) {
    const int dir_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    const bool synced = ::fsync(dir_fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(dir_fd);
    return synced;
}

bool os_identity(int fd, FileId& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = id_of(st);
    return true;
}

bool os_path_identity(const char* path, bool follow, FileId& id) {
    struct stat st {};
    if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return false;
    id = id_of(st);
    return true;
}

FileKind os_kind(const char* path, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return KIND_MISSING;
    return kind_of(st);
}

FileKind os_kind(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return KIND_MISSING;
    return kind_of(st);
}

int64_t os_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool os_held_in_memory(int fd) {
#if defined(__linux__)
    constexpr decltype(statfs::f_type) tmpfs_magic = 0x01021994;
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && fs.f_type == tmpfs_magic;
#else
    (void)fd;
    return false;
#endif
}

namespace {

// Waits for a lock of the whole file, to the end however far it grows: of
// the open file where the system has such locks.
void lock_whole_file(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
#if defined(F_OFD_SETLKW)
    constexpr int wait_for_lock = F_OFD_SETLKW;
#else
    constexpr int wait_for_lock = F_SETLKW;
#endif
    while (::fcntl(fd, wait_for_lock, &lock) != 0 && errno == EINTR) {
    }
}

// The lock of the file a rename is about to replace (see os_replace): a read
// lock of the open file, which every writer's lock excludes, so that a file
// this program may only read is locked all the same. A name that is a link,
// or not a regular file, is not locked: the rename replaces the name, not a
// file a writer could be in.
int replace_lock(const char* target) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int fd = ::open(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return -1;
        }
        lock_whole_file(fd, F_RDLCK);
        // Another file put in its place while this one waited is the one to lock.
        if (::lstat(target, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

int os_lock_replaced(const char* target) {
    const int saved = errno;
    const int fd = replace_lock(target);
    errno = saved;
    return fd;
}

void os_lock_for_writing(int fd) { lock_whole_file(fd, F_WRLCK); }

// A file held open here keeps nothing from replacing its name: the writer
// waits with it open, and never opens it again for the lock's sake.
bool os_lock_for_writing_or_reopen(int fd) {
    lock_whole_file(fd, F_WRLCK);
    return true;
}

void os_pause_before_reopen() { ::usleep(2000); }

int os_create_unnamed(const char* folder) {
#ifdef O_TMPFILE
    // Naming it later goes through /proc (or needs CAP_DAC_READ_SEARCH):
    // without either it is of no use.
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::access(descriptor_path(fd).c_str(), F_OK) == 0 || ::geteuid() == 0) return fd;
    ::close(fd);
    errno = ENOTSUP;
    return -1;
#else
    (void)folder;
    errno = ENOTSUP;
    return -1;
#endif
}

bool os_link_unnamed(int fd, const char* path) {
#ifdef O_TMPFILE
    if (::linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    if (errno != EEXIST && ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
#endif
    return false;
#else
    (void)fd;
    (void)path;
    errno = ENOTSUP;
    return false;
#endif
}

bool os_link(const char* existing, const char* path) { return ::link(existing, path) == 0; }

bool os_replace(int fd, const char* from, const char* to, int held) {
    (void)fd;  // a rename by name moves the file itself: the caller has checked the name is its file
    if (held < 0) held = os_lock_replaced(to);
    const bool renamed = ::rename(from, to) == 0;
    const int saved = errno;
    if (held >= 0) ::close(held);
    errno = saved;
    return renamed;
}

// The dup a writer's stream takes shares the open file, and with it the
// lock: the writers' lock, which the stream's writer takes again, serves.
void os_claim_new_file(int fd) { lock_whole_file(fd, F_WRLCK); }

bool os_remove_if_unheld(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held {}, named {};
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
#if defined(F_OFD_SETLK)
    constexpr int try_lock = F_OFD_SETLK;
#else
    constexpr int try_lock = F_SETLK;
#endif
    // A writer's lock refuses this one at once; held while the name goes, so
    // that no writer can take the file meanwhile.
    const bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::fcntl(fd, try_lock, &lock) == 0 &&
                         ::lstat(path, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
                         ::unlink(path) == 0;
    ::close(fd);
    return removed;
}

bool os_remove(const char* path) { return ::unlink(path) == 0; }

bool os_make_folder(const char* path) { return ::mkdir(path, 0777) == 0; }

std::string os_error_text() { return std::strerror(errno); }

std::string os_program_path() {
#if defined(__linux__)
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) return std::string(exe, static_cast<size_t>(n));
#endif
    return "";
}

bool os_stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void os_prepare_stdout() {}  // bytes go out as written, and terminals take the colours

void os_write_stdout(const OutPart* parts, int count) {
    iovec rest[4];
    if (count > 4) count = 4;
    for (int i = 0; i < count; ++i) rest[i] = {const_cast<void*>(parts[i].data), parts[i].size};
    iovec* at = rest;
    int n = count;
    while (n > 0) {
        const ssize_t done = ::writev(STDOUT_FILENO, at, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        auto left = static_cast<size_t>(done);
        while (n > 0 && left >= at->iov_len) {  // the parts written whole
            left -= at->iov_len;
            ++at;
            --n;
        }
        if (n > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + left;
            at->iov_len -= left;
        }
    }
}

void os_local_time(unsigned& hour, unsigned& minute, unsigned& second, unsigned& millisecond) {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    const time_t seconds = tv.tv_sec;
    tm local{};
    ::localtime_r(&seconds, &local);
    hour = static_cast<unsigned>(local.tm_hour);
    minute = static_cast<unsigned>(local.tm_min);
    second = static_cast<unsigned>(local.tm_sec % 60);
    millisecond = static_cast<unsigned>(tv.tv_usec / 1000);
}

void os_report_size_limit_as_error() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace zl::os
