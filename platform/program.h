/** @file
 * What the toolkit's example programs share on the command line and when
 * they write (C++ only): --help and --version, the exit statuses (0 done,
 * 1 failed, 2 wrong command line), a main that lets nothing thrown escape,
 * and output files that replace an existing file only once they are whole
 * (platform/save.h). A game built on the toolkit may start the same way:
 *
 *     const zl::sample::SampleCommandLine line = {"mygame", "mygame [--fast]", "Plays my game.\n"};
 *     int game_main(int argc, char** argv) { zl::sample::start_sample(argc, argv, line); ... }
 *     int main(int argc, char** argv) { return zl::sample::run_main("mygame", game_main, argc, argv); }
 *
 * --version prints ZL_VERSION, which the program's build defines. */
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/save.h"

#ifndef ZL_VERSION
/** The version --version prints: the program's build defines it. */
#define ZL_VERSION "unknown"
#endif

/** Helpers for the example programs' command line and output files. */
namespace zl::sample {

/** A program's exit statuses. */
enum ExitStatus {
    EXIT_DONE = 0,   ///< the run did what was asked
    EXIT_FAILED = 1, ///< a failure, said on standard error
    EXIT_USAGE = 2,  ///< a wrong command line
};

/** The line of every sample's --help text that gives the statuses above. */
#define ZL_SAMPLE_EXIT_STATUSES "Exit status: 0 done, 1 failed, 2 wrong command line.\n"

/** A sample's name, its command line, and the rest of its --help text. */
struct SampleCommandLine {
    const char* name;         ///< the program's name, as messages begin
    const char* usage;        ///< the command line, after "usage: "
    const char* description;  ///< the rest of --help, ending in a newline
};

/** Handles a lone --help or --version as the first argument: prints on
 * standard output and ends the program with status 0 (1 when standard
 * output cannot be written). Returns otherwise. */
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

/** Prints the usage and a hint on standard error and ends the program with
 * status 2. */
[[noreturn]] inline void usage_error(const char* name, const char* usage) {
    std::fprintf(stderr, "usage: %s\nTry '%s --help' for more.\n", usage, name);
    std::exit(EXIT_USAGE);
}

/** As usage_error(name, usage) for a SampleCommandLine. */
[[noreturn]] inline void usage_error(const SampleCommandLine& line) { usage_error(line.name, line.usage); }

/** Makes a write past a file-size limit fail with EFBIG and be reported,
 * instead of the signal ending the program with a part-written file. */
inline void report_file_size_limit_as_write_error() {
#ifdef SIGXFSZ  // systems without the signal report such writes as errors anyway
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

/** How every sample's main begins: --help and --version answered (the
 * program then ends), and a file-size limit made a write error. */
inline void start_sample(int argc, char** argv, const SampleCommandLine& line) {
    handle_help_and_version(argc, argv, line.name, line.usage, line.description);
    report_file_size_limit_as_write_error();
}

/** Runs a program's main so that nothing thrown leaves it: memory that runs
 * out ends the run as any other failure, with a message and status 1.
 * Returns what @p body returned, or EXIT_FAILED. */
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

/** Writes the file through `write(stream)`, a callable returning true when
 * it wrote everything, with save_file(): into a new file in the same folder,
 * synchronised, then renamed over @p path only when the writer succeeded, so
 * that a failed write leaves any earlier file of that name as it was (a
 * device or pipe of that name is written into). Returns true, or false with
 * the reason in @p error when given. */
template <typename Writer>
bool replace_file(const std::string& path, Writer write, std::string* error = nullptr) {
    const auto call = [](FILE* stream, void* context) -> int {
        return (*static_cast<Writer*>(context))(stream) ? 1 : 0;
    };
    const bool ok = save_file(path.c_str(), call, &write) == 1;
    if (!ok && error) *error = save_error();
    return ok;
}

}  // namespace zl::sample
