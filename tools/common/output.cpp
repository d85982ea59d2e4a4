#include "tools/common/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace zl::tools {

namespace fs = std::filesystem;

namespace {

std::string folder_of(const std::string& target) {
    const fs::path dir = fs::path(target).parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

// A hidden name beside the target that nothing has yet, for a file that
// needs one: ".NAME.part-XXXXXX".
std::string hidden_name(const std::string& target) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 pick{std::random_device{}()};
    std::string suffix(6, 'x');
    for (char& c : suffix) c = letters[pick() % (sizeof letters - 1)];
    const fs::path t(target);
    return (t.parent_path() / ("." + t.filename().string() + ".part-" + suffix)).string();
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Pushes the names in the folder to the disk, the new one among them.
void sync_folder(const std::string& target) {
    const int dir_fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

bool sync_descriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL || errno == EROFS;  // a device or pipe that keeps nothing to sync
    }
    return true;
}

// The writers' lock of the file a rename is about to replace, held from
// before the rename until after it: a container writer (an append) at work
// in the old file finishes first, and one that comes later finds, once it
// holds the lock, that the name is the new file's and opens that. The lock
// is a read lock of the open file, which every writer's lock excludes, so
// that a file this program may only read is locked all the same. A name
// that is a link, or not a regular file, is not locked: the rename replaces
// the name, not a file a writer could be in.
class ReplaceLock {
public:
    explicit ReplaceLock(const std::string& target) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            fd_ = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) return;
            struct stat held {}, named {};
            if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) break;
            struct flock range {};
            range.l_type = F_RDLCK;
            range.l_whence = SEEK_SET;
#if defined(F_OFD_SETLKW)
            constexpr int wait_for_lock = F_OFD_SETLKW;
#else
            constexpr int wait_for_lock = F_SETLKW;
#endif
            while (::fcntl(fd_, wait_for_lock, &range) != 0 && errno == EINTR) {
            }
            // Another file put in its place while this one waited is the one to lock.
            if (::lstat(target.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
                return;
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ~ReplaceLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

private:
    int fd_ = -1;
};

// Renames `from` over `to` holding the lock of the file it replaces; false
// with errno.
bool rename_over(const std::string& from, const std::string& to) {
    const int saved = errno;
    const ReplaceLock lock(to);
    errno = saved;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string system_error() { return std::strerror(errno); }

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool PendingFile::remember_identity() {
    struct stat held {};
    if (::fstat(fd_, &held) != 0) return false;
    device_ = static_cast<uint64_t>(held.st_dev);
    inode_ = static_cast<uint64_t>(held.st_ino);
    return true;
}

// Whether the name (not followed) is the new file: a name in a folder
// others may write in can be swapped for another file or a link.
bool PendingFile::is_named(const std::string& name) const {
    struct stat named {};
    return ::lstat(name.c_str(), &named) == 0 && static_cast<uint64_t>(named.st_dev) == device_ &&
           static_cast<uint64_t>(named.st_ino) == inode_;
}

bool PendingFile::create(const std::string& target, bool replace, std::string& error) {
    target_ = target;
    replace_ = replace;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = target + " is a folder";
            return false;
        }
        if (!replace) {
            error = target + " already exists (--force replaces it)";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: what it is for is being written into. A
            // pipe is opened for writing only, so that it waits for its
            // reader as any writer's would (read and write would never wait,
            // and a full pipe would then block for ever).
            int fd = S_ISFIFO(st.st_mode) ? -1 : ::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 && (S_ISFIFO(st.st_mode) || errno == EACCES))
                fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                error = "cannot write " + target + ": " + system_error();
                return false;
            }
            if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                fd_ = fd;
                direct_ = true;
                return true;
            }
            ::close(fd);  // a regular file took its place meanwhile: replaced whole as any other
        }
    } else if (!replace && name_taken(target)) {
        error = target + " already exists (--force replaces it)";
        return false;
    }

    const std::string dir = folder_of(target);
#ifdef O_TMPFILE
    // Unnamed until it is whole. Naming it later goes through /proc (or
    // needs CAP_DAC_READ_SEARCH); without /proc it gets a name at once.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        if ((::access(descriptor_path(fd_).c_str(), F_OK) == 0 || ::geteuid() == 0) && remember_identity()) {
            unnamed_ = true;
            return true;
        }
        ::close(fd_);
        fd_ = -1;
    }
#endif
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string name = hidden_name(target);
        // O_EXCL: a name someone made first, link or not, is never opened.
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = name;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0 || !remember_identity()) {
        error = "cannot create a file in " + dir + ": " + system_error();
        return false;
    }
    return true;
}

