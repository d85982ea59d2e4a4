// The parts of the file seam that are the same on every system, built on
// its per-system calls.
#include <cerrno>
#include <cstring>

#include "platform/os_file.h"

namespace zl::os {

std::FILE* os_fopen(const char* path, const char* mode) {
    unsigned how;
    if (std::strcmp(mode, "rb") == 0) {
        how = OPEN_READ;
    } else if (std::strcmp(mode, "r+b") == 0) {
        how = OPEN_READ | OPEN_WRITE;
    } else if (std::strcmp(mode, "wb") == 0) {
        how = OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE;
    } else if (std::strcmp(mode, "w+b") == 0) {
        how = OPEN_READ | OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = os_open(path, how);
    if (fd < 0) return nullptr;
    std::FILE* stream = os_fdopen(fd, mode);
    if (!stream) {
        const int saved = errno;
        os_close(fd);
        errno = saved;
    }
    return stream;
}

}  // namespace zl::os
