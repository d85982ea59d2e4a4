// The file and console seam on Windows: the system's wide calls on handles,
// each handle given a C runtime descriptor (binary) so that the callers'
// streams work on it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/os_file.h"

namespace zl::os {

namespace {

// The system's error as errno, for the callers' messages and tests.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOTSUP;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

void set_errno_from_system() { errno = errno_of(GetLastError()); }

// UTF-8 to the system's UTF-16; empty (errno EINVAL) for a name that is not
// UTF-8.
std::wstring wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return {};
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string narrow(const wchar_t* text, size_t size) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    return out;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle on the name with no access to the data, for what the system says
// about the file (a folder too).
HANDLE query_handle(const char* path, bool follow) {
    const std::wstring name = wide(path);
    if (name.empty()) return INVALID_HANDLE_VALUE;
    const HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (h == INVALID_HANDLE_VALUE) set_errno_from_system();
    return h;
}

bool identity_of(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        set_errno_from_system();
        return false;
    }
    id.device = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

FileKind kind_of(HANDLE h) {
    switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: return KIND_PIPE;
    case FILE_TYPE_CHAR: return KIND_DEVICE;
    case FILE_TYPE_DISK: break;
    default: return KIND_OTHER;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return KIND_OTHER;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return KIND_FOLDER;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return KIND_LINK;
    return KIND_REGULAR;
}

// The writers' lock is one byte far beyond any file's data: Windows' locks
// keep other handles from reading and writing the bytes they cover, and the
// writers' lock must stop only the other writers, as POSIX's advisory locks
// do (the same trick as SQLite's lock bytes).
constexpr uint64_t lock_offset = 0x7FFFFFFFFFFFFFFEull;
// The new file's mark (os_claim_new_file), a byte of its own: Windows' locks
// do not nest, and the stream a writer takes on the file locks lock_offset.
constexpr uint64_t claim_offset = lock_offset - 1;

OVERLAPPED at_offset(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// While a replace of a file is under way (os_replace), an event named after
// the file's identity says so to the writers that would start in it. It
// lasts while the replacer holds its handle: a replacer that dies takes it
// along.
std::wstring replace_marker_name(const FileId& id) {
    return L"zorlam-replace-" + std::to_wstring(id.device) + L"-" + std::to_wstring(id.index);
}

HANDLE mark_replace_under_way(const FileId& id) {
    return CreateEventW(nullptr, TRUE, FALSE, replace_marker_name(id).c_str());
}

bool replace_under_way(const FileId& id) {
    const HANDLE marker = OpenEventW(SYNCHRONIZE, FALSE, replace_marker_name(id).c_str());
    if (!marker) return false;
    CloseHandle(marker);
    return true;
}

// How long a replace keeps trying while others hold the old file open,
// where renames have no POSIX semantics.
constexpr ULONGLONG replace_patience_ms = 5000;

// FILE_RENAME_INFO with the flags of FileRenameInfoEx (Windows 10 1709),
// which not every header set declares.
struct RenameInfo {
    union {
        BOOLEAN replace_if_exists;
        DWORD flags;
    };
    HANDLE root;
    DWORD name_length;  // in bytes
    WCHAR name[1];
};
constexpr int file_rename_info_ex = 22;
constexpr DWORD rename_replace_if_exists = 0x1, rename_posix_semantics = 0x2;

// Renames the file open on `h` to `to` through the handle itself.
bool rename_handle(HANDLE h, const std::wstring& to, bool replace, bool extended) {
    std::vector<uint8_t> buffer(sizeof(RenameInfo) + to.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    if (extended) {
        info->flags = rename_posix_semantics | (replace ? rename_replace_if_exists : 0);
    } else {
        info->replace_if_exists = replace ? TRUE : FALSE;
    }
    info->root = nullptr;
    info->name_length = static_cast<DWORD>(to.size() * sizeof(WCHAR));
    std::memcpy(info->name, to.c_str(), (to.size() + 1) * sizeof(WCHAR));
    return SetFileInformationByHandle(
               h, extended ? static_cast<FILE_INFO_BY_HANDLE_CLASS>(file_rename_info_ex) : FileRenameInfo, info,
               static_cast<DWORD>(buffer.size())) != 0;
}

// Absolute, as the rename by handle wants it.
std::wstring full_name(const std::wstring& name) {
    const DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return name;
    std::wstring out(n, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), n, out.data(), nullptr);
    out.resize(got);
    return out;
}

}  // namespace

int os_open(const char* path, unsigned how) {
    const std::wstring name = wide(path);
    if (name.empty()) return -1;
    DWORD access = 0;
    if (how & OPEN_READ || !(how & OPEN_WRITE)) access |= GENERIC_READ;
    if (how & OPEN_WRITE) access |= GENERIC_WRITE;
    // A new file of its own may be renamed through its handle (os_replace).
    // Only that one: a handle with DELETE access keeps every program that
    // opens the file without sharing deletion (most do) from opening it.
    if ((how & OPEN_WRITE) && (how & OPEN_CREATE) && (how & OPEN_EXCLUSIVE)) access |= DELETE;
    DWORD disposition = OPEN_EXISTING;
    if ((how & OPEN_CREATE) && (how & OPEN_EXCLUSIVE)) {
        disposition = CREATE_NEW;
    } else if ((how & OPEN_CREATE) && (how & OPEN_TRUNCATE)) {
        disposition = CREATE_ALWAYS;
    } else if (how & OPEN_CREATE) {
        disposition = OPEN_ALWAYS;
    } else if (how & OPEN_TRUNCATE) {
        disposition = TRUNCATE_EXISTING;
    }
    if (how & OPEN_WRITE) {
        // Read-only is read-only to everyone on Windows, administrators too;
        // said here as well, since Wine run by root would write anyway.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EACCES;
            return -1;
        }
    }
    SECURITY_ATTRIBUTES not_inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE h = CreateFileW(name.c_str(), access, share_all, &not_inherited, disposition,
                           FILE_ATTRIBUTE_NORMAL | ((how & OPEN_NO_FOLLOW) ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                           nullptr);
    if (h == INVALID_HANDLE_VALUE && (how & OPEN_WRITE) && GetLastError() == ERROR_ACCESS_DENIED) {
        // A device or a share that will not be renamed into: without DELETE.
        h = CreateFileW(name.c_str(), access & ~static_cast<DWORD>(DELETE), share_all, &not_inherited, disposition,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return -1;
    }
    if ((how & OPEN_NO_FOLLOW) && kind_of(h) == KIND_LINK) {
        CloseHandle(h);
        errno = ELOOP;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (how & OPEN_WRITE) ? 0 : _O_RDONLY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

std::FILE* os_fdopen(int fd, const char* mode) {
    _setmode(fd, _O_BINARY);
    return _fdopen(fd, mode);
}

int os_dup(int fd) { return _dup(fd); }

bool os_close(int fd) { return _close(fd) == 0; }

long os_read(int fd, void* data, size_t size) {
    DWORD got = 0;
    if (!ReadFile(handle_of(fd), data, static_cast<DWORD>(size > INT_MAX ? INT_MAX : size), &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
        set_errno_from_system();
        return -1;
    }
    return static_cast<long>(got);
}

bool os_write_all(int fd, const void* data, size_t size) {
    const HANDLE h = handle_of(fd);
    auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(h, at, static_cast<DWORD>(size > INT_MAX ? INT_MAX : size), &done, nullptr) || done == 0) {
            set_errno_from_system();
            return false;
        }
        at += done;
        size -= done;
    }
    return true;
}

// ReadFile and WriteFile at an offset move the handle's position on a
// synchronous handle: it is put back, so that a stream on the handle finds
// it where it left it.
long os_pread(int fd, void* data, size_t size, int64_t offset) {
    const HANDLE h = handle_of(fd);
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
        set_errno_from_system();
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    const bool ok = ReadFile(h, data, static_cast<DWORD>(size > INT_MAX ? INT_MAX : size), &got, &at) ||
                    GetLastError() == ERROR_HANDLE_EOF;
    const DWORD error = GetLastError();
    SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (!ok) {
        errno = errno_of(error);
        return -1;
    }
    return static_cast<long>(got);
}

bool os_pwrite_all(int fd, const void* data, size_t size, int64_t offset) {
    const HANDLE h = handle_of(fd);
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
        set_errno_from_system();
        return false;
    }
    auto* from = static_cast<const uint8_t*>(data);
    bool ok = true;
    while (ok && size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        DWORD done = 0;
        ok = WriteFile(h, from, static_cast<DWORD>(size > INT_MAX ? INT_MAX : size), &done, &at) && done > 0;
        if (!ok) set_errno_from_system();
        from += done;
        offset += done;
        size -= done;
    }
    const int saved = errno;
    SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    errno = saved;
    return ok;
}

bool os_truncate(int fd, int64_t size) { return _chsize_s(fd, size) == 0; }

bool os_sync(int fd) {
    const HANDLE h = handle_of(fd);
    if (GetFileType(h) != FILE_TYPE_DISK) return true;  // a console or pipe keeps nothing to push
    if (FlushFileBuffers(h)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED) {
        return true;  // opened for reading only, or a device without a cache
    }
    errno = errno_of(error);
    return false;
}

// NTFS journals its folders' names itself; a rename asked for write-through
// (os_replace) is on the device when it returns.
bool os_sync_folder(const char*) { return true; }

bool os_identity(int fd, FileId& id) { return identity_of(handle_of(fd), id); }

bool os_path_identity(const char* path, bool follow, FileId& id) {
    const HANDLE h = query_handle(path, follow);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = identity_of(h, id);
    CloseHandle(h);
    return ok;
}

FileKind os_kind(const char* path, bool follow) {
    const std::wstring name = wide(path);
    if (name.empty()) return KIND_MISSING;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Devices (NUL, CON) have no attributes but open.
        const HANDLE h = CreateFileW(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return KIND_MISSING;
        const FileKind kind = kind_of(h);
        CloseHandle(h);
        return kind;
    }
    if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return KIND_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return KIND_FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return KIND_DEVICE;
    return KIND_REGULAR;
}

FileKind os_kind(int fd) {
    const HANDLE h = handle_of(fd);
    return h == INVALID_HANDLE_VALUE ? KIND_MISSING : kind_of(h);
}

int64_t os_size(int fd) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(fd), &size)) {
        set_errno_from_system();
        return -1;
    }
    return size.QuadPart;
}

