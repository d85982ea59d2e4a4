// sndtool's command line: `sndtool <command> [options]`.
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/sndtool/sndtool.h"

namespace {

using namespace zl::tools;

const char* const overview =
    "usage: sndtool <command> [options]\n"
    "\n"
    "Looks inside sound banks (.snd) and makes them from sound files.\n"
    "\n"
    "commands:\n"
    "  list FILE.snd                     the entries: index, samples, time constant, rate, duration\n"
    "  extract FILE.snd [INDEX...] [-o DIR] [--force]\n"
    "                                    the entries as DIR/001.wav, ...\n"
    "  check FILE.snd                    the first fault, with its offset\n"
    "  pack OUT.snd IN... [--rate HZ] [--force]\n"
    "                                    a new sound bank from VOC and other sound files\n"
    "  repair FILE.snd -o OUT.snd [--force]\n"
    "                                    a copy holding every whole counted entry\n"
    "\n"
    "'sndtool help <command>' describes one command. Exit status: 0 success,\n"
    "1 a refused or bad file, 2 a usage error.\n";

struct Command {
    const char* name;
    const char* help;
};

const Command commands[] = {
    {"list",
     "usage: sndtool list FILE.snd\n"
     "\n"
     "Prints the entry count, then a line per entry: its index (from 1), the\n"
     "number of samples, the time constant tc, the rate 1,000,000 / (256 - tc)\n"
     "rounded to whole Hz, the duration in seconds and the entry's offset.\n"},
    {"extract",
     "usage: sndtool extract FILE.snd [INDEX...] [-o DIR] [--force]\n"
     "\n"
     "Writes the entries (all, or those with the given indices, from 1) as\n"
     "DIR/001.wav, DIR/002.wav, ...: 8-bit unsigned mono WAV at the entry's rate\n"
     "in whole Hz. DIR (default the current folder) is created when missing.\n"
     "Existing files are replaced only with --force; nothing is written unless\n"
     "every entry can be.\n"},
    {"check",
     "usage: sndtool check FILE.snd\n"
     "\n"
     "Exit status 0 when the header and every counted entry are whole; otherwise\n"
     "1 and the first fault with its byte offset: no signature, a count of 0, a\n"
     "header or entry cut short. Bytes after the last counted entry are\n"
     "reported as a warning.\n"},
    {"pack",
     "usage: sndtool pack OUT.snd IN... [--rate HZ] [--force]\n"
     "\n"
     "Makes a new sound bank of the sounds, in order, at most 255: from a VOC\n"
     "file its first block as audpack reads it, from any other file libsndfile\n"
     "reads (WAV, FLAC, Ogg, ...) all of it, mixed to mono by the mean of its\n"
     "channels and rounded to 8-bit unsigned samples. Each entry's time\n"
     "constant is the one whose rate is nearest HZ (3,906 to 1,000,000), or\n"
     "without --rate nearest the file's own rate. The samples are kept as they\n"
     "are when the file's rate lies within 1 % of that constant's rate, and\n"
     "are otherwise resampled to it (libsamplerate, medium sinc converter).\n"
     "Sounds of more than 65,535 samples are refused. An existing OUT.snd is\n"
     "replaced only with --force.\n"},
    {"repair",
     "usage: sndtool repair FILE.snd -o OUT.snd [--force]\n"
     "\n"
     "Writes a copy holding every whole counted entry, with the count set to\n"
     "match, and says what it dropped: an entry cut short and those counted\n"
     "after it, bytes after the last counted entry. FILE.snd is never changed;\n"
     "an existing OUT.snd is replaced only with --force.\n"},
};

const Command* find_command(const std::string& name) {
    for (const Command& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

int usage_error(FILE* err, const std::string& text, const char* command) {
    report(err, "sndtool", text);
    if (command)
        std::fprintf(err, "see 'sndtool help %s'\n", command);
    else
        std::fprintf(err, "see 'sndtool --help'\n");
    return status_usage;
}

}  // namespace

extern "C" int sndtool_main(int argc, char** argv, FILE* out, FILE* err) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 2) {
        std::fputs(overview, err);
        return status_usage;
    }
    const std::string& name = args[1];
    if (name == "--help" || name == "-h") {
        std::fputs(overview, out);
        return status_ok;
    }
    if (name == "--version") {
        std::fprintf(out, "sndtool %s\n", ZL_VERSION);
        return status_ok;
    }
    if (name == "help") {
        if (args.size() < 3) {
            std::fputs(overview, out);
            return status_ok;
        }
        const Command* c = find_command(args[2]);
        if (!c) return usage_error(err, "'" + args[2] + "' is not a sndtool command", nullptr);
        std::fputs(c->help, out);
        return status_ok;
    }
    const Command* command = find_command(name);
    if (!command) return usage_error(err, "'" + name + "' is not a sndtool command", nullptr);

