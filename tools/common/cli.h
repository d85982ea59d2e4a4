// The command line every tool shares: `tool <command> [options]`, with
// `tool --help`, `tool --version`, `tool help [command]` and each command's
// own --help answered here, so the tools only run their commands. A tool is
// its list of commands; a command is its name, its line of the overview,
// its help, its options and its body, and the kit takes any number of them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/args.h"

namespace zl::tools {

struct CommandRun;

struct ToolCommand {
    const char* name;
    const char* synopsis;  // its line of the overview: "list FILE.grp"
    const char* purpose;   // and what it gives: "the images: index, size, ..."
    std::vector<OptionSpec> options;  // besides --help and -h
    int (*run)(const CommandRun& run);  // returns the exit status
    const char* help;
};

struct ToolCommandLine {
    const char* tool;   // "grptool"
    const char* about;  // the overview's sentence on what the tool does
    std::vector<const ToolCommand*> commands;  // in the overview's order
    const void* context = nullptr;  // what the tool's command bodies share
};

// What a command's body is given: the command line read, and where to write.
struct CommandRun {
    const ToolCommand& command;
    const ToolCommandLine& line;
    ParsedArgs& parsed;
    FILE* out;
    FILE* err;

    const std::vector<std::string>& operands() const { return parsed.operands; }
    bool has(const std::string& option) const { return parsed.has(option); }
    // The value of an option given with one, or `fallback`.
    std::string value(const std::string& option, const std::string& fallback = "") const;
    // A usage error of this command; returns status_usage.
    int usage(const std::string& text) const;
};

// The text of `tool --help`: usage, the tool's sentence, a line per command
// (its synopsis and purpose side by side, or one under the other when the
// synopsis is long), and where to read more.
std::string overview(const ToolCommandLine& line);

// Writes "<tool>: <text>" and where to read more (the command's help, or
// the overview without a command) to `err`; returns status_usage.
int usage_error(FILE* err, const char* tool, const std::string& text, const char* command);

// Reads the command and its options from argv. Returns the command with
// `parsed` filled in, or null with `status` set when the line is already
// answered: help, the version, or a usage error.
const ToolCommand* read_command_line(const ToolCommandLine& line, int argc, char** argv, FILE* out, FILE* err,
                                     ParsedArgs& parsed, int& status);

// operands[first...] as indices from 1 to 255; false with `bad` set to the
// first operand that is not one.
bool parse_indices(const std::vector<std::string>& operands, size_t first, std::vector<unsigned>& indices,
                   std::string& bad);

// Runs one command line of a tool: reads it and runs the command's body.
// Nothing thrown leaves it: memory that runs out ends the command as any
// other failure, with a message and status 1.
int run_tool(const ToolCommandLine& line, int argc, char** argv, FILE* out, FILE* err);

}  // namespace zl::tools
