// File handling shared by the container writers (group files, sound banks;
// internal, C++ only): the writer's lock, emptying a file only once it is
// held, and pushing bytes to the device in a known order. Streams without a
// descriptor (fmemopen) have nothing to lock or sync, and pass.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zl::media {

// Takes an exclusive lock on the whole file, waiting while another writer
// holds it; it lasts until the stream is closed. A file system that keeps no
// locks does not stop the writer: the lock only makes concurrent writers
// take turns.
inline void lock_for_writing(std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    while (fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

// Whether `path` still names the file open on the stream (same device and
// inode), or has no descriptor to compare.
inline bool path_names_stream(const char* path, std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd < 0) return true;
    struct stat held {}, named {};
    if (fstat(fd, &held) != 0 || ::stat(path, &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// How often a writer opens a path again after finding, once it holds the
// lock, that another file was put in its place while it waited.
constexpr int reopen_attempts = 64;

// Opens `path` with `open_stream` (a function of the path giving a stream or
// null) and takes the writer's lock. A file renamed into place while this
// writer waited for the lock (another program replacing the whole file) is
// not the one the path names any more: what is written would go into a file
// nobody sees. So once the lock is held the path must still name the open
// file; if not, the stream is closed and the path opened again, at most
// reopen_attempts times. Null when an open fails, or (errno EAGAIN) the file
// kept being replaced.
template <typename Open>
std::FILE* open_locked(const char* path, Open open_stream) {
    for (int attempt = 0; attempt < reopen_attempts; ++attempt) {
        std::FILE* stream = open_stream(path);
        if (!stream) return nullptr;
        lock_for_writing(stream);
        if (path_names_stream(path, stream)) return stream;
        std::fclose(stream);
    }
    errno = EAGAIN;
    return nullptr;
}

// Empties a regular file and puts the stream at its start; devices such as
// /dev/full are left as they are. False when a regular file cannot be cut.
inline bool empty_file(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const int fd = fileno(stream);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return false;
        if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) return false;
    }
    return std::fseek(stream, 0, SEEK_SET) == 0;
}

// Hands what the stream holds to the file and waits until the device has
// it, with what is needed to read it back (the file's size); the times are
// left to the system. False on a write or sync error; a file that cannot be
// synchronised at all (a pipe, a character device) counts as written once
// flushed.
inline bool flush_to_device(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const int fd = fileno(stream);
    if (fd < 0) return true;
    while (fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

}  // namespace zl::media