bool os_held_in_memory(int) { return false; }

void os_lock_for_writing(int fd) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(lock_offset);
    at.OffsetHigh = static_cast<DWORD>(lock_offset >> 32);
    // Waits while another handle holds it; a file system without locks
    // refuses at once, and the writer goes on.
    LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

// Only tried: Windows may have no POSIX renames, and a writer waiting with
// the file open would keep every replace of it from going through.
bool os_lock_for_writing_or_reopen(int fd) {
    const HANDLE h = handle_of(fd);
    OVERLAPPED at = at_offset(lock_offset);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Held by another: tried again. A file system without locks refuses
        // for good, and the writer goes on.
        const DWORD error = GetLastError();
        return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
    }
    // A replace that took the lock before this writer, and let it go only to
    // rename, goes first.
    FileId id;
    if (identity_of(h, id) && replace_under_way(id)) {
        UnlockFileEx(h, 0, 1, 0, &at);
        return false;
    }
    return true;
}

void os_pause_before_reopen() { Sleep(3); }

int os_create_unnamed(const char*) {
    errno = ENOTSUP;
    return -1;
}

bool os_link_unnamed(int, const char*) {
    errno = ENOTSUP;
    return false;
}

bool os_link(const char* existing, const char* path) {
    const std::wstring from = wide(existing), to = wide(path);
    if (from.empty() || to.empty()) return false;
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
    set_errno_from_system();
    return false;
}

