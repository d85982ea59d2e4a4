// Helpers for tests that run the programs as processes on real files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::test {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);
// A VOC file as sound programs write one: the standard header, `samples` as
// one 8-bit sound block at `time_constant`, then the terminator block.
Bytes voc_file(const Bytes& samples, uint8_t time_constant = 165);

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
    std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes (POSIX only)
    // Under file_size_limit the child ignores SIGXFSZ, so that a write past
    // the limit fails with EFBIG. With this set it is left at its default, as
    // a normal shell leaves it: a program must then ignore it itself.
    bool default_file_size_signal = false;
};

// The environment run_process gives a child: this one with options.env
// added and options.unset_env taken out, as "NAME=value" entries.
std::vector<std::string> environment(const ProcessOptions& options);

// Runs argv[0] (a path, or a name looked up on PATH) and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A process started and not yet waited for: for tests that look at the
// world while it runs. Its standard output and error go to files; stdin is
// /dev/null.
class StartedProcess {
public:
    explicit StartedProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~StartedProcess();  // kills it unless it was waited for
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    // Whether it has not ended yet; does not wait.
    bool running();
    // Waits for its end.
    ProcessResult wait();

private:
    TempDir streams_;
    intptr_t pid_ = -1;  // the process id, or on Windows the process's handle
    bool ended_ = false;
    int status_ = 0;
};

// Takes a write lock on `path` as another writer holds it (the writers' own
// lock, platform/os_file.h); the descriptor that holds it, or -1.
int lock_for_writing(const std::filesystem::path& path);
// Lets that lock go and closes the descriptor; false if the unlock failed.
bool release_lock(int fd);

// Starts every command line at once and waits for them all; the results
// in the same order.
std::vector<ProcessResult> run_together(const std::vector<std::vector<std::string>>& argvs,
                                        const ProcessOptions& options = {});

// Runs argv[0] (a path) on a pseudo-terminal with output processing off, so
// the bytes arrive exactly as written, with exactly the environment `env`.
// Its output, or null when this machine has no pseudo-terminals (Windows).
std::optional<std::string> run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// ---- strace logs (strace -o LOG -e trace=...) ----

// How a program read `file`: the times it was opened, the bytes read from
// it, and any seek or positioned read on it (lseek, pread64) as its line.
struct TracedReads {
    int opens = 0;
    uint64_t bytes = 0;
    std::vector<std::string> seeks;
};
TracedReads traced_reads(const std::filesystem::path& log, const std::filesystem::path& file);

// The writes to `file` as events, in order: H a write that begins with one
// of `header_writes` (the text strace shows after "write(FD, " or
// "pwrite64(FD, "), E one that begins with one of `uncounting_writes`, W any
// other write, S an fsync or fdatasync.
std::string traced_write_events(const std::filesystem::path& log, const std::filesystem::path& file,
                                const std::vector<std::string>& header_writes,
                                const std::vector<std::string>& uncounting_writes = {});

// Events as above: the item in one or more writes, its sync, then the
// header and its sync.
bool writes_then_sync_header_sync(const std::string& events);

// Whether the folder is on a file system held in memory (tmpfs), which a
// crash empties: a writer needs no order of writes there.
bool held_in_memory(const std::filesystem::path& folder);

// The events of a create over a file that had bytes: the write that sets
// the old count to 0 and its sync before any other write, then as above.
bool uncount_sync_then_writes_sync_header_sync(const std::string& events);

// Whether this is a POSIX system, with what some cases need of one: /bin/sh,
// /dev/full, file-size limits (RLIMIT_FSIZE) and symbolic links that any
// user may make. Windows has none of them.
bool posix_system();

// A stream on `size` bytes of memory at `data` (fmemopen, with its modes),
// or null where the C library has none (Windows).
std::FILE* memory_stream(void* data, size_t size, const char* mode);

// Runs `body` as an ordinary user and gives its result, or -1 when it could
// not run: on POSIX in a child process that gives up root first if it is
// root (2 when it cannot); on Windows here, where a read-only file is
// read-only to everyone.
int as_ordinary_user(const std::function<int()>& body);

// Sets or removes a variable of this process's environment (and so of the
// libraries it calls, SDL's among them).
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// A built program of this project, e.g. program("audpack").
std::filesystem::path program(const std::string& name);
// Whether a command is on PATH (for tests that need sox, netpbm, ...).
bool have_command(const std::string& name);
// Whether ZL_REQUIRE_PEERS is 1 (tools/test.sh sets it: the test group of
// tools/packages.sh installs every peer tool the tests use).
bool peers_required();

}  // namespace zl::test

// A peer tool the test needs (netpbm, ImageMagick, sox, strace, Xvfb ...) is
// missing: the test is skipped, or fails when peers are required, so that a
// skip cannot hide a check CI is meant to make. In a test body or SetUp.
#define ZL_PEER_MISSING(message)                                                     \
    do {                                                                              \
        if (zl::test::peers_required()) {                                             \
            FAIL() << message << " (ZL_REQUIRE_PEERS=1: every peer tool is required)"; \
        } else {                                                                      \
            GTEST_SKIP() << message;                                                  \
        }                                                                             \
    } while (0)

// A case (or the rest of one) that needs what posix_system() names: skipped
// elsewhere, saying what it needs.
#define ZL_POSIX_ONLY(what)                                             \
    do {                                                                \
        if (!zl::test::posix_system()) GTEST_SKIP() << what << ": POSIX only"; \
    } while (0)
