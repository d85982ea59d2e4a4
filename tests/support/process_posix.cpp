// Processes, locks and PATH on POSIX systems: fork and exec, a
// pseudo-terminal through forkpty.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "tests/support/test_support.h"

// Runs programs in forked children for the tests and collects their output and exit status, with
// helpers for file locks, the environment and PATH beside it. run_process reads two pipes while
// the child runs and returns when both have closed; StartedProcess sends the streams to files
// under streams_, so the caller can go on working, poll running() and collect all of it with
// wait(). Both build their argument and environment arrays before the fork and hand the child to
// exec_child, which never returns. In StartedProcess, ended_ records that the child has been
// reaped and status_ keeps what waitpid said.
extern char** environ;

namespace zl::test {

namespace {

// Reads what is there; false once the other end has closed.
bool drain(int fd, std::string& sink) {
    char buffer[65536];
    // One read per call, so a descriptor poll has just reported does not block; what exceeds the
    // buffer is taken on the next round.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) sink.append(buffer, static_cast<size_t>(n));
    return n > 0;
}

// The strings as the null-ended array exec takes; made before a fork, so
// that the child need not allocate.
std::vector<char*> exec_array(const std::vector<std::string>& strings) {
    std::vector<char*> array;
    // The array only borrows the characters: the strings must outlive it and stay unchanged until
    // exec.
    for (const auto& s : strings) array.push_back(const_cast<char*>(s.c_str()));
    array.push_back(nullptr);
    return array;
}

// In a forked child: the streams, folder and limits the options give, then
// args[0] (looked up on PATH) with the environment `envp`.
[[noreturn]] void exec_child(const std::vector<char*>& args, const std::vector<char*>& envp,
                             const ProcessOptions& options, int out_fd, int err_fd) {
    // dup2 leaves close-on-exec off on the copies, so these stay open across exec even where the
    // originals were opened with O_CLOEXEC.
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // _exit, not exit: the child holds copies of the parent's stdio buffers and exit handlers,
    // which must not run twice.
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(127);
    if (options.file_size_limit) {
        rlimit limit{*options.file_size_limit, *options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Writes past the limit fail with EFBIG instead, unless the signal
        // is to stay at its default.
        signal(SIGXFSZ, options.default_file_size_signal ? SIG_DFL : SIG_IGN);
    }
    // Returns only on failure. The PATH searched is that of the calling process, so a PATH in
    // `envp` reaches the program but does not change which one is found.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

}  // namespace

// Inherited entries are dropped when options.env or unset_env names them, then options.env is
// appended, so an overridden name appears once. A name in both ends up set: unset_env acts only on
// inherited entries.
std::vector<std::string> environment(const ProcessOptions& options) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Cut at the first '=', since values may hold more of them: "A=b=c" has the key "A".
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
    // The parent's copies of the write ends must go, or the reads below would never see end of
    // file and the loop would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessResult result;
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A pipe closed with nothing left in it reports POLLHUP alone; drain then reads 0
            // bytes and the descriptor is retired.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                if (!drain(fds[i].fd, i == 0 ? result.out : result.err)) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so the array keeps its shape and index 0
                    // stays standard output.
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

// With files no reader is needed while the program runs, so it cannot stall on a full pipe.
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
    // Once reaped, the process id may belong to another process and must not be signalled.
    if (ended_) return;
    // A test that stopped early must not leave the child behind, or hang on it.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
}

bool StartedProcess::running() {
    if (ended_) return false;
    // WNOHANG gives 0 while the child runs and its id once it has ended. That call reaps it, so
    // status_ must be kept for wait().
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

// Returns the descriptor that holds the lock, or -1; F_SETLK fails at once instead of waiting for
// another holder. Start and length stay 0, which covers the whole file however far it grows. The
// lock belongs to the process: closing any other descriptor of the same file there drops it too.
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

std::optional<std::string> run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const std::vector<char*> args = exec_array(argv), envp = exec_array(env);
    // Raw mode turns output processing off, so a "\n" the program writes arrives as it is and not
    // as "\r\n".
    termios raw{};
    cfmakeraw(&raw);
    winsize size{25, 80, 0, 0};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        // No PATH search here, so args[0] must be a path, and `env` is the whole environment:
        // nothing is inherited.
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
    // The status is only collected to reap the child. A program that could not start therefore
    // gives an empty string, and nullopt means that forkpty failed.
    waitpid(pid, &status, 0);
    return out;
}

bool posix_system() { return true; }

std::FILE* memory_stream(void* data, size_t size, const char* mode) { return fmemopen(data, size, mode); }

// The body runs in a child, so what it changes in memory is lost to the caller. Its result travels
// as an exit status, which keeps the low 8 bits: 256 comes back as 0. A failed fork or a death by
// signal gives -1.
int as_ordinary_user(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_env(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void unset_env(const std::string& name) { unsetenv(name.c_str()); }

bool have_command(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs(path);
    size_t start = 0;
    // `<=` lets a trailing colon through: for "/bin:" start becomes 5, the size, and the empty
    // last entry is skipped below.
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
