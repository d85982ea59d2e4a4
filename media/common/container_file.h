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
