#include "tools/common/args.h"

#include <cctype>

namespace zl::tools {

bool parse_args(const std::vector<std::string>& args, size_t first, const std::vector<OptionSpec>& specs,
                ParsedArgs& parsed, std::string& error) {
    bool options_end = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inline_value = true;
            }
        }
        const OptionSpec* known = nullptr;
        for (const auto& s : specs)
            if (name == s.name) known = &s;
        if (!known) {
            error = "unknown option '" + a + "'";
            return false;
        }
        if (!known->takes_value) {
            if (inline_value) {
                error = "option '" + name + "' takes no value";
                return false;
            }
            parsed.flags.insert(name);
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= args.size()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            value = args[++i];
        }
        // One value each: a second would leave which one counts to the order.
        if (!parsed.values.emplace(name, value).second) {
            error = "option '" + name + "' given twice";
            return false;
        }
    }
    return true;
}

bool parse_number(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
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
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void report(FILE* stream, const char* tool, const std::string& text) {
    std::fprintf(stream, "%s: %s\n", tool, text.c_str());
}

}  // namespace zl::tools
