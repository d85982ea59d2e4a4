// Processes, locks and PATH on Windows: CreateProcessW with the standard
// streams in files, the command line quoted as the C runtime splits it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/os_file.h"
#include "tests/support/test_support.h"

namespace zl::test {

namespace {

// Runs programs through CreateProcessW with their streams in files under streams_, and gives the
// tests the same helpers as on other systems. The StartedProcess constructor turns the arguments
// into one quoted command line and the environment into one block, both in UTF-16, then starts the
// program; wait() blocks until it ends and reads the files back. run_process is just these two
// steps in a row. pid_ holds the process handle as an integer, with -1 standing for no process,
// and the destructor closes it.
std::wstring wide(const std::string& text) {
    // A length of 0 is an error to the conversion call, so empty text is answered here. The first
    // call below only measures, the second converts.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text, size_t size) {
    if (size == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    return out;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when it has a space, tab or quote (or is empty), backslashes doubled only
// before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    // Without a space, tab or quote the argument goes in bare, since backslashes are literal when
    // no quote follows: C:\dir stays C:\dir.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are held back until the next character shows whether they stand before a quote.
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3: two read back as the backslash, the
        // third escapes the quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows these, so they are doubled too; otherwise an argument such as "my
    // dir\" would escape it and run on into the next.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Handles made this way pass to a child started with inheritance on. The sharing flags let the
// files be read, or even deleted, while the program still has them open.
HANDLE inheritable_file(const std::wstring& name, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

ProcessResult result_of(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    ProcessResult result;
    // Windows codes are unsigned 32-bit values, so a crash shows as a negative number: 0xC0000005
    // becomes -1073741819.
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace

std::vector<std::string> environment(const ProcessOptions& options) {
    std::vector<std::string> env_strings;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of null-ended strings closed by an empty one, hence the step of length
    // plus one and the stop at a null.
    for (const wchar_t* e = block; e && *e; e += wcslen(e) + 1) {
        const std::string entry = narrow(e, wcslen(e));
        if (entry.empty() || entry[0] == '=') continue;  // the drives' current folders
        const std::string key = entry.substr(0, entry.find('='));
        bool drop = options.env.count(key) > 0;
        for (const auto& name : options.unset_env) drop = drop || name == key;
        if (!drop) env_strings.push_back(entry);
    }
    if (block) FreeEnvironmentStringsW(block);
    for (const auto& [key, value] : options.env) env_strings.push_back(key + "=" + value);
    return env_strings;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    StartedProcess process(argv, options);
    return process.wait();
}

StartedProcess::StartedProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::wstring line;
    for (const std::string& a : argv) append_argument(line, wide(a));
    std::wstring block;
    for (const std::string& e : environment(options)) {
        block += wide(e);
        block += L'\0';
    }
    // Each entry brought its own null; this extra one ends the block, as in A=1, null, B=2, null,
    // null.
    block += L'\0';
    const HANDLE out = inheritable_file(wide((streams_ / "out").string()), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable_file(wide((streams_ / "err").string()), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + (streams_ / "out").string());
    STARTUPINFOW start{};
    start.cb = sizeof start;
    // Without this flag the three handles below are ignored.
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::wstring folder = options.cwd ? wide(options.cwd->string()) : std::wstring();
    // Wine, loaded with many programs starting at once, now and then fails a
    // start with an internal error that the next try does not meet.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(50);
        // CreateProcessW may write into the command line, so it gets the string's own buffer. With
        // no application name, the program is taken from the first argument and searched for. The
        // Unicode flag is needed because the block is UTF-16.
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 block.data(), folder.empty() ? nullptr : folder.c_str(), &start, &info);
        // Only the internal error is worth another try; a missing program, for one, fails at once.
        // Five attempts sleep at most 4 * 50 = 200 ms in all.
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    // Taken before the CloseHandle calls, which may change the last error.
    const DWORD start_error = started ? 0 : GetLastError();
    // The child has its own inherited copies, so the parent's can go whether or not the start
    // succeeded.
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!started) {
        // As a shell reports a program it cannot start, saying why.
        ended_ = true;
        // wait() hands this out as the exit code, and the message written next as the program's
        // error output.
        status_ = 127;
        write_file(streams_ / "err",
                   "cannot start " + argv.at(0) + ": system error " + std::to_string(start_error) + "\n");
        return;
    }
    CloseHandle(info.hThread);
    // The open handle keeps the exit code available after the program has ended, until the
    // destructor closes it.
    pid_ = reinterpret_cast<intptr_t>(info.hProcess);
}

StartedProcess::~StartedProcess() {
    // Nothing was started, so there is no handle to wait for or close.
    if (pid_ == -1) return;
    const auto process = reinterpret_cast<HANDLE>(pid_);
    if (!ended_) {
        // A test that stopped early must not leave the child behind, or hang on it.
        TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
}

bool StartedProcess::running() {
    if (ended_) return false;
    // A timeout of 0 only asks. The handle stays valid afterwards, so wait() can still fetch the
    // exit code.
    ended_ = WaitForSingleObject(reinterpret_cast<HANDLE>(pid_), 0) == WAIT_OBJECT_0;
    return !ended_;
}

ProcessResult StartedProcess::wait() {
    ProcessResult result;
    if (pid_ == -1) {
        result.exit_code = status_;
    } else {
        // Returns at once for a process that has already ended, so calling wait() after running(),
        // or a second time, works.
        WaitForSingleObject(reinterpret_cast<HANDLE>(pid_), INFINITE);
        result = result_of(reinterpret_cast<HANDLE>(pid_));
    }
    ended_ = true;
    // Read only after the process has ended, when it can add nothing more to them.
    const Bytes out = read_file(streams_ / "out"), err = read_file(streams_ / "err");
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

int lock_for_writing(const std::filesystem::path& path) {
    const int fd = zl::os::os_open(path.string().c_str(), zl::os::OPEN_READ | zl::os::OPEN_WRITE);
    if (fd < 0) return -1;
    zl::os::os_lock_for_writing(fd);
    return fd;
}

bool release_lock(int fd) { return zl::os::os_close(fd); }

std::optional<std::string> run_on_terminal(const std::vector<std::string>&, const std::vector<std::string>&) {
    return std::nullopt;  // no pseudo-terminals: the console is another thing
}

bool posix_system() { return false; }

// Null on this system, so callers must check before using the stream.
std::FILE* memory_stream(void*, size_t, const char*) { return nullptr; }

// No change of user here: the body runs in this very process, so its side effects stay and its
// result comes back whole, not cut to an exit status.
int as_ordinary_user(const std::function<int()>& body) { return body(); }

void set_env(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value makes _putenv_s remove the variable.
void unset_env(const std::string& name) { _putenv_s(name.c_str(), ""); }

bool have_command(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(';', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The name is tried as given and with .exe, so "tool" finds tool.exe, while a script such
        // as tool.cmd is found only under its full name.
        for (const std::string& file : {name, name + ".exe"}) {
            std::error_code ec;
            // With the error code an unreadable or malformed PATH entry counts as not found
            // instead of throwing.
            if (!dir.empty() && std::filesystem::is_regular_file(std::filesystem::path(dir) / file, ec)) return true;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace zl::test
