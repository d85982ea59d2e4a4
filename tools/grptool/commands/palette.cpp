// grptool palette: the colours of a group file's palette, as the file holds
// them and as the display shows them.
#include <cstdio>
#include <string>

#include "platform/display.h"
#include "tools/common/cli.h"
#include "tools/grptool/format.h"

namespace {

using namespace zl::tools;

int palette(const CommandRun& run) {
    if (run.operands().size() != 1) return run.usage("palette takes one group file");
    const std::string path = run.operands()[0];
    // The header, and no more than the first image: the palette is all it needs.
    const ContainerScan s = container_scan(group_files, path, 1, false, false);
    if (!s.readable) {
        report(run.err, run.line.tool, path + ": " + s.fault);
        return status_refused;
    }
    std::fprintf(run.out, "index  red  green  blue  shown\n");
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t* c = s.header.data() + i * 3;
        std::fprintf(run.out, "%5u  %3u  %5u  %4u  #%02x%02x%02x\n", i, c[0], c[1], c[2],
                     zl::platform::dac_to_8bit(c[0]), zl::platform::dac_to_8bit(c[1]),
                     zl::platform::dac_to_8bit(c[2]));
    }
    return status_ok;
}

}  // namespace

extern const ToolCommand grptool_palette_command{
    "palette", "palette FILE.grp", "the palette's colours, as stored and as shown", {}, palette,
    "usage: grptool palette FILE.grp\n"
    "\n"
    "Prints a line per colour of the file's palette: its index, its red, green\n"
    "and blue components as the file holds them (0-63), and the colour as the\n"
    "display shows it (#rrggbb, each component widened from 6 to 8 bits). A\n"
    "component above 63 shows as its low six bits.\n"};
