// The operating system's files and console, for every program and library
// of the toolkit that writes a file or the console (internal, C++ only). One
// header, one implementation per system: os_file_posix.cpp (Linux, the other
// Unixes, emscripten) and os_file_win.cpp (Windows), in platform/os/ beside
// os_file_common.cpp, what is built on their calls the same way everywhere;
// nothing outside them knows which system it runs on.
//
// A file is a descriptor as the C library numbers them (on Windows the C
// runtime's number for the system's handle), so that a stream can be made on
// it (os_fdopen) and fileno() of a stream is one again. Names are UTF-8 (on
// Windows passed to the system's wide calls). Failures return -1, false or
// null with errno set.
//
// Durability, the same on every system: what a writer needs to survive a
// crash is written, then os_sync'd, and only then is anything that points at
// it (a header's count, a name) written and synchronised in turn. os_sync
// waits until the device holds the data and what is needed to read it back
// (the size), not the times.
//
// Locks: os_lock_for_writing takes an exclusive lock on the whole file that
// lasts until the descriptor (or the stream on it) is closed, and waits while
// another holds it. It belongs to the open file, not to the process (where
// the system has such locks: Linux's open-file locks, Windows' locks), so two
// threads of one program exclude each other as two programs do. Take it once
// per descriptor: Windows' locks do not nest, and a second take on the same
// descriptor would wait for itself. os_replace holds the lock that every
// writer's lock excludes on the file it replaces across the rename.
//
// Sharing: every open lets others read, write, rename and remove the file
// while it is open, as POSIX does, so that a file a waiting writer holds open
// can still be replaced by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zl::os {

// How os_open opens: any of these together.
enum : unsigned {
    OPEN_READ = 1u,
    OPEN_WRITE = 2u,
    OPEN_CREATE = 4u,     // made if missing
    OPEN_EXCLUSIVE = 8u,  // with OPEN_CREATE: fails (EEXIST) if the name is taken, by a link too;
                          // such a file is the one os_replace renames through its own handle
    OPEN_TRUNCATE = 16u,
    OPEN_NO_FOLLOW = 32u,  // a symbolic link at the name is not followed (ELOOP) where the system has them
    OPEN_NO_WAIT = 64u,    // a pipe with no writer does not hold the open up (O_NONBLOCK)
};

// Opens `path`: always binary, never inherited by programs this one starts,
// never the controlling terminal. A descriptor, or -1.
int os_open(const char* path, unsigned how);

// A stream on `path` as std::fopen's modes "rb", "r+b", "wb" and "w+b" (the
// only ones), opened as os_open does. Null when the open fails.
std::FILE* os_fopen(const char* path, const char* mode);

// A binary stream on the descriptor, which it owns from then on (a failure
// leaves the descriptor open). `mode` as std::fdopen's.
std::FILE* os_fdopen(int fd, const char* mode);

// A second descriptor on the same open file (sharing its position), or -1.
int os_dup(int fd);
bool os_close(int fd);

// Reads up to `size` bytes at the descriptor's position: the count, 0 at
// the end, or -1. Goes on after a signal.
long os_read(int fd, void* data, size_t size);
// Writes every byte at the descriptor's position, going on after a short
// write or a signal. False on an error.
bool os_write_all(int fd, const void* data, size_t size);
// Reads and writes at `offset`, the descriptor's position left as it was.
long os_pread(int fd, void* data, size_t size, int64_t offset);
bool os_pwrite_all(int fd, const void* data, size_t size, int64_t offset);
// Cuts (or extends) the file to `size` bytes.
bool os_truncate(int fd, int64_t size);

// Pushes the file's data to the device (see Durability). A device or pipe
// that keeps nothing to push counts as synchronised.
bool os_sync(int fd);
// Pushes the folder's names (a new or renamed entry) to the device, where
// the system keeps them apart from the files; true where there is nothing
// to do.
bool os_sync_folder(const char* folder);

// What a name or descriptor is.
enum FileKind { KIND_MISSING, KIND_REGULAR, KIND_FOLDER, KIND_LINK, KIND_PIPE, KIND_DEVICE, KIND_OTHER };

