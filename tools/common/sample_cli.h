// What the example programs share on the command line and when they write:
// --help and --version, the exit statuses (0 done, 1 failed, 2 wrong command
// line), and output files that replace an existing file only once they are
// whole.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/os_file.h"
#include "tools/common/output.h"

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
inline void report_file_size_limit_as_write_error() { zl::os::os_report_size_limit_as_error(); }

// How every sample's main begins: --help and --version answered (the
// program then ends), and a file-size limit made a write error.
inline void start_sample(int argc, char** argv, const SampleCommandLine& line) {
    handle_help_and_version(argc, argv, line.name, line.usage, line.description);
    report_file_size_limit_as_write_error();
}

// Runs a program's main so that nothing thrown leaves it: memory that runs
// out ends the run as any other failure, with a message and status 1.
inline int run_main(const char* name, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    return EXIT_FAILED;
}

// Writes the file through write(stream) with the toolkit's one writer: into
// a new file in the same folder, synchronised, then renamed over `path` only
// when the writer succeeded, so that a failed write leaves any earlier file
// of that name as it was (a device or pipe of that name is written into).
// False with `error`, when given.
template <typename Writer>
bool replace_file(const std::string& path, Writer write, std::string* error = nullptr) {
    std::string why;
    zl::tools::PendingFile file;
    bool ok = file.create(path, true, why);
    if (ok) {
        std::FILE* stream = file.open_stream(why);
        ok = stream != nullptr;
        if (ok && !write(stream)) {
            ok = false;
            why = "cannot write " + path;
        }
        if (stream && std::fclose(stream) != 0 && ok) {
            ok = false;
            why = "cannot write " + path + ": " + zl::tools::system_error();
        }
        ok = ok && file.commit(why);
    }
    if (!ok && error) *error = why;
    return ok;
}

// Ends the program with status 1 when `output` is one of the run's
// `inputs` (the same file through any name or link): nothing is written.
inline void refuse_own_input(const char* name, const std::string& output, const std::vector<std::string>& inputs) {
    const std::string input = zl::tools::input_named_by(output, inputs);
    if (input.empty()) return;
    std::fprintf(stderr, "%s: %s is also the input %s; write the output under another name\n", name,
                 output.c_str(), input.c_str());
    std::exit(EXIT_FAILED);
}

}  // namespace zl::sample
