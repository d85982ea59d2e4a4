// Command lines of the tools: `tool <command> [options] [operands]`, options
// anywhere before a `--`, each as `--name value`, `--name=value` or a flag.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zl::tools {

// Exit statuses of every tool.
constexpr int status_ok = 0;
constexpr int status_refused = 1;  // a refused or bad file
constexpr int status_usage = 2;

struct OptionSpec {
    const char* name;   // "-o", "--format", "--force"
    bool takes_value;
};

struct ParsedArgs {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // options with a value, each given once
    std::set<std::string> flags;
    bool has(const std::string& name) const { return flags.count(name) || values.count(name); }
};

// Parses args[first...]; false with `error` set for an unknown option, a
// missing value, or an option with a value given twice.
bool parse_args(const std::vector<std::string>& args, size_t first, const std::vector<OptionSpec>& specs,
                ParsedArgs& parsed, std::string& error);

// What a command line can get wrong in its options.
enum class OptionFault { unknown, takes_no_value, needs_value, given_twice };

// How a program words those faults, for the option `name` as it was given
// (`arg`, "--name=value" included), and whether a repeated option is refused
// before its value is looked for (the tools look for the value first).
struct OptionWords {
    std::string (*text)(OptionFault fault, const std::string& name, const std::string& arg);
    bool repeat_before_value;
};

// The tools' words: "unknown option '--x'", "option '-o' needs a value".
extern const OptionWords tool_option_words;

// Called with each option as it is read, in order, after the checks above:
// empty to go on, or the text of the usage error that ends the parse there.
using OptionCheck = std::function<std::string(const std::string& name, const std::string& value)>;

// As parse_args above, worded by `words`, with `check` (may be empty)
// called on each option.
bool parse_args(const std::vector<std::string>& args, size_t first, const std::vector<OptionSpec>& specs,
                ParsedArgs& parsed, std::string& error, const OptionWords& words, const OptionCheck& check);

// A whole decimal number in [low, high]; false for anything else.
bool parse_number(const std::string& text, unsigned long low, unsigned long high, unsigned long& value);

// "12,345": numbers in the tools' reports.
std::string grouped(unsigned long long value);

// Writes a line "<tool>: <text>\n" to `stream`.
void report(FILE* stream, const char* tool, const std::string& text);

}  // namespace zl::tools
