#include "tools/common/cli.h"

#include <exception>
#include <new>

namespace zl::tools {

namespace {

const ToolCommand* find_command(const ToolCommandLine& line, const std::string& name) {
    for (const ToolCommand& c : line.commands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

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
    status = status_ok;
    if (args.size() < 2) {
        std::fputs(line.overview, err);
        status = status_usage;
        return nullptr;
    }
    const std::string& name = args[1];
    if (name == "--help" || name == "-h") {
        std::fputs(line.overview, out);
        return nullptr;
    }
    if (name == "--version") {
        std::fprintf(out, "%s (zorlam media toolkit) %s\n", line.tool, ZL_VERSION);
        return nullptr;
    }
    if (name == "help") {
        if (args.size() < 3) {
            std::fputs(line.overview, out);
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
    std::vector<OptionSpec> specs = {{"--help", false}, {"-h", false}};
    specs.insert(specs.end(), command->options.begin(), command->options.end());
    std::string error;
    if (!parse_args(args, 2, specs, parsed, error)) {
        status = usage_error(err, line.tool, name + ": " + error, command->name);
        return nullptr;
    }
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
        if (!parse_number(operands[i], 1, 255, v)) {
            bad = operands[i];
            return false;
        }
        indices.push_back(static_cast<unsigned>(v));
    }
    return true;
}

std::string ContainerRequest::value(const std::string& option, const std::string& fallback) const {
    const auto found = parsed.values.find(option);
    return found == parsed.values.end() ? fallback : found->second;
}

namespace {

int run_container_command(const ContainerTool& tool, int argc, char** argv, FILE* out, FILE* err) {
    ParsedArgs parsed;
    int status = status_ok;
    const ToolCommand* command = read_command_line(tool.line, argc, argv, out, err, parsed, status);
    if (!command) return status;
    ContainerRequest request{*command, parsed, {}, parsed.has("--force"), out, err, tool.line.tool};
    const std::string name = command->name;
    const auto& ops = parsed.operands;
    const std::string container = tool.container;

    if (name == "list" || name == "check") {
        if (ops.size() != 1) return request.usage(name + " takes one " + container);
        return (name == "list" ? tool.list : tool.check)(ops[0].c_str(), out, err);
    }
    if (name == "extract") {
        if (ops.empty()) return request.usage("extract needs a " + container);
        std::string bad;
        if (!parse_indices(ops, 1, request.indices, bad))
            return request.usage("extract: '" + bad + "' is not an " + tool.item + " index (1 to 255)");
        return tool.extract(request);
    }
    if (name == "pack") {
        if (ops.size() < 2) return request.usage(std::string("pack needs the output file and at least one ") + tool.input);
        return tool.pack(request);
    }
    // repair
    if (ops.size() != 1) return request.usage("repair takes one " + container);
    const std::string to = request.value("-o");
    if (to.empty()) return request.usage(std::string("repair needs -o OUT.") + tool.extension);
    return tool.repair(ops[0].c_str(), to.c_str(), request.force, out, err);
}

}  // namespace

int run_container_tool(const ContainerTool& tool, int argc, char** argv, FILE* out, FILE* err) {
    try {
        return run_container_command(tool, argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s: out of memory\n", tool.line.tool);
    } catch (const std::exception& e) {
        std::fprintf(err, "%s: %s\n", tool.line.tool, e.what());
    }
    return 1;
}

}  // namespace zl::tools