namespace {

// The lock of the file a rename is about to replace (see os_replace): a
// shared lock of the writers' byte, which every writer's lock excludes. A
// link, or what is not a regular file, is not locked.
HANDLE lock_for_replacing(const std::wstring& target) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const HANDLE h = CreateFileW(target.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return h;
        FileId held, named;
        if (kind_of(h) != KIND_REGULAR || !identity_of(h, held)) {
            CloseHandle(h);
            return INVALID_HANDLE_VALUE;
        }
        OVERLAPPED at = at_offset(lock_offset);
        LockFileEx(h, 0, 0, 1, 0, &at);
        // Another file put in its place while this one waited is the one to lock.
        const HANDLE now = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        const bool same = now != INVALID_HANDLE_VALUE && identity_of(now, named) && named == held;
        if (now != INVALID_HANDLE_VALUE) CloseHandle(now);
        if (same) return h;
        CloseHandle(h);
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

int os_lock_replaced(const char* target) {
    const int saved = errno;
    const std::wstring name = wide(target);
    const HANDLE lock = name.empty() ? INVALID_HANDLE_VALUE : lock_for_replacing(name);
    errno = saved;
    if (lock == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_RDONLY);
    if (fd < 0) CloseHandle(lock);
    return fd;
}

namespace {

// The rename where the system has no POSIX semantics: it goes through only
// while nobody holds the old file open, so it is tried again while brief
// opens are in its way (a reader's, a waiting writer's try), for
// replace_patience_ms. False with the system's error.
bool rename_when_unheld(HANDLE h, const std::wstring& source, const std::wstring& target,
                        const std::wstring& full) {
    const ULONGLONG until = GetTickCount64() + replace_patience_ms;
    for (;;) {
        if (rename_handle(h, full, true, false)) return true;
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        // A read-only target stays so however long this waits.
        const DWORD attributes = GetFileAttributesW(target.c_str());
        const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || read_only ||
            GetTickCount64() >= until) {
            SetLastError(error);
            return false;
        }
        Sleep(1);
    }
}

}  // namespace

bool os_replace(int fd, const char* from, const char* to, int held) {
    const std::wstring source = wide(from), target = wide(to);
    if (source.empty() || target.empty()) {
        if (held >= 0) _close(held);
        return false;
    }
    const HANDLE h = handle_of(fd);
    const std::wstring full = full_name(target);
    if (held < 0) held = os_lock_replaced(to);
    // Said while the lock is still held, so that no writer starts in the old
    // file from here on: the lock itself must go before a rename without
    // POSIX semantics, which its handle would be in the way of.
    HANDLE marker = nullptr;
    FileId replaced;
    if (held >= 0 && identity_of(handle_of(held), replaced)) marker = mark_replace_under_way(replaced);
    // POSIX semantics where the system has them: a target that others hold
    // open (the lock's own handle among them) is replaced as on Linux, its
    // old file living on for them.
    bool renamed = rename_handle(h, full, true, true);
    if (held >= 0) _close(held);
    if (!renamed) renamed = rename_when_unheld(h, source, target, full);
    const DWORD error = GetLastError();
    if (marker) CloseHandle(marker);
    // Without them (Windows before 10 1809, other file systems than NTFS,
    // Wine 8) a target that another program keeps open is not replaced:
    // refused whole, it stays as it was.
    if (!renamed) errno = errno_of(error);
    return renamed;
}

void os_claim_new_file(int fd) {
    OVERLAPPED at = at_offset(claim_offset);
    // Waits only while another writer's clean-up looks at the file.
    LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

bool os_remove_if_unheld(const char* path) {
    const std::wstring name = wide(path);
    if (name.empty()) return false;
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | DELETE, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED lock = at_offset(lock_offset), claim = at_offset(claim_offset);
    // A writer's lock or mark refuses these at once; held while the file goes
    // (through this handle, so whatever has the name now is not touched).
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    const bool removed = kind_of(h) == KIND_REGULAR && LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lock) &&
                         LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &claim) &&
                         SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h);
    return removed;
}