std::FILE* PendingFile::open_stream(std::string& error) {
    const int fd = fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    const int access = fd < 0 ? 0 : ::fcntl(fd, F_GETFL) & O_ACCMODE;
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, access == O_WRONLY ? "wb" : "r+b");
    if (!stream) {
        error = "cannot write " + target_ + ": " + system_error();
        if (fd >= 0) ::close(fd);
    }
    return stream;
}

bool PendingFile::write(const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write " + target_ + ": " + system_error();
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives the unnamed file the name; false with errno (EEXIST when taken).
bool PendingFile::link_as(const std::string& name) {
    if (::linkat(AT_FDCWD, descriptor_path(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    if (errno != EEXIST && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
#endif
    return false;
}

bool PendingFile::commit(std::string& error) {
    auto failed = [&] {
        error = "cannot write " + target_ + ": " + system_error();
        return false;
    };
    auto swapped = [&] {
        error = "cannot write " + target_ + ": another file was put in place of " + temp_ + " while it was written";
        temp_.clear();  // not ours to remove
        return false;
    };
    if (direct_) {
        const bool synced = sync_descriptor(fd_);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (!synced || closed != 0) return failed();
        committed_ = true;
        return true;
    }
    // The data must be on the disk before the name points at it.
    if (!sync_descriptor(fd_)) return failed();
    // A device or pipe put in the target's place meanwhile is not replaced.
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = target_ + " is not a regular file: not replaced";
        return false;
    }
    if (unnamed_) {
        if (!link_as(target_)) {
            if (errno != EEXIST) return failed();
            if (!replace_) {
                error = target_ + " already exists (--force replaces it)";
                return false;
            }
            // The target exists: a name of its own first, then over it. The
            // lock of the file it replaces is taken before that name exists,
            // so that a run killed while it waits for the lock leaves nothing.
            const int saved = errno;
            const ReplaceLock lock(target_);
            errno = saved;
            bool named = false;
            for (int attempt = 0; attempt < 100 && !named; ++attempt) {
                temp_ = hidden_name(target_);
                named = link_as(temp_);
                if (!named && errno != EEXIST) break;
            }
            if (!named) {
                temp_.clear();
                return failed();
            }
            if (!is_named(temp_)) return swapped();
            if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed();
        }
    } else if (replace_) {
        if (!is_named(temp_)) return swapped();
        if (!rename_over(temp_, target_)) return failed();
    } else {
        // A second name that cannot replace anything, then the temporary one
        // goes: an existing target survives even a race with another writer.
        if (::link(temp_.c_str(), target_.c_str()) == 0) {
            ::unlink(temp_.c_str());
        } else if (errno == EEXIST || name_taken(target_)) {
            error = target_ + " already exists (--force replaces it)";
            return false;
        } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {  // a file system without hard links
            return failed();
        }
    }
    committed_ = true;
    if (!is_named(target_)) {
        ::close(fd_);
        fd_ = -1;
        error = "cannot write " + target_ + ": another file was put in its place while it was written";
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    // The new name itself lives in the folder: it too must reach the disk.
    sync_folder(target_);
    if (closed != 0) return failed();
    return true;
}

bool write_whole_file(const std::string& target, const std::vector<uint8_t>& bytes, bool replace,
                      std::string& error) {
    PendingFile file;
    return file.create(target, replace, error) && file.write(bytes.data(), bytes.size(), error) &&
           file.commit(error);
}

std::string make_folder(const std::string& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return "";
    if (name_taken(folder)) return folder + " is not a folder";
    if (!fs::create_directories(folder, ec) && !fs::is_directory(folder)) return "cannot create " + folder + ": " + ec.message();
    return "";
}

bool read_bounded_file(const std::string& path, size_t limit, std::string& contents, std::string& error) {
    // Opened without waiting, so that a pipe with no writer cannot hold the
    // program up before it is seen for what it is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + system_error();
        return false;
    }
    struct stat st {};
    const std::string bound = std::to_string(limit) + " bytes";
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = "cannot read " + path + ": " + system_error();
    } else if (S_ISDIR(st.st_mode)) {
        error = path + " is a folder, not a file";
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file (a device or a pipe); give a file of at most " + bound;
        ok = false;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        error = path + " is " + std::to_string(st.st_size) + " bytes, more than the " + bound + " it may hold";
        ok = false;
    }
    contents.clear();
    if (ok) {
        contents.resize(limit + 1);
        size_t got = 0;
        while (got < contents.size()) {
            const ssize_t n = ::read(fd, contents.data() + got, contents.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read " + path + ": " + system_error();
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (ok && got > limit) {
            error = path + " grew past the " + bound + " it may hold while it was read";
            ok = false;
        }
        contents.resize(ok ? got : 0);
    }
    ::close(fd);
    return ok;
}

bool name_taken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string input_named_by(const std::string& target, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (same_file(target, input)) return input;
    return "";
}

}  // namespace zl::tools
