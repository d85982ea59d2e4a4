// grptool's command line: `grptool <command> [options]`.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cli.h"
#include "tools/grptool/grptool.h"

namespace {

using namespace zl::tools;

const char* const overview =
    "usage: grptool <command> [options]\n"
    "\n"
    "Looks inside group files (.grp) and makes them from pictures.\n"
    "\n"
    "commands:\n"
    "  list FILE.grp                     the images: index, size, stored bytes, offset\n"
    "  extract FILE.grp [INDEX...] [-o DIR] [--format png|pcx] [--force]\n"
    "                                    the images as DIR/001.png, ...\n"
    "  check FILE.grp                    the first fault, with its offset\n"
    "  pack OUT.grp IN... [--remap] [--key INDEX] [--force]\n"
    "                                    a new group file from PCX and PNG pictures\n"
    "  repair FILE.grp -o OUT.grp [--force]\n"
    "                                    a copy holding every whole counted image\n"
    "\n"
    "'grptool help <command>' describes one command. Exit status: 0 success,\n"
    "1 a refused or bad file, 2 a usage error.\n";

const std::vector<ToolCommand> commands = {
    {"list",
     "usage: grptool list FILE.grp\n"
     "\n"
     "Prints the image count, then a line per image: its index (from 1), width,\n"
     "height, the bytes it takes in the file (head included) and its offset.\n",
     {}},
    {"extract",
     "usage: grptool extract FILE.grp [INDEX...] [-o DIR] [--format png|pcx] [--force]\n"
     "\n"
     "Writes the images (all, or those with the given indices, from 1) as\n"
     "DIR/001.png, DIR/002.png, ... through the file's palette: PNG with the\n"
     "palette widened from 6 to 8 bits as the display shows it, or PCX. DIR\n"
     "(default the current folder) is created when missing. Existing files are\n"
     "replaced only with --force, and never the group file itself. Every image\n"
     "and every name is checked before the first file is written; a write that\n"
     "fails later (a full disk) keeps the files written before it.\n",
     {{"-o", true}, {"--format", true}, {"--force", false}}},
    {"check",
     "usage: grptool check FILE.grp\n"
     "\n"
     "Exit status 0 when the header and every counted image are whole; otherwise\n"
     "1 and the first fault with its byte offset: no signature, a count of 0, a\n"
     "header or image cut short, an image bigger than an image block holds.\n"
     "Bytes after the last counted image and palette components above 63 are\n"
     "reported as warnings.\n",
     {}},
    {"pack",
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
     "partly transparent. An existing OUT.grp is replaced only with --force.\n",
     {{"--remap", false}, {"--key", true}, {"--force", false}}},
    {"repair",
     "usage: grptool repair FILE.grp -o OUT.grp [--force]\n"
     "\n"
     "Writes a copy holding every whole counted image, with the count set to\n"
     "match, and says what it dropped: images cut short and those counted after\n"
     "them, images too big to hold, bytes after the last counted image. FILE.grp\n"
     "is never changed; an existing OUT.grp is replaced only with --force.\n",
     {{"-o", true}, {"--force", false}}},
};

int extract(const ContainerRequest& request) {
    GrptoolFormat format = GRPTOOL_PNG;
    const std::string f = request.value("--format", "png");
    if (f == "pcx")
        format = GRPTOOL_PCX;
    else if (f != "png")
        return request.usage("extract: the format is png or pcx, not '" + f + "'");
    const std::string dir = request.value("-o", ".");
    if (dir.empty()) return request.usage("extract: -o needs a folder");
    return grptool_extract(request.operands()[0].c_str(), request.indices.data(), request.indices.size(), dir.c_str(),
                           format, request.force, request.out, request.err);
}

int pack(const ContainerRequest& request) {
    const auto& ops = request.operands();
    std::vector<const char*> inputs;
    for (size_t i = 1; i < ops.size(); ++i) inputs.push_back(ops[i].c_str());
    unsigned long key = 0;
    const bool keyed = request.parsed.has("--key");
    if (keyed && !parse_number(request.value("--key"), 0, 255, key))
        return request.usage("pack: '" + request.value("--key") + "' is not a colour index (0 to 255)");
    return grptool_pack(ops[0].c_str(), inputs.data(), inputs.size(), request.parsed.has("--remap"),
                        keyed ? static_cast<int>(key) : -1, request.force, request.out, request.err);
}

const ContainerTool tool{{"grptool", overview, commands}, "group file", "image", "picture", "grp",
                         grptool_list, grptool_check, grptool_repair, extract, pack};

}  // namespace

extern "C" int grptool_main(int argc, char** argv, FILE* out, FILE* err) {
    return run_container_tool(tool, argc, argv, out, err);
}