    std::vector<OptionSpec> specs = {{"--help", false}, {"-h", false}};
    if (name == "extract") specs.insert(specs.end(), {{"-o", true}, {"--force", false}});
    if (name == "pack") specs.insert(specs.end(), {{"--rate", true}, {"--force", false}});
    if (name == "repair") specs.insert(specs.end(), {{"-o", true}, {"--force", false}});
    ParsedArgs parsed;
    std::string error;
    if (!parse_args(args, 2, specs, parsed, error)) return usage_error(err, name + ": " + error, command->name);
    if (parsed.has("--help") || parsed.has("-h")) {
        std::fputs(command->help, out);
        return status_ok;
    }
    const auto& ops = parsed.operands;
    const bool force = parsed.has("--force");

    if (name == "list" || name == "check") {
        if (ops.size() != 1) return usage_error(err, name + " takes one sound bank", command->name);
        return name == "list" ? sndtool_list(ops[0].c_str(), out, err) : sndtool_check(ops[0].c_str(), out, err);
    }
    if (name == "extract") {
        if (ops.empty()) return usage_error(err, "extract needs a sound bank", command->name);
        std::vector<unsigned> indices;
        for (size_t i = 1; i < ops.size(); ++i) {
            unsigned long v = 0;
            if (!parse_number(ops[i], 1, 255, v))
                return usage_error(err, "extract: '" + ops[i] + "' is not an entry index (1 to 255)", command->name);
            indices.push_back(static_cast<unsigned>(v));
        }
        const std::string dir = parsed.values.count("-o") ? parsed.values["-o"] : ".";
        if (dir.empty()) return usage_error(err, "extract: -o needs a folder", command->name);
        return sndtool_extract(ops[0].c_str(), indices.data(), indices.size(), dir.c_str(), force, out, err);
    }
    if (name == "pack") {
        if (ops.size() < 2) return usage_error(err, "pack needs the output file and at least one sound", command->name);
        unsigned long rate = 0;
        if (parsed.values.count("--rate") && !parse_number(parsed.values["--rate"], 3906, 1000000, rate))
            return usage_error(err, "pack: the rate is a whole number of Hz from 3906 to 1000000, not '" +
                                        parsed.values["--rate"] + "'",
                               command->name);
        std::vector<const char*> inputs;
        for (size_t i = 1; i < ops.size(); ++i) inputs.push_back(ops[i].c_str());
        return sndtool_pack(ops[0].c_str(), inputs.data(), inputs.size(), static_cast<uint32_t>(rate), force, out,
                            err);
    }
    // repair
    if (ops.size() != 1) return usage_error(err, "repair takes one sound bank", command->name);
    if (!parsed.values.count("-o") || parsed.values["-o"].empty())
        return usage_error(err, "repair needs -o OUT.snd", command->name);
    return sndtool_repair(ops[0].c_str(), parsed.values["-o"].c_str(), force, out, err);
}
