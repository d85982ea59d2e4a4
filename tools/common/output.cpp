#include "tools/common/output.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/os_file.h"

namespace zl::tools {

namespace fs = std::filesystem;
using namespace zl::os;

namespace {

std::string folder_of(const std::string& target) {
    const fs::path dir = fs::path(target).parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

// A hidden name beside the target that nothing has yet, for a file that
// needs one: ".NAME.part-XXXXXX".
constexpr char hidden_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t hidden_suffix = 6;

std::string hidden_prefix(const std::string& target) { return "." + fs::path(target).filename().string() + ".part-"; }

std::string hidden_name(const std::string& target) {
    static std::mt19937 pick{std::random_device{}()};
    std::string suffix(hidden_suffix, 'x');
    for (char& c : suffix) c = hidden_letters[pick() % (sizeof hidden_letters - 1)];
    return (fs::path(target).parent_path() / (hidden_prefix(target) + suffix)).string();
}

// A writer killed in the instant between giving its file a hidden name and
// renaming it over the target (or, where files cannot be unnamed, at any
// time) leaves that name behind. Every writer marks its own new file
// (os_claim_new_file) while it has such a name, so one nobody holds is
// abandoned: the next writer of the target removes it.
void remove_abandoned(const std::string& target) {
    const std::string prefix = hidden_prefix(target);
    std::error_code ec;
    fs::directory_iterator it(folder_of(target), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + hidden_suffix || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.find_first_not_of(hidden_letters, prefix.size()) != std::string::npos) continue;
        os_remove_if_unheld(it->path().string().c_str());
    }
}

// The lock of a file to be replaced (os_lock_replaced), let go when it goes
// unless os_replace took it over.
struct HeldLock {
    int fd = -1;
    ~HeldLock() {
        if (fd >= 0) os_close(fd);
    }
    int release() {
        const int taken = fd;
        fd = -1;
        return taken;
    }
};

// Pushes the names in the folder to the disk, the new one among them.
void sync_folder(const std::string& target) { os_sync_folder(folder_of(target).c_str()); }

}  // namespace

std::string system_error() { return os_error_text(); }

PendingFile::~PendingFile() {
    if (fd_ >= 0) os_close(fd_);
    if (!temp_.empty() && !committed_) os_remove(temp_.c_str());
}

bool PendingFile::remember_identity() {
    FileId held;
    if (!os_identity(fd_, held)) return false;
    device_ = held.device;
    inode_ = held.index;
    return true;
}

// Whether the name (not followed) is the new file: a name in a folder
// others may write in can be swapped for another file or a link.
bool PendingFile::is_named(const std::string& name) const {
    FileId named;
    return os_path_identity(name.c_str(), false, named) && named == FileId{device_, inode_};
}

bool PendingFile::create(const std::string& target, bool replace, std::string& error) {
    target_ = target;
    replace_ = replace;
    const FileKind kind = os_kind(target.c_str(), true);
    if (kind != KIND_MISSING) {
        if (kind == KIND_FOLDER) {
            error = target + " is a folder";
            return false;
        }
        if (!replace) {
            error = target + " already exists (--force replaces it)";
            return false;
        }
        if (kind != KIND_REGULAR) {
            // A device or a pipe: what it is for is being written into. A
            // pipe is opened for writing only, so that it waits for its
            // reader as any writer's would (read and write would never wait,
            // and a full pipe would then block for ever).
            int fd = kind == KIND_PIPE ? -1 : os_open(target.c_str(), OPEN_READ | OPEN_WRITE);
            write_only_ = fd < 0;
            if (fd < 0 && (kind == KIND_PIPE || errno == EACCES)) fd = os_open(target.c_str(), OPEN_WRITE);
            if (fd < 0) {
                error = "cannot write " + target + ": " + system_error();
                return false;
            }
            const FileKind opened = os_kind(fd);
            if (opened != KIND_REGULAR && opened != KIND_FOLDER && opened != KIND_MISSING) {
                fd_ = fd;
                direct_ = true;
                return true;
            }
            os_close(fd);  // a regular file took its place meanwhile: replaced whole as any other
            write_only_ = false;
        }
    } else if (!replace && name_taken(target)) {
        error = target + " already exists (--force replaces it)";
        return false;
    }

    const std::string dir = folder_of(target);
    remove_abandoned(target);
    // Unnamed until it is whole where the system has such files; elsewhere
    // it gets a name at once. It is marked as this writer's from the start
    // (see remove_abandoned).
    fd_ = os_create_unnamed(dir.c_str());
    if (fd_ >= 0) {
        if (remember_identity()) {
            os_claim_new_file(fd_);
            unnamed_ = true;
            return true;
        }
        os_close(fd_);
        fd_ = -1;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string name = hidden_name(target);
        // O_EXCL: a name someone made first, link or not, is never opened.
        fd_ = os_open(name.c_str(), OPEN_READ | OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE | OPEN_NO_FOLLOW);
        if (fd_ >= 0) {
            temp_ = name;
            if (!remember_identity()) break;
            os_claim_new_file(fd_);
            // Another writer's clean-up may have taken the name in the
            // instant before the mark: then it is made again.
            if (!is_named(name)) {
                os_close(fd_);
                fd_ = -1;
                temp_.clear();
            }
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
    const int fd = fd_ < 0 ? -1 : os_dup(fd_);
    std::FILE* stream = fd < 0 ? nullptr : os_fdopen(fd, write_only_ ? "wb" : "r+b");
    if (!stream) {
        error = "cannot write " + target_ + ": " + system_error();
        if (fd >= 0) os_close(fd);
    }
    return stream;
}

bool PendingFile::write(const uint8_t* data, size_t size, std::string& error) {
    if (os_write_all(fd_, data, size)) return true;
    error = "cannot write " + target_ + ": " + system_error();
    return false;
}

// Gives the unnamed file the name; false with errno (EEXIST when taken).
bool PendingFile::link_as(const std::string& name) { return os_link_unnamed(fd_, name.c_str()); }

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
        const bool synced = os_sync(fd_);
        const bool closed = os_close(fd_);
        fd_ = -1;
        if (!synced || !closed) return failed();
        committed_ = true;
        return true;
    }
    // The data must be on the disk before the name points at it.
    if (!os_sync(fd_)) return failed();
    // A device or pipe put in the target's place meanwhile is not replaced.
    const FileKind now = os_kind(target_.c_str(), false);
    if (now != KIND_MISSING && now != KIND_REGULAR && now != KIND_LINK) {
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
            HeldLock held{os_lock_replaced(target_.c_str())};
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
            if (!os_replace(fd_, temp_.c_str(), target_.c_str(), held.release())) return failed();
        }
    } else if (replace_) {
        if (!is_named(temp_)) return swapped();
        if (!os_replace(fd_, temp_.c_str(), target_.c_str())) return failed();
    } else {
        // A second name that cannot replace anything, then the temporary one
        // goes: an existing target survives even a race with another writer.
        if (os_link(temp_.c_str(), target_.c_str())) {
            os_remove(temp_.c_str());
        } else if (errno == EEXIST || name_taken(target_)) {
            error = target_ + " already exists (--force replaces it)";
            return false;
        } else if (!os_replace(fd_, temp_.c_str(), target_.c_str())) {  // a file system without hard links
            return failed();
        }
    }
    committed_ = true;
    if (!is_named(target_)) {
        os_close(fd_);
        fd_ = -1;
        error = "cannot write " + target_ + ": another file was put in its place while it was written";
        return false;
    }
    const bool closed = os_close(fd_);
    fd_ = -1;
    // The new name itself lives in the folder: it too must reach the disk.
    sync_folder(target_);
    if (!closed) return failed();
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
    const int fd = os_open(path.c_str(), OPEN_READ | OPEN_NO_WAIT);
    if (fd < 0) {
        error = "cannot read " + path + ": " + system_error();
        return false;
    }
    const std::string bound = std::to_string(limit) + " bytes";
    const FileKind kind = os_kind(fd);
    const int64_t size = kind == KIND_REGULAR ? os_size(fd) : 0;
    bool ok = kind != KIND_MISSING && size >= 0;
    if (!ok) {
        error = "cannot read " + path + ": " + system_error();
    } else if (kind == KIND_FOLDER) {
        error = path + " is a folder, not a file";
        ok = false;
    } else if (kind != KIND_REGULAR) {
        error = path + " is not a regular file (a device or a pipe); give a file of at most " + bound;
        ok = false;
    } else if (static_cast<uint64_t>(size) > limit) {
        error = path + " is " + std::to_string(size) + " bytes, more than the " + bound + " it may hold";
        ok = false;
    }
    contents.clear();
    if (ok) {
        contents.resize(limit + 1);
        size_t got = 0;
        while (got < contents.size()) {
            const long n = os_read(fd, contents.data() + got, contents.size() - got);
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
    os_close(fd);
    return ok;
}

bool name_taken(const std::string& path) { return os_kind(path.c_str(), false) != KIND_MISSING; }

bool same_file(const std::string& a, const std::string& b) {
    FileId ia, ib;
    return os_path_identity(a.c_str(), true, ia) && os_path_identity(b.c_str(), true, ib) && ia == ib;
}

std::string input_named_by(const std::string& target, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (same_file(target, input)) return input;
    return "";
}

}  // namespace zl::tools
