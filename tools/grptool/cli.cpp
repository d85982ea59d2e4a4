// grptool's command line: `grptool <command> [options]`.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cli.h"
#include "tools/common/container.h"
#include "tools/grptool/format.h"
#include "tools/grptool/grptool.h"

// The commands of tools/grptool/commands/, in the order of their names
// (made by zl_tool_commands, tools/common/CMakeLists.txt).
const std::vector<const zl::tools::ToolCommand*>& grptool_added_commands();

namespace {

using namespace zl::tools;

// The braces after the summary list the options a command accepts; list has none. The handler
// comes from the container kit, so what makes it read group files is the `container` that
// grptool_main puts into the command line.
const ToolCommand list_command{"list", "list FILE.grp", "the images: index, size, stored bytes, offset", {}, container_list_command,
    "usage: grptool list FILE.grp\n"
    "\n"
    "Prints the image count, then a line per image: its index (from 1), width,\n"
    "height, the bytes it takes in the file (head included) and its offset.\n"};

// In the option table true marks an option that takes a value (-o DIR, --format png) and false a
// bare switch (--force). The table and the help text are written separately, so a new option has
// to go into both.
const ToolCommand extract_command{"extract", "extract FILE.grp [INDEX...] [-o DIR] [--format png|pcx] [--force]", "the images as DIR/001.png, ...", {{"-o", true}, {"--format", true}, {"--force", false}}, container_extract_command,
    "usage: grptool extract FILE.grp [INDEX...] [-o DIR] [--format png|pcx] [--force]\n"
    "\n"
    "Writes the images (all, or those with the given indices, from 1) as\n"
    "DIR/001.png, DIR/002.png, ... through the file's palette: PNG with the\n"
    "palette widened from 6 to 8 bits as the display shows it, or PCX. DIR\n"
    "(default the current folder) is created when missing. Existing files are\n"
    "replaced only with --force, and never the group file itself. Every image\n"
    "and every name is checked before the first file is written; a write that\n"
    "fails later (a full disk) keeps the files written before it.\n"};

const ToolCommand check_command{"check", "check FILE.grp", "the first fault, with its offset", {}, container_check_command,
    "usage: grptool check FILE.grp\n"
    "\n"
    "Exit status 0 when the header and every counted image are whole; otherwise\n"
    "1 and the first fault with its byte offset: no signature, a count of 0, a\n"
    "header or image cut short, an image bigger than an image block holds.\n"
    "Bytes after the last counted image and palette components above 63 are\n"
    "reported as warnings.\n"};

// --key takes a value, which pack() below parses and limits to 0 to 255; --remap and --force are
// bare switches.
const ToolCommand pack_command{"pack", "pack OUT.grp IN... [--remap] [--key INDEX] [--force]", "a new group file from PCX and PNG pictures", {{"--remap", false}, {"--key", true}, {"--force", false}}, container_pack_command,
    "usage: grptool pack OUT.grp IN... [--remap] [--key INDEX] [--force]\n"
    "\n"
    "Makes a new group file of the pictures, in order, at most 255, each of at\n"
    "most 64,000 pixels: 256-colour PCX, and PNG of any kind.\n"
    "\n"
    "When the first picture is indexed (PCX or palette PNG), the file takes its\n"
    "palette. A later picture whose pixels use a colour that differs there (or,\n"
    "for a PNG of colours, that the palette lacks) is refused, unless --remap\n"
    "is given: each such colour then becomes the palette's nearest colour by\n"
    "the squared distance of the 6-bit red, green and blue components (the\n"
    "lowest index on a tie).\n"
    "\n"
    "When the first picture is a grey, RGB or RGBA PNG, the palette is built\n"
    "from the colours of all the pictures, at 6 bits a component as the file\n"
    "holds them, exactly: each colour takes the next index from 0 in the order\n"
    "the pictures come and their pixels row by row. More than 256 colours are\n"
    "refused with their count.\n"
    "\n"
    "--key INDEX gives fully transparent pixels that colour index (kept out of\n"
    "the palette built); without it they are refused, and so are pixels only\n"
    "partly transparent. An existing OUT.grp is replaced only with --force.\n"};

// Here -o names the output file, while for extract it names a folder.
const ToolCommand repair_command{"repair", "repair FILE.grp -o OUT.grp [--force]", "a copy holding every whole counted image", {{"-o", true}, {"--force", false}}, container_repair_command,
    "usage: grptool repair FILE.grp -o OUT.grp [--force]\n"
    "\n"
    "Writes a copy holding every whole counted image, with the count set to\n"
    "match, and says what it dropped: images cut short and those counted after\n"
    "them, images too big to hold, bytes after the last counted image. FILE.grp\n"
    "is never changed; an existing OUT.grp is replaced only with --force.\n"};

// The kit's extract handler comes here through `container`, with the indices already turned into
// numbers. This part settles only the format and the folder and leaves the work to
// grptool_extract.
int extract(const CommandRun& run, const std::vector<unsigned>& indices) {
    GrptoolFormat format = GRPTOOL_PNG;
    const std::string f = run.value("--format", "png");
    // The comparison is exact, so "PNG" in capitals is refused with a usage message.
    if (f == "pcx")
        format = GRPTOOL_PCX;
    else if (f != "png")
        return run.usage("extract: the format is png or pcx, not '" + f + "'");
    const std::string dir = run.value("-o", ".");
    // A missing -o gives "." above, so the folder is empty only when -o was given an empty value.
    if (dir.empty()) return run.usage("extract: -o needs a folder");
    return grptool_extract(run.operands()[0].c_str(), indices.data(), indices.size(), dir.c_str(), format,
                           run.has("--force"), run.out, run.err);
}

// Operand 0 is the output and the rest are the pictures, in the order they take in the file. At
// least one operand must be there, as ops[0] is used below.
int pack(const CommandRun& run) {
    const auto& ops = run.operands();
    // These pointers borrow from the strings in run's operands, which outlive the call to
    // grptool_pack. For OUT.grp a.pcx b.png the loop starts at 1 and collects two names.
    std::vector<const char*> inputs;
    for (size_t i = 1; i < ops.size(); ++i) inputs.push_back(ops[i].c_str());
    unsigned long key = 0;
    const bool keyed = run.has("--key");
    if (keyed && !parse_number(run.value("--key"), 0, 255, key))
        return run.usage("pack: '" + run.value("--key") + "' is not a colour index (0 to 255)");
    // -1 stands for no key, because 0 is itself a colour index: --key 0 passes 0, and leaving
    // --key out passes -1.
    return grptool_pack(ops[0].c_str(), inputs.data(), inputs.size(), run.has("--remap"),
                        keyed ? static_cast<int>(key) : -1, run.has("--force"), run.out, run.err);
}

// Joins the format from grptool.cpp to the two functions above, the only commands that need code
// of their own here; list, check and repair need none.
const ContainerTool container{group_files, "picture", "grp", extract, pack};

}  // namespace

// The streams are parameters, so a caller can send the output and the messages wherever it likes;
// the result is the exit status.
extern "C" int grptool_main(int argc, char** argv, FILE* out, FILE* err) {
    // The five commands, then those of tools/grptool/commands/, one file each.
    static const ToolCommandLine line = [] {
        // Built once, on the first call, and kept for later ones. It holds pointers to the
        // commands, which works because they are all objects with static storage.
        ToolCommandLine l{"grptool", "Looks inside group files (.grp) and makes them from pictures.",
                          {&list_command, &extract_command, &check_command, &pack_command, &repair_command},
                          &container};
        // Added commands go behind the five built in, so those keep their places however many
        // files the folder holds.
        for (const ToolCommand* c : grptool_added_commands()) l.commands.push_back(c);
        return l;
    }();
    return run_tool(line, argc, argv, out, err);
}
