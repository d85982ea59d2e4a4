#include <sys/vfs.h>

#include <algorithm>
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

extern char** environ;

namespace zl::test {

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    std::random_device rd;
    const auto base = std::filesystem::path(ZL_BINARY_DIR) / "test-tmp";
    std::filesystem::create_directories(base);
    path_ = base / ("t" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" +
                    std::to_string(rd() % 100000));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// Reads what is there; false once the other end has closed.
bool drain(int fd, std::string& sink) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) sink.append(buffer, static_cast<size_t>(n));
    return n > 0;
}

// The strings as the null-ended array exec takes; made before a fork, so
// that the child need not allocate.
std::vector<char*> exec_array(const std::vector<std::string>& strings) {
    std::vector<char*> array;
    for (const auto& s : strings) array.push_back(const_cast<char*>(s.c_str()));
    array.push_back(nullptr);
    return array;
}

// In a forked child: the streams, folder and limits the options give, then
// args[0] (looked up on PATH) with the environment `envp`.
[[noreturn]] void exec_child(const std::vector<char*>& args, const std::vector<char*>& envp,
                             const ProcessOptions& options, int out_fd, int err_fd) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(127);
    if (options.file_size_limit) {
        rlimit limit{*options.file_size_limit, *options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Writes past the limit fail with EFBIG instead, unless the signal
        // is to stay at its default.
        signal(SIGXFSZ, options.default_file_size_signal ? SIG_DFL : SIG_IGN);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

}  // namespace

std::vector<std::string> environment(const ProcessOptions& options) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        bool drop = options.env.count(key) > 0;
        for (const auto& name : options.unset_env) drop = drop || name == key;
        if (!drop) env_strings.push_back(entry);
    }
    for (const auto& [key, value] : options.env) env_strings.push_back(key + "=" + value);
    return env_strings;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

    const std::vector<std::string> env_strings = environment(options);
    const std::vector<char*> args = exec_array(argv), envp = exec_array(env_strings);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_child(args, envp, options, out_pipe[1], err_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                if (!drain(fds[i].fd, i == 0 ? result.out : result.err)) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

StartedProcess::StartedProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    const std::vector<std::string> env_strings = environment(options);
    const std::vector<char*> args = exec_array(argv), envp = exec_array(env_strings);
    const std::string out = (streams_ / "out").string(), err = (streams_ / "err").string();
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot create " + out);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) exec_child(args, envp, options, out_fd, err_fd);
    close(out_fd);
    close(err_fd);
}

StartedProcess::~StartedProcess() {
    if (ended_) return;
    // A test that stopped early must not leave the child behind, or hang on it.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
}

bool StartedProcess::running() {
    if (ended_) return false;
    ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return !ended_;
}

ProcessResult StartedProcess::wait() {
    if (!ended_) waitpid(pid_, &status_, 0);
    ended_ = true;
    ProcessResult result;
    if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    const Bytes out = read_file(streams_ / "out"), err = read_file(streams_ / "err");
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

int lock_for_writing(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool release_lock(int fd) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    const bool unlocked = fcntl(fd, F_SETLK, &lock) == 0;
    close(fd);
    return unlocked;
}

std::vector<ProcessResult> run_together(const std::vector<std::vector<std::string>>& argvs,
                                        const ProcessOptions& options) {
    // All are started before the first is waited for.
    std::vector<std::unique_ptr<StartedProcess>> started;
    for (const auto& argv : argvs) started.push_back(std::make_unique<StartedProcess>(argv, options));
    std::vector<ProcessResult> results;
    for (auto& p : started) results.push_back(p->wait());
    return results;
}

std::optional<std::string> run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const std::vector<char*> args = exec_array(argv), envp = exec_array(env);
    termios raw{};
    cfmakeraw(&raw);
    winsize size{25, 80, 0, 0};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed the terminal
        out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TracedReads traced_reads(const std::filesystem::path& log, const std::filesystem::path& file) {
    TracedReads reads;
    std::ifstream in(log);
    std::string line, fd;
    while (std::getline(in, line)) {
        if (line.find(file.string()) != std::string::npos) {
            ++reads.opens;
            fd = line.substr(line.rfind('=') + 2);
        } else if (!fd.empty() && line.rfind("read(" + fd + ",", 0) == 0) {
            reads.bytes += std::stoull(line.substr(line.rfind('=') + 2));
        } else if (!fd.empty() &&
                   (line.rfind("lseek(" + fd + ",", 0) == 0 || line.rfind("pread64(" + fd + ",", 0) == 0)) {
            reads.seeks.push_back(line);
        } else if (!fd.empty() && line.rfind("close(" + fd + ")", 0) == 0) {
            fd.clear();
        }
    }
    return reads;
}

std::string traced_write_events(const std::filesystem::path& log, const std::filesystem::path& file,
                                const std::vector<std::string>& header_writes,
                                const std::vector<std::string>& uncounting_writes) {
    std::ifstream in(log);
    std::string line, fd, events;
    while (std::getline(in, line)) {
        if (line.find(file.string()) != std::string::npos && line.find("open") != std::string::npos) {
            fd = line.substr(line.rfind("= ") + 2);
            continue;
        }
        if (fd.empty()) continue;
        // What follows "write(FD, " or "pwrite64(FD, ", or nothing.
        std::string written;
        for (const std::string call : {"write(", "pwrite64("}) {
            const std::string start = call + fd + ", ";
            if (const size_t at = line.find(start); at != std::string::npos) written = line.substr(at + start.size());
        }
        const auto begins_with_one_of = [&](const std::vector<std::string>& starts) {
            return !written.empty() && std::any_of(starts.begin(), starts.end(), [&](const std::string& h) {
                return written.rfind(h, 0) == 0;
            });
        };
        if (line.find("fsync(" + fd + ")") != std::string::npos ||
            line.find("fdatasync(" + fd + ")") != std::string::npos)
            events += 'S';
        else if (begins_with_one_of(header_writes))
            events += 'H';
        else if (begins_with_one_of(uncounting_writes))
            events += 'E';
        else if (!written.empty())
            events += 'W';
        else if (line.find("close(" + fd + ")") != std::string::npos)
            fd.clear();
    }
    return events;
}

bool writes_then_sync_header_sync(const std::string& events) {
    return events.size() > 3 && events.find_first_not_of('W') == events.size() - 3 &&
           events.compare(events.size() - 3, 3, "SHS") == 0;
}

bool held_in_memory(const std::filesystem::path& folder) {
    struct statfs fs {};
    return statfs(folder.c_str(), &fs) == 0 && fs.f_type == 0x01021994;  // tmpfs
}

bool uncount_sync_then_writes_sync_header_sync(const std::string& events) {
    return events.rfind("ES", 0) == 0 && writes_then_sync_header_sync(events.substr(2));
}

std::filesystem::path program(const std::string& name) {
    for (const auto& dir : {"", "imgpack", "audpack", "tools", "samples"}) {
        const auto candidate = std::filesystem::path(ZL_BINARY_DIR) / dir / name;
        if (std::filesystem::is_regular_file(candidate)) return candidate;
    }
    throw std::runtime_error("built program not found: " + name);
}

bool peers_required() {
    const char* v = std::getenv("ZL_REQUIRE_PEERS");
    return v && std::string(v) == "1";
}

bool have_command(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace zl::test
