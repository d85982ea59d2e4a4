// grptool palette as a process: every colour of a file's palette as stored
// and as shown, its help and place in the overview, and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/grp/grp.h"
#include "tests/grptool/tool_files.h"

namespace {

using namespace zl::test;

// Each test makes its file afresh through make_file, in a folder that belongs to that test's own
// fixture object, so no test sees another's files.
class GrptoolPalette : public ::testing::Test {
protected:
    // A group file of one 1 x 1 image whose palette runs 0, 1, 2, ... with
    // colour 255 at 63, 64 (shown as 0) and 255 (shown as 63).
    std::string make_file() {
        // The path is returned even when grp_open fails. The failed expectation is recorded and
        // the caller's run of the tool then fails too.
        const std::string path = (dir / "p.grp").string();
        GroupFile* g = grp_open(path.c_str(), MODE_CREATE);
        EXPECT_NE(g, nullptr);
        if (!g) return path;
        // Colour c holds components 3c, 3c + 1 and 3c + 2, each modulo 64. Colour 21 therefore
        // gets 63, 0, 1, the row that shows the wrap from 63 to 0.
        for (size_t i = 0; i < PALETTE_SIZE; ++i) g->palette[i] = static_cast<uint8_t>(i % 64);
        const uint8_t last[3] = {63, 64, 255};
        // Colour 255 starts at component 3 * 255 = 765, so these three bytes replace the 61, 62,
        // 63 that the loop left there.
        std::memcpy(g->palette + 765, last, 3);
        // Width 1 and height 1 as little-endian 16-bit numbers, then the single pixel, index 9.
        const uint8_t block[] = {1, 0, 1, 0, 9};
        EXPECT_EQ(grp_write_image(g, block), 1);
        // The test sets the image count itself, after the write and before the close.
        g->count = 1;
        EXPECT_EQ(grp_close(g), 1);
        return path;
    }
    TempDir dir;
};

TEST_F(GrptoolPalette, ListsEveryColourAsStoredAndAsShown) {
    const ProcessResult r = run_tool("grptool", {"palette", make_file()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    // Cuts the output at each newline. Text after the last newline would not be counted, so 257
    // means a heading and 256 finished rows, and colour n stands in lines[n + 1].
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "index  red  green  blue  shown");
    EXPECT_EQ(lines[1], "    0    0      1     2  #000408");
    // 63 widens to 63 * 4 + 3 = 255, and 1 to 4, hence ff0004.
    EXPECT_EQ(lines[22], "   21   63      0     1  #ff0004") << "63 is shown as full intensity";
    // 64 and 255 keep their stored values in the columns, while the shown colour takes 64 as 0 and
    // 255 as 63.
    EXPECT_EQ(lines[256], "  255   63     64   255  #ff00ff") << "components above 63 show as their low six bits";
}

TEST_F(GrptoolPalette, HasItsHelpAndItsLineInTheOverview) {
    ProcessResult r = run_tool("grptool", {"help", "palette"});
    EXPECT_EQ(r.exit_code, 0);
    // A search from the end limited to position 0 matches just at the start, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("usage: grptool palette FILE.grp\n", 0), 0u) << r.out;
    r = run_tool("grptool", {"palette", "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("usage: grptool palette FILE.grp\n", 0), 0u) << r.out;
    r = run_tool("grptool", {"--help"});
    EXPECT_TRUE(contains(r.out, "\n  palette FILE.grp                  the palette's colours, as stored and as shown\n"))
        << r.out;
}

TEST_F(GrptoolPalette, RefusesWhatIsNotAWholeHeader) {
    const std::string good = make_file();
    write_file(dir / "text.grp", std::string("not a group file\n"));
    Bytes cut = read_file(good);
    // The palette fills offsets 16 to 783, so a file of 100 bytes has its signature and count but
    // not the whole palette.
    cut.resize(100);
    write_file(dir / "cut.grp", cut);
    // Taken after the input files are written, so a difference at the end can come only from the
    // runs below.
    const Snapshot before = snapshot(dir.path());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"palette"}, 2, "grptool: palette takes one group file\nsee 'grptool help palette'\n"},
        {{"palette", good, good}, 2, "grptool: palette takes one group file\nsee 'grptool help palette'\n"},
        {{"palette", good, "-o", "x"}, 2, "grptool: palette: unknown option '-o'\nsee 'grptool help palette'\n"},
        {{"palette", (dir / "text.grp").string()}, 1,
         "grptool: " + (dir / "text.grp").string() + ": not a group file: no signature \"" GRP_SIGNATURE
         "\" at offset 0\n"},
        {{"palette", (dir / "cut.grp").string()}, 1,
         "grptool: " + (dir / "cut.grp").string() +
             ": the header is cut short at offset 100, inside the palette (it ends at 784)\n"},
        {{"palette", (dir / "missing.grp").string()}, 1,
         "grptool: " + (dir / "missing.grp").string() + ": cannot open: No such file or directory\n"},
    };
    // Misuse of the command line ends with status 2 and a pointer to the help, a bad or missing
    // file with status 1. Both messages are compared whole, and nothing may reach standard output,
    // not even the heading.
    for (const Case& c : cases) {
        const ProcessResult r = run_tool("grptool", c.args);
        EXPECT_EQ(r.exit_code, c.status) << c.args.size();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(snapshot(dir.path()), before) << "palette only reads";
}

}  // namespace
