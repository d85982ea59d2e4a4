// What the example programs share on the command line and when they write:
// --help and --version, the exit statuses (0 done, 1 failed, 2 wrong command
// line), and output files that replace an existing file only once they are
// whole.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// --help and --version, the statuses, run_main and replace_file: the part
// that programs outside the toolkit use too, installed with the library.
#include "platform/program.h"
#include "tools/common/output.h"

namespace zl::sample {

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
