// sndtool's command line: `sndtool <command> [options]`.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cli.h"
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

const std::vector<ToolCommand> commands = {
    {"list",
     "usage: sndtool list FILE.snd\n"
     "\n"
     "Prints the entry count, then a line per entry: its index (from 1), the\n"
     "number of samples, the time constant tc, the rate 1,000,000 / (256 - tc)\n"
     "rounded to whole Hz, the duration in seconds and the entry's offset.\n",
     {}},
    {"extract",
     "usage: sndtool extract FILE.snd [INDEX...] [-o DIR] [--force]\n"
     "\n"
     "Writes the entries (all, or those with the given indices, from 1) as\n"
     "DIR/001.wav, DIR/002.wav, ...: 8-bit unsigned mono WAV at the entry's rate\n"
     "in whole Hz. DIR (default the current folder) is created when missing.\n"
     "Existing files are replaced only with --force, and never the bank itself.\n"
     "Every entry and every name is checked before the first file is written; a\n"
     "write that fails later (a full disk) keeps the files written before it.\n",
     {{"-o", true}, {"--force", false}}},
    {"check",
     "usage: sndtool check FILE.snd\n"
     "\n"
     "Exit status 0 when the header and every counted entry are whole; otherwise\n"
     "1 and the first fault with its byte offset: no signature, a count of 0, a\n"
     "header or entry cut short. Bytes after the last counted entry are\n"
     "reported as a warning.\n",
     {}},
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
     "are otherwise resampled to it (libsoxr, high quality).\n"
     "Sounds of more than 65,535 samples are refused. An existing OUT.snd is\n"
     "replaced only with --force.\n",
     {{"--rate", true}, {"--force", false}}},
    {"repair",
     "usage: sndtool repair FILE.snd -o OUT.snd [--force]\n"
     "\n"
     "Writes a copy holding every whole counted entry, with the count set to\n"
     "match, and says what it dropped: an entry cut short and those counted\n"
     "after it, bytes after the last counted entry. FILE.snd is never changed;\n"
     "an existing OUT.snd is replaced only with --force.\n",
     {{"-o", true}, {"--force", false}}},
};

int extract(const ContainerRequest& request) {
    const std::string dir = request.value("-o", ".");
    if (dir.empty()) return request.usage("extract: -o needs a folder");
    return sndtool_extract(request.operands()[0].c_str(), request.indices.data(), request.indices.size(), dir.c_str(),
                           request.force, request.out, request.err);
}

int pack(const ContainerRequest& request) {
    const auto& ops = request.operands();
    unsigned long rate = 0;
    if (request.parsed.has("--rate") && !parse_number(request.value("--rate"), 3906, 1000000, rate))
        return request.usage("pack: the rate is a whole number of Hz from 3906 to 1000000, not '" +
                             request.value("--rate") + "'");
    std::vector<const char*> inputs;
    for (size_t i = 1; i < ops.size(); ++i) inputs.push_back(ops[i].c_str());
    return sndtool_pack(ops[0].c_str(), inputs.data(), inputs.size(), static_cast<uint32_t>(rate), request.force,
                        request.out, request.err);
}

const ContainerTool tool{{"sndtool", overview, commands}, "sound bank", "entry", "sound", "snd",
                         sndtool_list, sndtool_check, sndtool_repair, extract, pack};

}  // namespace

extern "C" int sndtool_main(int argc, char** argv, FILE* out, FILE* err) {
    return run_container_tool(tool, argc, argv, out, err);
}
