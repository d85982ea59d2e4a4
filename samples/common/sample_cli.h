// What the example programs share on the command line and when they write:
// --help and --version, the exit statuses (0 done, 1 failed, 2 wrong command
// line), and output files that replace an existing file only once they are
// whole.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ZL_VERSION
#define ZL_VERSION "unknown"
#endif

namespace zl::sample {

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

// The line of every sample's --help text that gives the statuses above.
#define ZL_SAMPLE_EXIT_STATUSES "Exit status: 0 done, 1 failed, 2 wrong command line.\n"

// A sample's name, its command line, and the rest of its --help text.
struct SampleCommandLine {
    const char* name;
    const char* usage;
    const char* description;
};

// Handles a lone --help or --version as the first argument: prints on
// standard output and ends the program with status 0.
inline void handle_help_and_version(int argc, char** argv, const char* name, const char* usage,
                                    const char* description) {
    if (argc < 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: %s\n\n%s", usage, description);
        std::exit(std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (zorlam media toolkit) %s\n", name, ZL_VERSION);
        std::exit(std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED);
    }
}

[[noreturn]] inline void usage_error(const char* name, const char* usage) {
    std::fprintf(stderr, "usage: %s\nTry '%s --help' for more.\n", usage, name);
    std::exit(EXIT_USAGE);
}

[[noreturn]] inline void usage_error(const SampleCommandLine& line) { usage_error(line.name, line.usage); }

// A write past a file-size limit then fails with EFBIG and is reported,
// instead of the signal ending the program with a part-written file.
inline void report_file_size_limit_as_write_error() { std::signal(SIGXFSZ, SIG_IGN); }

// How every sample's main begins: --help and --version answered (the
// program then ends), and a file-size limit made a write error.
inline void start_sample(int argc, char** argv, const SampleCommandLine& line) {
    handle_help_and_version(argc, argv, line.name, line.usage, line.description);
    report_file_size_limit_as_write_error();
}

// Writes the file through write(temporary path) under a temporary name in the
// same folder and renames it over `path` only when the writer succeeded, so
// that a failed write leaves any earlier file of that name as it was.
template <typename Writer>
bool replace_file(const std::string& path, Writer write) {
    std::string temporary = path + ".partXXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    const bool opened = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    if (opened && write(temporary.c_str()) && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace zl::sample
