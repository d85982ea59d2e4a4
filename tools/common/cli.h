// The command line every tool shares: `tool <command> [options]`, with
// `tool --help`, `tool --version`, `tool help [command]` and each command's
// own --help answered here, so the tools only run their commands.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/args.h"

namespace zl::tools {

struct ToolCommand {
    const char* name;
    const char* help;
    std::vector<OptionSpec> options;  // besides --help and -h
};

struct ToolCommandLine {
    const char* tool;      // "grptool"
    const char* overview;  // for --help, a bare `help` and a missing command
    const std::vector<ToolCommand>& commands;
};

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

}  // namespace zl::tools