// Which file it is: equal for two names or descriptors of one file, while it
// exists (device and inode; volume serial and file index).
struct FileId {
    uint64_t device = 0, index = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of the file open on the descriptor; false with errno.
bool os_identity(int fd, FileId& id);
// The identity of the file a name leads to (through links with `follow`).
bool os_path_identity(const char* path, bool follow, FileId& id);
// What the name is (the link itself without `follow`): KIND_MISSING when
// nothing has that name.
FileKind os_kind(const char* path, bool follow);
FileKind os_kind(int fd);
// The file's size in bytes, or -1.
int64_t os_size(int fd);
// Whether a crash of the machine loses the file anyway (a file system held
// in memory), so that no order of writes protects anything in it.
bool os_held_in_memory(int fd);

// See Locks above. A file system that keeps no locks does not stop the
// writer: the lock only makes concurrent writers take turns.
void os_lock_for_writing(int fd);

// The writers' lock of a file a writer opened by name, and may open again.
// Where a file held open does not keep its name from being replaced
// (POSIX), it waits as os_lock_for_writing does and gives true. Where it
// does (Windows without POSIX rename semantics: Wine 8, Windows before 10
// 1809), a writer waiting with the file open would hold up every replace of
// it, so the lock is only tried: false when another writer holds it or a
// replace of the file is under way (os_replace), and the caller then closes
// the file, waits (os_pause_before_reopen) and opens the name again, which
// by then may be another file's.
bool os_lock_for_writing_or_reopen(int fd);
// The pause of a writer between two tries of os_lock_for_writing_or_reopen.
void os_pause_before_reopen();

// A new file of its own in `folder` with no name yet where the system has
// unnamed files (Linux's O_TMPFILE), to be named by os_link_unnamed; -1 where
// it has none or the folder refuses one (errno then says why), and the
// caller makes a named file instead.
int os_create_unnamed(const char* folder);
// Gives the file made by os_create_unnamed the name `path`; false with errno
// (EEXIST when the name is taken, which is never replaced).
bool os_link_unnamed(int fd, const char* path);
// A second name for an existing file, never replacing one (EEXIST), or
// false where the file system has no such names (errno ENOTSUP or EPERM).
bool os_link(const char* existing, const char* path);
// Puts the file open on `fd`, whose name is `from`, in the place of `to`
// (replaced if there), in one step that others see whole: through the open
// handle itself where the system renames that way. The file it replaces (a
// regular file, not through a link) is locked as a writer's lock excludes
// from before the rename until after it: a writer at work in the old file
// (an append) finishes first, and one that comes later finds, once it holds
// its lock, that the name is the new file's and opens that. Where renames
// have no POSIX semantics (Windows before 10 1809, Wine 8) the rename goes
// through only once nobody holds the old file open: writers that would
// start in it meanwhile stand back (os_lock_for_writing_or_reopen), and the
// rename is tried again while brief opens (a reader's, a waiting writer's
// try) are in its way; a file that another program keeps open for more
// than a few seconds is not replaced at all: refused whole, with errno
// EACCES. `held` is that lock already taken (os_lock_replaced), which
// the call takes over and lets go, or -1 to take it here. False with errno.
bool os_replace(int fd, const char* from, const char* to, int held = -1);
// The lock os_replace holds on the file it replaces, taken ahead (waiting
// while a writer is at work in it): a descriptor for os_replace, or -1 when
// there is no regular file at `target` to lock. Closing it lets go.
int os_lock_replaced(const char* target);
// Marks a new file of the writer's own, while it has a name others could
// see before it is renamed into place: a mark of the open file that lasts
// until the descriptor is closed. It waits only while another writer's
// os_remove_if_unheld looks at the file and, unlike the writers' lock, does not stop a writer's lock taken
// on a second descriptor of the same file (a stream on it).
void os_claim_new_file(int fd);
// Removes `path` if it is a regular file (not through a link) that nobody
// holds the writers' lock (os_lock_for_writing) or the mark of
// (os_claim_new_file), tried without waiting: a file a writer that was
// killed left behind. True when it was removed; false, with
// the file untouched, when it is held, gone, or not such a file.
bool os_remove_if_unheld(const char* path);
bool os_remove(const char* path);
bool os_make_folder(const char* path);

// The text of errno.
std::string os_error_text();

// The running program's own file, or empty when the system does not say.
std::string os_program_path();

// Whether standard output is a terminal that shows ANSI colour sequences (on
// Windows a console that takes virtual-terminal processing).
bool os_stdout_is_terminal();
// Makes the standard output take bytes as they are (no CR added before LF)
// and, on a console, lets it show ANSI colour sequences. Once per program.
void os_prepare_stdout();
// Writes every byte of the parts to standard output, in one call where the
// system allows, going on after short writes; an error ends it silently.
struct OutPart {
    const void* data;
    size_t size;
};
void os_write_stdout(const OutPart* parts, int count);

// The local time of day: hours, minutes, seconds and milliseconds.
void os_local_time(unsigned& hour, unsigned& minute, unsigned& second, unsigned& millisecond);

// Makes a failed write beyond the system's file-size limit an error of the
// write rather than a signal that kills the program (Unix's SIGXFSZ).
void os_report_size_limit_as_error();

}  // namespace zl::os
