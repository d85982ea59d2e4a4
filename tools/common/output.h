/// @file
/// Output files that appear whole or not at all, the one way every program
/// of the toolkit writes a file: the contents go into a new file in the
/// target's own folder, through the descriptor that made it (no second open
/// by name that a link put in its place could divert), which is synchronised
/// to the disk, then given the target's name, and the folder synchronised
/// too. Where the file system has unnamed files (O_TMPFILE) the new file has
/// no name until it is whole, so a killed run leaves nothing; elsewhere it is
/// a hidden ".NAME.part-XXXXXX" beside the target. An existing target that
/// is not a regular file (a device, a pipe) is written into directly, never
/// replaced. A file that is only read is never opened for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zl::tools {

/// A file being written that takes its target's name only when commit() succeeds.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();  ///< removes the new file unless it was committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    /// Makes the file that is to become `target`. Without `replace` an
    /// existing target is refused here and again, without a race, at commit.
    /// False with `error`.
    bool create(const std::string& target, bool replace, std::string& error);
    /// A stream of its own on the file, for writers that take one: a second
    /// descriptor of the same open file, at its start. The caller closes it
    /// before commit. Null with `error`.
    std::FILE* open_stream(std::string& error);
    /// Writes size bytes at the file's end; false with `error`.
    bool write(const uint8_t* data, size_t size, std::string& error);
    /// Synchronises the file, puts it in the target's place and synchronises
    /// the folder. False with `error`; the new file is then removed.
    bool commit(std::string& error);
    /// Whether the target is a device or pipe written into directly.
    bool direct() const { return direct_; }

private:
    bool link_as(const std::string& name);
    bool remember_identity();
    bool is_named(const std::string& name) const;
    std::string target_, temp_;  ///< temp_: the hidden name, when the file has one
    int fd_ = -1;
    /// The new file's identity, taken while it is open under its first name:
    /// some file systems (emscripten's) cannot fstat a file once renamed.
    uint64_t device_ = 0, inode_ = 0;
    bool replace_ = false;
    bool unnamed_ = false;     ///< a file with no name yet (os_create_unnamed)
    bool write_only_ = false;  ///< a device or pipe opened for writing only
    bool direct_ = false;
    bool committed_ = false;
};

/// Writes the bytes as `target` through a PendingFile.
bool write_whole_file(const std::string& target, const std::vector<uint8_t>& bytes, bool replace,
                      std::string& error);

/// Whether anything (a file, a folder, a dangling link) has that name.
bool name_taken(const std::string& path);

/// Whether the two names lead to one file (device and inode, through links;
/// both must exist).
bool same_file(const std::string& a, const std::string& b);

/// The first of `inputs` that `target` is (as same_file), or empty: an output
/// may never be written over one of the run's own inputs.
std::string input_named_by(const std::string& target, const std::vector<std::string>& inputs);

/// Makes `folder` and its parents when missing, as every program that writes
/// into a folder does. Why it cannot be (something else has its name, or the
/// system refuses); empty when it is a folder now.
std::string make_folder(const std::string& folder);

/// Reads a file that a program takes in whole (a script): a regular file of
/// at most `limit` bytes. A folder, a device or a pipe, and a file past the
/// limit (also one that grows past it while read), are refused without
/// reading more than the limit; false with `error` saying which.
bool read_bounded_file(const std::string& path, size_t limit, std::string& contents, std::string& error);

/// The text of errno.
std::string system_error();

}  // namespace zl::tools
