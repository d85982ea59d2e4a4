// The tools' command kit: options read in the tools' words or a program's
// own, each value checked as it comes, and a tool of any set of commands,
// its overview made from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cli.h"

namespace {

using namespace zl::tools;

// The wording uses the name alone, so "--bogus=1" is reported as --bogus, where the tools' own
// words quote the whole argument. A repeat leaves the switch for the last return, which gives the
// function a result on each path.
std::string player_words(OptionFault fault, const std::string& name, const std::string&) {
    switch (fault) {
    case OptionFault::unknown: return "unknown option " + name;
    case OptionFault::needs_value: return name + " needs a value";
    case OptionFault::takes_no_value: return name + " takes no value";
    case OptionFault::given_twice: break;
    }
    return name + " given twice";
}

// Each line is parsed twice, first in the tools' words without a check, then in the program's
// words with one and with repeats refused before their value is looked for. The two expected
// errors therefore differ in order as well as in wording.
TEST(ToolKitOptions, FaultsInTheToolsWordsOrAProgramsOwnAndTheFirstBadValueStops) {
    const std::vector<OptionSpec> specs = {{"-o", true}, {"--n", true}, {"--force", false}};
    const OptionWords player{player_words, true};
    struct Case {
        std::vector<std::string> args;
        std::string tools, program;  // the error in each wording, empty when the line is read
    };
    const std::vector<Case> cases = {
        {{"x", "-o", "a", "--force", "--", "-o"}, "", ""},
        {{"--bogus=1"}, "unknown option '--bogus=1'", "unknown option --bogus"},
        {{"--force=yes"}, "option '--force' takes no value", "--force takes no value"},
        {{"-o"}, "option '-o' needs a value", "-o needs a value"},
        {{"-o", "a", "-o", "b"}, "option '-o' given twice", "-o given twice"},
        // The tools look for the value first, the program for the repeat.
        {{"-o", "a", "-o"}, "option '-o' needs a value", "-o given twice"},
        // The check sees each value as it is read: the first bad one ends the line.
        {{"--n", "7", "--bogus"}, "unknown option '--bogus'", "--n: 7 is too large"},
        {{"--n=2", "--n=7"}, "option '--n' given twice", "--n given twice"},
    };
    for (const Case& c : cases) {
        // The joined arguments label a failed expectation, since the cases have no names.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        // The program's name takes place 0, and parsing starts at 1.
        std::vector<std::string> args = {"tool"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ParsedArgs parsed;
        std::string error;
        EXPECT_EQ(parse_args(args, 1, specs, parsed, error), c.tools.empty()) << line;
        EXPECT_EQ(error, c.tools) << line;
        std::vector<std::string> seen;
        // Values are compared as strings, which is enough for the one-digit numbers used here. In
        // "--n 7 --bogus" the text returned for 7 ends the parse before --bogus is reached; in
        // "--n=2 --n=7" the repeat is refused before the 7 gets here.
        const auto check = [&](const std::string& name, const std::string& value) -> std::string {
            seen.push_back(name + "=" + value);
            return name == "--n" && value > "5" ? name + ": " + value + " is too large" : "";
        };
        ParsedArgs own;
        // The first parse may have left its error here, which must not count for the second.
        error.clear();
        EXPECT_EQ(parse_args(args, 1, specs, own, error, player, check), c.program.empty()) << line;
        EXPECT_EQ(error, c.program) << line;
        // The "-o" after "--" is an operand and is not shown to the check, while a flag reaches
        // the check with an empty value.
        if (c.program.empty()) {
            EXPECT_EQ(own.operands, (std::vector<std::string>{"x", "-o"})) << line;
            EXPECT_EQ(seen, (std::vector<std::string>{"-o=a", "--force="})) << line;
        }
    }
}

// Status 3 is none of the kit's own 0, 1 and 2, so seeing it proves that the body's result was
// passed on.
int run_hello(const CommandRun& run) {
    std::fprintf(run.out, "hello %s\n", run.operands().empty() ? "world" : run.operands()[0].c_str());
    return run.has("--loud") ? 3 : 0;
}
int run_fail(const CommandRun& run) { return run.usage("fail takes nothing"); }

// With its indent of two this synopsis takes 23 columns, so its purpose follows on the same line
// after 13 spaces.
const ToolCommand hello{"hello", "hello [NAME] [--loud]", "says hello", {{"--loud", false}}, run_hello,
                        "usage: demo hello [NAME]\n"};
// Indented, this synopsis takes 49 columns, past the 36 where purposes begin, so the purpose goes
// on a line of its own.
const ToolCommand a_long_one{"fail", "fail WITH A SYNOPSIS TOO LONG TO SHARE ITS LINE", "always fails", {}, run_fail,
                             "usage: demo fail\n"};

struct Outcome {
    int status;
    std::string out, err;
};

// The arguments are taken by value because argv needs writable characters. The pointers are
// collected after "demo" is inserted, as an insertion could move the strings.
Outcome run(const ToolCommandLine& line, std::vector<std::string> args) {
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Temporary files rather than memory streams, which not every C library has.
    FILE* o = std::tmpfile();
    FILE* e = std::tmpfile();
    // If just one file was opened it is closed here, and -1 is a status that no test expects.
    if (!o || !e) {
        if (o) std::fclose(o);
        if (e) std::fclose(e);
        return Outcome{-1, "", "no temporary file"};
    }
    const int status = run_tool(line, static_cast<int>(argv.size()), argv.data(), o, e);
    // The stream was last written to, so it must be flushed and rewound before it can be read. The
    // lambda also closes it, so it may be called once for each file.
    auto text = [](FILE* f) {
        std::string s;
        std::fflush(f);
        std::rewind(f);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) s.append(chunk, n);
        std::fclose(f);
        return s;
    };
    Outcome r{status, text(o), text(e)};
    return r;
}

TEST(ToolKitCommands, AToolIsAnySetOfCommandsWithItsOverviewMadeFromThem) {
    const ToolCommandLine line{"demo", "Says things.", {&hello, &a_long_one}};
    const std::string overview =
        "usage: demo <command> [options]\n"
        "\n"
        "Says things.\n"
        "\n"
        "commands:\n"
        "  hello [NAME] [--loud]             says hello\n"
        "  fail WITH A SYNOPSIS TOO LONG TO SHARE ITS LINE\n"
        "                                    always fails\n"
        "\n"
        "'demo help <command>' describes one command. Exit status: 0 success,\n"
        "1 a refused or bad file, 2 a usage error.\n";
    EXPECT_EQ(run(line, {"--help"}).out, overview);
    EXPECT_EQ(run(line, {"help"}).out, overview);
    // The same overview goes to the error stream with status 2 when no command is given, but to
    // the output when asked for.
    const Outcome bare = run(line, {});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err, overview);
    EXPECT_EQ(run(line, {"help", "hello"}).out, "usage: demo hello [NAME]\n");
    // The command does not list -h among its options; the kit adds it to each command's list
    // before parsing.
    EXPECT_EQ(run(line, {"hello", "-h"}).out, "usage: demo hello [NAME]\n");

    Outcome r = run(line, {"hello", "you"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hello you\n");
    EXPECT_EQ(run(line, {"hello", "--loud"}).status, 3) << "the body's status is the tool's";
    r = run(line, {"fail"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "demo: fail takes nothing\nsee 'demo help fail'\n");
    r = run(line, {"hello", "--quiet"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "demo: hello: unknown option '--quiet'\nsee 'demo help hello'\n");
    // No command was recognised, so the hint names the tool's --help instead of a command's help.
    r = run(line, {"bye"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "demo: 'bye' is not a demo command\nsee 'demo --help'\n");
}

}  // namespace