bool os_remove(const char* path) {
    const std::wstring name = wide(path);
    if (name.empty()) return false;
    if (DeleteFileW(name.c_str())) return true;
    set_errno_from_system();
    return false;
}

bool os_make_folder(const char* path) {
    const std::wstring name = wide(path);
    if (name.empty()) return false;
    if (CreateDirectoryW(name.c_str(), nullptr)) return true;
    set_errno_from_system();
    return false;
}

std::string os_error_text() { return std::strerror(errno); }

std::string os_program_path() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return "";
        if (n < name.size()) return narrow(name.c_str(), n);
        name.resize(name.size() * 2);
    }
}

namespace {

// Standard output as the programs want it, set before anything is written:
// binary (the converters write their own CR LF), and a console shows the
// ANSI colours where it can (Windows 10's virtual-terminal processing).
bool prepare() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_CHAR || !GetConsoleMode(out, &mode)) return false;
    constexpr DWORD virtual_terminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & virtual_terminal) || SetConsoleMode(out, mode | virtual_terminal);
}

bool stdout_shows_colour() {
    static const bool colour = prepare();
    return colour;
}

// Before main: every program that links the seam writes its reports (to
// stdout and stderr alike) as bytes, whatever it writes them with.
[[maybe_unused]] const bool streams_prepared = (os_prepare_stdout(), true);

}  // namespace

bool os_stdout_is_terminal() { return stdout_shows_colour(); }

void os_prepare_stdout() { (void)stdout_shows_colour(); }

void os_write_stdout(const OutPart* parts, int count) {
    os_prepare_stdout();
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (int i = 0; i < count; ++i) {
        auto* at = static_cast<const uint8_t*>(parts[i].data);
        size_t left = parts[i].size;
        while (left > 0) {
            DWORD done = 0;
            if (!WriteFile(out, at, static_cast<DWORD>(left > INT_MAX ? INT_MAX : left), &done, nullptr) || done == 0)
                return;
            at += done;
            left -= done;
        }
    }
}

void os_local_time(unsigned& hour, unsigned& minute, unsigned& second, unsigned& millisecond) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    hour = now.wHour;
    minute = now.wMinute;
    second = now.wSecond;
    millisecond = now.wMilliseconds;
}

void os_report_size_limit_as_error() {}  // Windows reports a full disk or quota as a failed write

}  // namespace zl::os
