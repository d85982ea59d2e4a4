// File handling shared by the containers (group files, sound banks;
// internal, C++ only): opening and closing a handle, the writer's lock,
// emptying a file only once it is held, and pushing bytes to the device in a
// known order. Streams without a descriptor (fmemopen) have nothing to lock
// or sync, and pass.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/common/types.h"
#include "platform/hw.h"
#include "platform/os_file.h"

namespace zl::media {

// Takes an exclusive lock on the whole file, waiting while another writer
// holds it; it lasts until the stream is closed. The lock belongs to the
// open file, not to the process (where the system has such locks), so two
// threads of one program exclude each other as two programs do. Taken once
// per stream (see os_lock_for_writing). A file system that keeps no locks
// does not stop the writer: the lock only makes concurrent writers take
// turns.
inline void lock_for_writing(std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd >= 0) zl::os::os_lock_for_writing(fd);
}

// Whether `path` still names the file open on the stream (same device and
// inode), or has no descriptor to compare.
inline bool path_names_stream(const char* path, std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd < 0) return true;
    zl::os::FileId held, named;
    return zl::os::os_identity(fd, held) && zl::os::os_path_identity(path, true, named) && held == named;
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
// reopen_attempts times. Where a file held open keeps its name from being
// replaced, the writer does not wait for the lock with the file open: it
// closes it and opens the name again each time it finds the lock held (see
// os_lock_for_writing_or_reopen). Null when an open fails, or (errno EAGAIN)
// the file kept being replaced.
template <typename Open>
std::FILE* open_locked(const char* path, Open open_stream) {
    for (int replaced = 0; replaced < reopen_attempts;) {
        std::FILE* stream = open_stream(path);
        if (!stream) return nullptr;
        const int fd = fileno(stream);
        if (fd >= 0 && !zl::os::os_lock_for_writing_or_reopen(fd)) {
            std::fclose(stream);
            zl::os::os_pause_before_reopen();
            continue;
        }
        if (path_names_stream(path, stream)) return stream;
        std::fclose(stream);
        ++replaced;
    }
    errno = EAGAIN;
    return nullptr;
}

// Whether a create must make the old header count nothing on the device
// before it writes over the old bytes: a file that outlives a crash and is
// long enough to hold a count. Without that a crash could leave the old
// header counting items whose bytes are half new; a file held in memory
// does not outlive the crash, and a shorter file counts nothing.
inline bool guards_old_bytes(int fd) {
    return zl::os::os_kind(fd) == zl::os::KIND_REGULAR && zl::os::os_size(fd) > SIGNATURE_SIZE &&
           !zl::os::os_held_in_memory(fd);
}

// Puts the stream at the start of the file for a create. A regular file's
// old bytes stay until the create writes over them or cuts them away at the
// close (cut_to_position) rather than being emptied first: emptying would
// free the file's blocks only for the writes to take new ones, and a file
// system that outlives a crash must then record that before the first sync
// can return (on ext4 that costs a create as much as its syncs). Devices
// such as /dev/full are left as they are.
inline bool start_create(std::FILE* stream) {
    return std::fflush(stream) == 0 && std::fseek(stream, 0, SEEK_SET) == 0;
}

// Ends a create's writes at the stream's position, where the last item it
// kept ends: a regular file loses the old bytes beyond it. False when the
// cut fails.
inline bool cut_to_position(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const int fd = fileno(stream);
    if (fd < 0 || zl::os::os_kind(fd) != zl::os::KIND_REGULAR) return true;
    const long end = std::ftell(stream);
    const int64_t size = zl::os::os_size(fd);
    return end >= 0 && size >= 0 && (size <= end || zl::os::os_truncate(fd, end));
}

// Hands what the stream holds to the file and waits until the device has
// it, with what is needed to read it back (the file's size); the times are
// left to the system. False on a write or sync error; a file that cannot be
// synchronised at all (a pipe, a character device) counts as written once
// flushed.
inline bool flush_to_device(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const int fd = fileno(stream);
    return fd < 0 || zl::os::os_sync(fd);
}

// For the header checks: reads up to `size` bytes of the file's start into
// `header` and fills in what `info` tells of it (the bytes read, the file's
// size, the count byte that follows the signature when there is one).
// False, `info` untouched, when the file cannot be opened.
template <class Info>
bool read_header_start(const char* path, uint8_t* header, size_t size, Info& info) {
    std::FILE* f = path ? zl::os::os_fopen(path, "rb") : nullptr;
    if (!f) return false;
    info.header_bytes = static_cast<long>(std::fread(header, 1, size, f));
    std::fseek(f, 0, SEEK_END);
    info.file_size = std::ftell(f);
    std::fclose(f);
    if (info.header_bytes > SIGNATURE_SIZE) info.count = header[SIGNATURE_SIZE];
    return true;
}

// Whether the header read holds the whole signature.
inline bool has_signature(const uint8_t* header, long header_bytes, const char* signature) {
    return header_bytes >= SIGNATURE_SIZE && std::memcmp(header, signature, SIGNATURE_SIZE) == 0;
}

