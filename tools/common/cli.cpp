/*
 * Turns argv into one run of a command, or into an answer given by the kit itself. run_tool calls
 * read_command_line, which answers help, version and usage errors and returns null with the exit
 * status set; otherwise it returns the command, whose body then runs with the parsed options and
 * both streams. Usage errors found here and those raised by a body through CommandRun::usage end
 * in usage_error, so they look alike and give status 2.
 */
#include "tools/common/cli.h"

#include <exception>
#include <new>

namespace zl::tools {

namespace {

const ToolCommand* find_command(const ToolCommandLine& line, const std::string& name) {
    for (const ToolCommand* c : line.commands)
        if (name == c->name) return c;
    return nullptr;
}

// Where the purposes of the overview's command lines begin.
constexpr size_t purpose_column = 36;

}  // namespace

std::string overview(const ToolCommandLine& line) {
    std::string text = std::string("usage: ") + line.tool + " <command> [options]\n\n" + line.about + "\n\ncommands:\n";
    for (const ToolCommand* c : line.commands) {
        std::string entry = std::string("  ") + c->synopsis;
        // The 2 keeps a gap before the purpose: an entry of 34 characters still shares its line,
        // one of 35 does not. A long entry is written out and emptied, so that the padding below
        // indents the purpose to the same column.
        if (entry.size() + 2 > purpose_column) {
            text += entry + "\n";
            entry.clear();
        }
        entry.resize(purpose_column, ' ');
        text += entry + c->purpose + "\n";
    }
    return text + "\n'" + line.tool + " help <command>' describes one command. Exit status: 0 success,\n" +
           "1 a refused or bad file, 2 a usage error.\n";
}

// An option given with an empty value returns that empty value, not the fallback.
std::string CommandRun::value(const std::string& option, const std::string& fallback) const {
    const auto found = parsed.values.find(option);
    return found == parsed.values.end() ? fallback : found->second;
}

int CommandRun::usage(const std::string& text) const { return usage_error(err, line.tool, text, command.name); }

int usage_error(FILE* err, const char* tool, const std::string& text, const char* command) {
    report(err, tool, text);
    if (command)
        std::fprintf(err, "see '%s help %s'\n", tool, command);
    else
        std::fprintf(err, "see '%s --help'\n", tool);
    return status_usage;
}

const ToolCommand* read_command_line(const ToolCommandLine& line, int argc, char** argv, FILE* out, FILE* err,
                                     ParsedArgs& parsed, int& status) {
    const std::vector<std::string> args(argv, argv + argc);
    // The help and version answers return null with this status, so a null command does not by
    // itself mean failure.
    status = status_ok;
    if (args.size() < 2) {
        std::fputs(overview(line).c_str(), err);
        status = status_usage;
        return nullptr;
    }
    const std::string& name = args[1];
    if (name == "--help" || name == "-h") {
        std::fputs(overview(line).c_str(), out);
        return nullptr;
    }
    if (name == "--version") {
        std::fprintf(out, "%s (zorlam media toolkit) %s\n", line.tool, ZL_VERSION);
        return nullptr;
    }
    if (name == "help") {
        if (args.size() < 3) {
            std::fputs(overview(line).c_str(), out);
            return nullptr;
        }
        const ToolCommand* c = find_command(line, args[2]);
        if (!c)
            status = usage_error(err, line.tool, "'" + args[2] + "' is not a " + line.tool + " command", nullptr);
        else
            std::fputs(c->help, out);
        return nullptr;
    }
    const ToolCommand* command = find_command(line, name);
    if (!command) {
        status = usage_error(err, line.tool, "'" + name + "' is not a " + line.tool + " command", nullptr);
        return nullptr;
    }
    // Both help options join the command's own so that the parser accepts them.
    std::vector<OptionSpec> specs = {{"--help", false}, {"-h", false}};
    specs.insert(specs.end(), command->options.begin(), command->options.end());
    std::string error;
    if (!parse_args(args, 2, specs, parsed, error)) {
        status = usage_error(err, line.tool, name + ": " + error, command->name);
        return nullptr;
    }
    // Help is looked at after the whole line has parsed, so an unknown option beside --help is
    // still a usage error.
    if (parsed.has("--help") || parsed.has("-h")) {
        std::fputs(command->help, out);
        return nullptr;
    }
    return command;
}

bool parse_indices(const std::vector<std::string>& operands, size_t first, std::vector<unsigned>& indices,
                   std::string& bad) {
    for (size_t i = first; i < operands.size(); ++i) {
        unsigned long v = 0;
        // Index 0 is refused because items count from 1. Indices read before a bad one remain in
        // the vector.
        if (!parse_number(operands[i], 1, 255, v)) {
            bad = operands[i];
            return false;
        }
        indices.push_back(static_cast<unsigned>(v));
    }
    return true;
}

int run_tool(const ToolCommandLine& line, int argc, char** argv, FILE* out, FILE* err) {
    try {
        ParsedArgs parsed;
        int status = status_ok;
        const ToolCommand* command = read_command_line(line, argc, argv, out, err, parsed, status);
        if (!command) return status;
        // The body runs inside the try, so what it throws also becomes a message and status 1.
        return command->run(CommandRun{*command, line, parsed, out, err});
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s: out of memory\n", line.tool);
    } catch (const std::exception& e) {
        std::fprintf(err, "%s: %s\n", line.tool, e.what());
    }
    return 1;
}

}  // namespace zl::tools
