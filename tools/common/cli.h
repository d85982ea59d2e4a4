// The command line every tool shares: `tool <command> [options]`, with
// `tool --help`, `tool --version`, `tool help [command]` and each command's
// own --help answered here, so the tools only run their commands.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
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

// The container tools (grptool, sndtool) look inside one kind of file each
// with the same five commands: list, check and repair are alike but for the
// words of their messages; extract and pack read options of their own, so
// the tool runs those, given what the shared part has already read.
struct ContainerRequest {
    const ToolCommand& command;
    ParsedArgs& parsed;
    std::vector<unsigned> indices;  // extract's, checked 1 to 255
    bool force;
    FILE* out;
    FILE* err;
    const char* tool;

    const std::vector<std::string>& operands() const { return parsed.operands; }
    // The value of an option given with one, or `fallback`.
    std::string value(const std::string& option, const std::string& fallback = "") const;
    // A usage error of this command; returns status_usage.
    int usage(const std::string& text) const { return usage_error(err, tool, text, command.name); }
};

struct ContainerTool {
    ToolCommandLine line;
    const char* container;  // "group file", as in "list takes one group file"
    const char* item;       // "image", as in "'x' is not an image index (1 to 255)"
    const char* input;      // "picture", as in "pack needs the output file and at least one picture"
    const char* extension;  // "grp", as in "repair needs -o OUT.grp"
    int (*list)(const char* path, FILE* out, FILE* err);
    int (*check)(const char* path, FILE* out, FILE* err);
    int (*repair)(const char* path, const char* out_path, int force, FILE* out, FILE* err);
    int (*extract)(const ContainerRequest& request);  // operands()[0] is the container
    int (*pack)(const ContainerRequest& request);     // operands() are OUT and at least one input
};

// Runs one command line of a container tool. Nothing thrown leaves it:
// memory that runs out ends the command as any other failure, with a
// message and status 1.
int run_container_tool(const ContainerTool& tool, int argc, char** argv, FILE* out, FILE* err);

}  // namespace zl::tools
