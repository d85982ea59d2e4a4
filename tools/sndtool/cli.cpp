// sndtool's command line: `sndtool <command> [options]`.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cli.h"
#include "tools/common/container.h"
#include "tools/sndtool/format.h"
#include "tools/sndtool/sndtool.h"

namespace {

using namespace zl::tools;

// Turns sndtool's command line into calls of the sound bank operations. A table of commands, each
// with its synopsis, help text, accepted options and handler, goes to run_tool together with the
// program's arguments and the two output streams. The handlers are the shared container ones; what
// is special to sound banks reaches them through the container record, which names the bank format
// and the two functions that check options and call sndtool_extract and sndtool_pack. A new
// command needs its own table entry and a place in the list at the end.
const ToolCommand list_command{"list", "list FILE.snd", "the entries: index, samples, time constant, rate, duration", {}, container_list_command,
    "usage: sndtool list FILE.snd\n"
    "\n"
    "Prints the entry count, then a line per entry: its index (from 1), the\n"
    "number of samples, the time constant tc, the rate 1,000,000 / (256 - tc)\n"
    "rounded to whole Hz, the duration in seconds and the entry's offset.\n"};

// In the option list, true marks an option that brings a value, as -o does, and false a bare
// switch such as --force. An option added here does nothing for sound banks until extract below
// reads it.
const ToolCommand extract_command{"extract", "extract FILE.snd [INDEX...] [-o DIR] [--force]", "the entries as DIR/001.wav, ...", {{"-o", true}, {"--force", false}}, container_extract_command,
    "usage: sndtool extract FILE.snd [INDEX...] [-o DIR] [--force]\n"
    "\n"
    "Writes the entries (all, or those with the given indices, from 1) as\n"
    "DIR/001.wav, DIR/002.wav, ...: 8-bit unsigned mono WAV at the entry's rate\n"
    "in whole Hz. DIR (default the current folder) is created when missing.\n"
    "Existing files are replaced only with --force, and never the bank itself.\n"
    "Every entry and every name is checked before the first file is written; a\n"
    "write that fails later (a full disk) keeps the files written before it.\n"};

const ToolCommand check_command{"check", "check FILE.snd", "the first fault, with its offset", {}, container_check_command,
    "usage: sndtool check FILE.snd\n"
    "\n"
    "Exit status 0 when the header and every counted entry are whole; otherwise\n"
    "1 and the first fault with its byte offset: no signature, a count of 0, a\n"
    "header or entry cut short. Bytes after the last counted entry are\n"
    "reported as a warning.\n"};

// The limits in this text repeat those in the code: 255 sounds in sndtool_pack, the range of HZ in
// pack below, 1 % in target_constant and 65,535 samples in load_sound. Change them together.
const ToolCommand pack_command{"pack", "pack OUT.snd IN... [--rate HZ] [--force]", "a new sound bank from VOC and other sound files", {{"--rate", true}, {"--force", false}}, container_pack_command,
    "usage: sndtool pack OUT.snd IN... [--rate HZ] [--force]\n"
    "\n"
    "Makes a new sound bank of the sounds, in order, at most 255: from a VOC\n"
    "file its first block as audpack reads it, from any other file libsndfile\n"
    "reads (WAV, FLAC, Ogg, ...) all of it, mixed to mono by the mean of its\n"
    "channels and rounded to 8-bit unsigned samples. Each entry's time\n"
    "constant is the one whose rate is nearest HZ (3,906 to 1,000,000), or\n"
    "without --rate nearest the file's own rate. The samples are kept as they\n"
    "are when the file's rate lies within 1 % of that constant's rate, and\n"
    "are otherwise resampled to it (libsoxr, high quality).\n"
    "Sounds of more than 65,535 samples are refused. An existing OUT.snd is\n"
    "replaced only with --force.\n"};

const ToolCommand repair_command{"repair", "repair FILE.snd -o OUT.snd [--force]", "a copy holding every whole counted entry", {{"-o", true}, {"--force", false}}, container_repair_command,
    "usage: sndtool repair FILE.snd -o OUT.snd [--force]\n"
    "\n"
    "Writes a copy holding every whole counted entry, with the count set to\n"
    "match, and says what it dropped: an entry cut short and those counted\n"
    "after it, bytes after the last counted entry. FILE.snd is never changed;\n"
    "an existing OUT.snd is replaced only with --force.\n"};

int extract(const CommandRun& run, const std::vector<unsigned>& indices) {
    const std::string dir = run.value("-o", ".");
    // A missing -o gives the current folder, so an empty name here was typed as an empty argument;
    // it is answered as a usage error before the bank is read.
    if (dir.empty()) return run.usage("extract: -o needs a folder");
    return sndtool_extract(run.operands()[0].c_str(), indices.data(), indices.size(), dir.c_str(), run.has("--force"),
                           run.out, run.err);
}

int pack(const CommandRun& run) {
    const auto& ops = run.operands();
    // 0 means that no --rate was given, and target_constant then goes by each file's own rate. The
    // smallest rate accepted is 3906, so a typed value cannot be mistaken for it.
    unsigned long rate = 0;
    if (run.has("--rate") && !parse_number(run.value("--rate"), 3906, 1000000, rate))
        return run.usage("pack: the rate is a whole number of Hz from 3906 to 1000000, not '" + run.value("--rate") +
                         "'");
    std::vector<const char*> inputs;
    // The first operand is the bank to write, so the inputs start at 1. The pointers borrow the
    // strings of ops, which outlive the call.
    for (size_t i = 1; i < ops.size(); ++i) inputs.push_back(ops[i].c_str());
    return sndtool_pack(ops[0].c_str(), inputs.data(), inputs.size(), static_cast<uint32_t>(rate), run.has("--force"),
                        run.out, run.err);
}

const ContainerTool container{sound_banks, "sound", "snd", extract, pack};

const ToolCommandLine line{"sndtool", "Looks inside sound banks (.snd) and makes them from sound files.",
                           {&list_command, &extract_command, &check_command, &pack_command, &repair_command},
                           &container};

}  // namespace

extern "C" int sndtool_main(int argc, char** argv, FILE* out, FILE* err) { return run_tool(line, argc, argv, out, err); }
