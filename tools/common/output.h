// Output files that appear whole or not at all: written under a temporary
// name in the target's own folder, flushed to the disk, then renamed onto the
// target. A file that is only read is never opened for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zl::tools {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();  // removes the temporary file unless it was committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates an empty temporary file beside `target`; false with `error`.
    bool create(const std::string& target, std::string& error);
    // Where the contents go: written here directly or by a library call that
    // opens the path itself.
    const std::string& temp_path() const { return temp_; }
    bool write(const uint8_t* data, size_t size, std::string& error);
    // Flushes the temporary file to the disk and puts it in the target's
    // place. Without `replace` an existing target is left alone and the
    // commit fails. False with `error`; the temporary file is then removed.
    bool commit(bool replace, std::string& error);

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Writes the bytes as `target` through a PendingFile.
bool write_whole_file(const std::string& target, const std::vector<uint8_t>& bytes, bool replace,
                      std::string& error);

// Whether anything (a file, a folder, a dangling link) has that name.
bool name_taken(const std::string& path);

// Whether the two names lead to the same file (both must exist).
bool same_file(const std::string& a, const std::string& b);

// The text of errno.
std::string system_error();

}  // namespace zl::tools
