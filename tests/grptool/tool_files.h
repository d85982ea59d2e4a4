// Helpers for the tests of grptool and sndtool: running a tool, snapshots of
// a folder that show a run left every file as it was, and the checks both
// tools' commands share, each run over a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/pcx/netpbm.h"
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

inline Bytes head_of(const Bytes& file, size_t n) { return Bytes(file.begin(), file.begin() + static_cast<long>(n)); }

// A file of `inputs` made by the older converter (imgpack, audpack): created
// with the first, the others appended.
inline std::filesystem::path pack_with(const std::string& packer, const std::vector<std::filesystem::path>& inputs,
                                       const std::filesystem::path& target) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        const ProcessResult r = run_tool(packer, {i == 0 ? "C" : "A", target.string(), inputs[i].string()});
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    return target;
}

struct UsageCase {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // parts the streams must hold
};

// Each command line, run in `dir`, gives its status and texts, the other
// stream stays empty, and no file in `dir` changes.
inline void expect_usage(const std::string& tool, const std::filesystem::path& dir,
                         const std::vector<UsageCase>& cases) {
    const Snapshot before = snapshot(dir);
    for (const UsageCase& c : cases) {
        ProcessOptions options;
        options.cwd = dir;
        const ProcessResult r = run_tool(tool, c.args, options);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.exit_code, c.status) << line << r.err;
        EXPECT_TRUE(contains(r.out, c.out)) << line << r.out;
        EXPECT_TRUE(contains(r.err, c.err)) << line << r.err;
        EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << line;
    }
    EXPECT_EQ(snapshot(dir), before);
}

// list and check of a missing file say so; a report to a full disk fails.
inline void expect_missing_and_full_disk(const std::string& tool, const std::filesystem::path& good,
                                         const std::filesystem::path& missing) {
    for (const std::string command : {"list", "check"}) {
        ProcessResult r = run_tool(tool, {command, missing.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, tool + ": " + missing.string() + ": cannot open: No such file or directory\n");
        // A report that cannot be written is a failure, not a success.
        if (!posix_system()) continue;  // no /dev/full
        r = run_process(
            {"/bin/sh", "-c", program(tool).string() + " " + command + " " + sh_quote(good) + " > /dev/full"});
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_EQ(r.err, tool + ": cannot write the standard output: No space left on device\n") << command;
    }
}

struct Damage {
    std::string name;
    Bytes bytes;
    int status;
    std::string message;  // what stderr holds
};

// check of each damaged file (written as `file`) gives its status and
// message (the whole of stderr when `whole_message`), or `whole` on stdout
// when it passes; list reports the same fault; nothing changes.
inline void expect_check_reports(const std::string& tool, const std::filesystem::path& dir,
                                 const std::filesystem::path& file, const std::string& whole,
                                 const std::vector<Damage>& damages, bool whole_message) {
    for (const Damage& d : damages) {
        write_file(file, d.bytes);
        const Snapshot before = snapshot(dir);
        ProcessResult r = run_tool(tool, {"check", file.string()});
        EXPECT_EQ(r.exit_code, d.status) << d.name;
        const std::string expected = tool + ": " + file.string() + ": " + d.message;
        if (whole_message) {
            EXPECT_EQ(r.err, expected + "\n") << d.name;
        } else {
            EXPECT_TRUE(contains(r.err, expected)) << d.name << "\n" << r.err << d.message;
        }
        EXPECT_EQ(r.out, d.status ? "" : file.string() + ": " + whole + "\n") << d.name;
        // list reports the same fault, after what it could read.
        r = run_tool(tool, {"list", file.string()});
        EXPECT_EQ(r.exit_code, d.status) << d.name;
        EXPECT_TRUE(d.status == 0 || contains(r.err, d.message)) << d.name << r.err;
        EXPECT_EQ(snapshot(dir), before) << d.name;
    }
}

struct Refusal {
    std::vector<std::string> args;
    std::string message;  // a part of stderr
};

// Each command line is refused with status 1 and its message, and no file
// in `dir` changes; with `silent` nothing reaches stdout either.
inline void expect_refusals(const std::string& tool, const std::filesystem::path& dir,
                            const std::vector<Refusal>& cases, bool silent = false) {
    const Snapshot before = snapshot(dir);
    for (const Refusal& c : cases) {
        const ProcessResult r = run_tool(tool, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << c.message << "\n" << r.err;
        if (silent) {
            EXPECT_EQ(r.out, "") << c.message;
        }
        EXPECT_EQ(snapshot(dir), before) << c.message;
    }
}

// Under a file-size limit of `limit` bytes the command fails with a write
// error holding `message`, and leaves every file in `dir` as it was.
inline void expect_size_limit_refused(const std::string& tool, const std::filesystem::path& dir,
                                      const std::vector<std::string>& args, uint64_t limit,
                                      const std::string& message) {
    ZL_POSIX_ONLY("a file-size limit");
    const Snapshot before = snapshot(dir);
    ProcessOptions limited;
    limited.file_size_limit = limit;
    const ProcessResult r = run_tool(tool, args, limited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, message)) << r.err;
    EXPECT_EQ(snapshot(dir), before);
}

struct RepairCase {
    std::string name;
    Bytes input;
    Bytes repaired;
    std::vector<std::string> said;  // parts of stdout
};

// repair of each input (written as `in`) writes `out` as expected, says
// what it dropped, leaves the input alone, and its copy passes check.
inline void expect_repairs(const std::string& tool, const std::filesystem::path& in, const std::filesystem::path& out,
                           const std::vector<RepairCase>& cases) {
    for (const RepairCase& c : cases) {
        write_file(in, c.input);
        std::filesystem::remove(out);
        const ProcessResult r = run_tool(tool, {"repair", in.string(), "-o", out.string()});
        EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
        for (const std::string& s : c.said) EXPECT_TRUE(contains(r.out, s)) << c.name << ": " << s << "\n" << r.out;
        EXPECT_EQ(read_file(in), c.input) << c.name;
        EXPECT_EQ(read_file(out), c.repaired) << c.name;
        EXPECT_EQ(run_tool(tool, {"check", out.string()}).exit_code, 0) << c.name;
    }
}

// `bytes` written as `file`: list, check and repair (to `fixed`) of it end
// with a status and, on failure, a message, never by a signal; a repaired
// copy passes check, and the file itself is never changed.
inline void expect_no_crash(const std::string& tool, const std::filesystem::path& file, const Bytes& bytes,
                            const std::filesystem::path& fixed, int round) {
    write_file(file, bytes);
    for (const std::string command : {"list", "check", "repair"}) {
        std::vector<std::string> args = {command, file.string()};
        if (command == "repair") args.insert(args.end(), {"-o", fixed.string(), "--force"});
        const ProcessResult r = run_tool(tool, args);
        EXPECT_EQ(r.signal, 0) << command << " round " << round;
        EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && !r.err.empty())) << command << " round " << round;
        if (command == "repair" && r.exit_code == 0) {
            EXPECT_EQ(run_tool(tool, {"check", fixed.string()}).exit_code, 0) << "round " << round;
        }
    }
    EXPECT_EQ(read_file(file), bytes) << "round " << round;
}

}  // namespace zl::test
