#include "tools/common/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zl::tools {

namespace fs = std::filesystem;

std::string system_error() { return std::strerror(errno); }

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool PendingFile::create(const std::string& target, std::string& error) {
    target_ = target;
    const fs::path t(target);
    const fs::path dir = t.parent_path();
    // Hidden and marked, so that a crash's leftover is easy to recognise.
    std::string pattern = (dir / ("." + t.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        error = "cannot create a file in " + (dir.empty() ? std::string(".") : dir.string()) + ": " + system_error();
        return false;
    }
    temp_ = name.data();
    // mkstemp makes the file private; give it the mode of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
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

bool PendingFile::commit(bool replace, std::string& error) {
    // The data must be on the disk before the name points at it.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        error = "cannot write " + target_ + ": " + system_error();
        return false;
    }
    fd_ = -1;
    if (replace) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            error = "cannot write " + target_ + ": " + system_error();
            return false;
        }
    } else {
        // A second name that cannot replace anything, then the temporary one
        // goes: an existing target survives even a race with another writer.
        if (::link(temp_.c_str(), target_.c_str()) == 0) {
            ::unlink(temp_.c_str());
        } else if (errno == EEXIST) {
            error = target_ + " already exists (--force replaces it)";
            return false;
        } else if (name_taken(target_)) {
            error = target_ + " already exists (--force replaces it)";
            return false;
        } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {  // a file system without hard links
            error = "cannot write " + target_ + ": " + system_error();
            return false;
        }
    }
    committed_ = true;
    // The new name itself lives in the folder: it too must reach the disk.
    const fs::path dir = fs::path(target_).parent_path();
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

bool write_whole_file(const std::string& target, const std::vector<uint8_t>& bytes, bool replace,
                      std::string& error) {
    PendingFile file;
    return file.create(target, error) && file.write(bytes.data(), bytes.size(), error) &&
           file.commit(replace, error);
}

bool name_taken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

}  // namespace zl::tools
