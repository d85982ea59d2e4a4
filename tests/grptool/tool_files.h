// Helpers for the tests of grptool and sndtool: running a tool, and
// snapshots of a folder that show a run left every file as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zl::test {

// Every file under `dir` (names relative to it) with its bytes.
using Snapshot = std::map<std::string, Bytes>;

inline Snapshot snapshot(const std::filesystem::path& dir) {
    Snapshot s;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(e.path(), dir).string();
        s[name] = e.is_regular_file() ? read_file(e.path()) : Bytes{};
    }
    return s;
}

inline ProcessResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                              const ProcessOptions& options = {}) {
    std::vector<std::string> argv = {program(tool).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace zl::test
