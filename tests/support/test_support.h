// Helpers for tests that run the programs as processes on real files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::test {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);

// A fresh directory under the build tree, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exit_code = -1;    // -1 when killed by a signal
    int signal = 0;
    std::string out;       // standard output, byte for byte
    std::string err;
};

struct ProcessOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::vector<std::string> unset_env;
    std::optional<std::filesystem::path> cwd;
    std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes
};

// Runs argv[0] (a path, or a name looked up on PATH) and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A built program of this project, e.g. program("audpack").
std::filesystem::path program(const std::string& name);
// Whether a command is on PATH (for tests that need sox, netpbm, ...).
bool have_command(const std::string& name);

}  // namespace zl::test
