/*
 * Sorts a command line into operands, flags and options with a value, stopping at the first fault.
 * The shorter parse_args hands over to the longer one with the tools' wording and no check, so
 * both follow the same rules. For each option the name is looked up, its value found and stored,
 * and then the caller's check is run. On failure, what was read before the fault stays in parsed.
 * Small helpers read bounded numbers and format text for reports.
 */
#include "tools/common/args.h"

#include <cctype>

namespace zl::tools {

namespace {

std::string tool_text(OptionFault fault, const std::string& name, const std::string& arg) {
    switch (fault) {
    case OptionFault::unknown: return "unknown option '" + arg + "'";
    case OptionFault::takes_no_value: return "option '" + name + "' takes no value";
    case OptionFault::needs_value: return "option '" + name + "' needs a value";
    case OptionFault::given_twice: break;
    }
    return "option '" + name + "' given twice";
}

}  // namespace

const OptionWords tool_option_words{tool_text, false};

bool parse_args(const std::vector<std::string>& args, size_t first, const std::vector<OptionSpec>& specs,
                ParsedArgs& parsed, std::string& error) {
    return parse_args(args, first, specs, parsed, error, tool_option_words, nullptr);
}

bool parse_args(const std::vector<std::string>& args, size_t first, const std::vector<OptionSpec>& specs,
                ParsedArgs& parsed, std::string& error, const OptionWords& words, const OptionCheck& check) {
    bool options_end = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument are operands too, being shorter than two characters.
        if (options_end || a.size() < 2 || a[0] != '-') {
            parsed.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        std::string name = a, value;
        bool inline_value = false;
        // Only names with two dashes are split at "=", so "-o=a" is looked up whole.
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inline_value = true;
            }
        }
        const auto refuse = [&](OptionFault fault) {
            error = words.text(fault, name, a);
            return false;
        };
        const OptionSpec* known = nullptr;
        for (const auto& s : specs)
            if (name == s.name) known = &s;
        if (!known) return refuse(OptionFault::unknown);
        if (!known->takes_value) {
            if (inline_value) return refuse(OptionFault::takes_no_value);
            parsed.flags.insert(name);
        } else {
            // One value each: a second would leave which one counts to the order.
            if (words.repeat_before_value && parsed.values.count(name)) return refuse(OptionFault::given_twice);
            if (!inline_value) {
                // The next argument is taken whatever it looks like: in "-o --force" the value of
                // -o is "--force".
                if (i + 1 >= args.size()) return refuse(OptionFault::needs_value);
                value = args[++i];
            }
            // emplace does not overwrite, so the first value stays when a repeat is refused.
            if (!parsed.values.emplace(name, value).second) return refuse(OptionFault::given_twice);
        }
        if (check) {
            error = check(name, value);
            if (!error.empty()) return false;
        }
    }
    return true;
}

bool parse_number(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
    // Nine digits reach at most 999,999,999, which fits even a 32-bit unsigned long, so the sum
    // below cannot overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v < low || v > high) return false;
    value = v;
    return true;
}

std::string grouped(unsigned long long value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: 1234567 gets one with 6 left
        // and one with 3 left, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void report(FILE* stream, const char* tool, const std::string& text) {
    std::fprintf(stream, "%s: %s\n", tool, text.c_str());
}

}  // namespace zl::tools