// Opens an existing file for reading and writing.
inline std::FILE* open_for_append(const char* path) { return zl::os::os_fopen(path, "r+b"); }

// Opens a path for reading and writing without emptying it, created if
// missing; the create mode writes over it once it holds the lock.
inline std::FILE* open_for_create(const char* path) {
    using namespace zl::os;
    const int fd = os_open(path, OPEN_READ | OPEN_WRITE | OPEN_CREATE);
    if (fd < 0) return nullptr;
    std::FILE* stream = os_fdopen(fd, "r+b");
    if (!stream) os_close(fd);
    return stream;
}

// The stream a container opened in `mode` works on. Reading never writes,
// so a write-protected file (an installed game's) can be read; create and
// append hold the writer's lock. Null when the open fails.
inline std::FILE* open_container_file(const char* path, OpenMode mode) {
    switch (mode) {
    case MODE_READ: return zl::os::os_fopen(path, "rb");
    case MODE_CREATE: return open_locked(path, open_for_create);
    case MODE_APPEND: return open_locked(path, open_for_append);
    }
    return nullptr;
}

// Starts work on a container's stream in `mode`: `read_header()` reads the
// header from offset 0 (false unless the mode can use it), `write_header()`
// writes that of an empty container, `seek_end()` puts the stream directly
// after the last counted item. The stream of a create or append holds the
// writer's lock already (open_container_file, open_container_stream), and a
// create writes over the file only once it holds it, so that a writer still
// at work on the file never sees it changed under it.
template <class ReadHeader, class WriteHeader, class SeekEnd>
bool start_container(std::FILE* stream, OpenMode mode, ReadHeader read_header, WriteHeader write_header,
                     SeekEnd seek_end) {
    switch (mode) {
    case MODE_READ: return read_header();
    case MODE_CREATE: {
        // The order on the device: the old count set to 0 (the count byte
        // alone, which every container keeps after its signature, so that
        // nothing else of the old header can be torn), then the items, then
        // the header that counts them (each item syncs, and the close).
        const int fd = fileno(stream);
        static constexpr uint8_t no_items = 0;
        if (fd >= 0 && guards_old_bytes(fd) &&
            (!zl::os::os_pwrite_all(fd, &no_items, 1, SIGNATURE_SIZE) || !flush_to_device(stream)))
            return false;
        return start_create(stream) && write_header();
    }
    case MODE_APPEND: return read_header() && seek_end();
    }
    return false;
}

// Puts the handle on its stream with `attach(handle, stream, mode)` (false
// when the file is not one the mode can use, or the stream is null); on
// failure the stream is closed and the handle freed, and the result is null.
template <class Handle, class Attach>
Handle* attach_container(Handle* handle, std::FILE* stream, OpenMode mode, Attach attach) {
    if (!attach(handle, stream, mode)) {
        if (stream) std::fclose(stream);
        far_free(handle);
        return nullptr;
    }
    return handle;
}

// A handle on the file at `path`. The handle comes first: without it no
// file is created or written over.
template <class Handle, class Attach>
Handle* open_container(const char* path, OpenMode mode, Attach attach) {
    auto* handle = static_cast<Handle*>(far_malloc(sizeof(Handle)));
    if (!handle) return nullptr;
    return attach_container(handle, open_container_file(path, mode), mode, attach);
}

// A handle on a stream the caller opened, which it owns from here on (a
// failure closes it). Create and append take the writer's lock on it first.
template <class Handle, class Attach>
Handle* open_container_stream(std::FILE* stream, OpenMode mode, Attach attach) {
    if (!stream) return nullptr;
    if (mode == MODE_CREATE || mode == MODE_APPEND) lock_for_writing(stream);
    auto* handle = static_cast<Handle*>(far_malloc(sizeof(Handle)));
    if (!handle) {
        std::fclose(stream);
        return nullptr;
    }
    return attach_container(handle, stream, mode, attach);
}

// Closes a handle (with `mode` and `stream` members): in create and append
// modes `write_header(handle)` rewrites the header from offset 0 first, and
// the device must hold it. Frees the handle in every mode; 1, or 0 when the
// rewrite or the close failed.
template <class Handle, class WriteHeader>
int close_container(Handle* handle, WriteHeader write_header) {
    if (!handle) return 0;
    bool ok = true;
    if (handle->mode != MODE_READ) {
        std::clearerr(handle->stream);
        // Cut before the header counts anything, so that no count ever
        // stands in front of old bytes.
        if (handle->mode == MODE_CREATE && !cut_to_position(handle->stream)) ok = false;
        ok = ok && std::fseek(handle->stream, 0, SEEK_SET) == 0 && write_header(handle) && flush_to_device(handle->stream);
    }
    if (std::fclose(handle->stream) != 0) ok = false;
    far_free(handle);
    return ok ? 1 : 0;
}

}  // namespace zl::media
