// grptool run as a process: its commands on group files made by imgpack from
// the test's own PCX pictures and from netpbm's and ImageMagick's, its outputs
// read back by those tools, and every command's refusals, each leaving the
// files as they were. The cases that need no peer tool run on the test's own
// pictures on every machine, and again on the peers' pictures where they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "media/grp/grp.h"
#include "tests/grptool/plain_files.h"
#include "tests/grptool/read_group.h"
#include "tests/grptool/tool_files.h"
#include "tests/pcx/netpbm.h"
#include "tests/pcx/pictures.h"

namespace fs = std::filesystem;
using namespace zl::test;

namespace {

// Widens six bits to eight by repeating the top two bits at the bottom, so 63 becomes 255 and 32
// becomes 130. Bits above the sixth are dropped: 64 shows as 0.
uint8_t display(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }
// A plain shift, as the extracted PCX palettes are expected to hold: 63 becomes 252, not the 255
// that display gives.
uint8_t pcx_stored(uint8_t v) { return static_cast<uint8_t>(v << 2); }

// The RGB an image shows through the palette, each 6-bit component widened by `widen`.
Bytes through_palette(const Bytes& block, const Bytes& palette, uint8_t (*widen)(uint8_t)) {
    // The block is a head of IMAGE_BLOCK_HEAD bytes and then one palette index per pixel. Index 10
    // takes palette bytes 30, 31 and 32.
    Bytes rgb;
    for (size_t i = IMAGE_BLOCK_HEAD; i < block.size(); ++i)
        for (int c = 0; c < 3; ++c) rgb.push_back(widen(palette[block[i] * 3u + c]));
    return rgb;
}

// Sizes are stored low byte first: 0x90, 0x01 is 0x190, or 400. The shift binds tighter than the
// bitwise or, so no brackets are needed.
uint32_t width_of(const Bytes& block) { return block[0] | block[1] << 8; }
uint32_t height_of(const Bytes& block) { return block[2] | block[3] << 8; }

// A PNG file as netpbm or ImageMagick decodes it, as RGB.
std::optional<PnmImage> read_png_with(PcxTool tool, const fs::path& png, const fs::path& ppm) {
    // pngtopnm writes to standard output and needs the redirection. convert names its output
    // itself, and the ppm: prefix fixes the format whatever the file's extension is.
    const std::string command = tool == PcxTool::netpbm
                                    ? "pngtopnm " + sh_quote(png) + " > " + sh_quote(ppm)
                                    : "convert " + sh_quote(png) + " " + sh_quote("ppm:" + ppm.string());
    // A tool that fails gives an empty result, so the caller's assertion can name the tool and the
    // image.
    if (!shell(command + " 2>/dev/null")) return std::nullopt;
    return read_pnm(ppm);
}

// Holds what the tests share: making pictures, packing them into a group file and running the
// tool. Pictures go to work and group files to dir, so that a comparison of dir before and after a
// run isn't disturbed by the peers' files. The source decides who writes the PCX pictures.
class GrptoolFiles : public ::testing::Test {
protected:
    void require_peers() {
        if (!have_tool(PcxTool::netpbm) || !have_tool(PcxTool::imagemagick))
            ZL_PEER_MISSING("netpbm or ImageMagick is not installed");
    }
    ProcessResult grptool(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        return run_tool("grptool", args, options);
    }
    // A PCX picture written by `tool`, or by the test itself with its own files.
    fs::path pcx(PcxTool tool, uint32_t w, uint32_t h, unsigned variant) {
        // The maker is part of the name so that pictures of the same size and variant from
        // different tools don't overwrite each other. With the test's own files both tools map to
        // "own", and the same picture simply has one file.
        const std::string maker = source == FileSource::own ? "own" : tool_name(tool);
        const fs::path file =
            work / (maker + std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(variant) + ".pcx");
        // The pixels depend on the size and variant but not on the tool, so tests can expect the
        // same picture from either source.
        const Picture picture = make_picture(w, h, 256, variant);
        if (source == FileSource::own) {
            write_file(file, plain_pcx(picture));
        } else {
            EXPECT_TRUE(tool_write_pcx(tool, picture, file));
        }
        return file;
    }
    // An indexed PNG of the picture, written by ImageMagick.
    fs::path png(const Picture& picture, const std::string& name, const std::string& type = "PNG8") {
        // The picture goes through a PPM file, which has no palette. The type prefix, PNG8 by
        // default, is what makes ImageMagick write palette indices instead of full colour.
        const fs::path ppm = work / (name + ".ppm"), file = work / (name + ".png");
        write_ppm(ppm, picture.width, picture.height, picture.rgb);
        EXPECT_TRUE(shell("convert " + sh_quote(ppm) + " " + type + ":" + sh_quote(file)));
        return file;
    }
    // A group file of the pictures, made by imgpack.
    fs::path imgpack(const std::vector<fs::path>& pictures, const std::string& name) {
        // The result lies in dir, among the files the tests watch for changes, and not in work
        // with its pictures.
        return pack_with("imgpack", pictures, dir / name);
    }
    // The three sizes differ so that a message or a row about the wrong image can't pass by
    // chance. Expected texts below quote 33 x 21, 64 x 10 and the name three.grp, so changing
    // these values means changing those texts.
    fs::path three_images() {
        return imgpack({pcx(PcxTool::netpbm, 40, 30, 1), pcx(PcxTool::imagemagick, 33, 21, 2),
                        pcx(PcxTool::netpbm, 64, 10, 3)},
                       "three.grp");
    }

    // The default suits tests that always need the peers.
    FileSource source = FileSource::peers;
    TempDir dir;  // the files the tool is run on
    TempDir scratch;
    // Initialised from scratch, which therefore has to be declared first: members are built in the
    // order of their declaration.
    fs::path work = scratch.path();  // pictures and peers' outputs
};

// The cases whose pictures may come from anywhere, and those that read
// grptool's outputs back with the peers or give it pictures only they write.
using GrptoolTest = OnBothSources<GrptoolFiles>;
using GrptoolPeerTest = OnPeersFiles<GrptoolFiles>;
// Each TEST_P below runs once for each of the two sources, with the source's name in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Pictures, GrptoolTest, ::testing::Values(FileSource::own, FileSource::peers),
                         source_param_name);

TEST_P(GrptoolTest, CommandLineHelpVersionAndUsageErrors) {
    // A real group file, so that a refusal such as the one of index 0 is about the argument and
    // not about the file.
    const std::string grp = three_images().string();
    // Each row gives the arguments, the status, and a text expected on standard output and on
    // standard error. Image indices count from 1, so 0 is refused like a word. out.grp and a.png
    // don't exist here: the bad key has to be reported as misuse with status 2, before any missing
    // picture. --remap belongs to pack, so repair has to refuse it.
    expect_usage("grptool", dir.path(), {
        {{"--help"}, 0, "usage: grptool <command>", ""},
        {{"help"}, 0, "usage: grptool <command>", ""},
        {{"--version"}, 0, "grptool (zorlam media toolkit) " ZL_VERSION "\n", ""},
        {{"help", "extract"}, 0, "usage: grptool extract FILE.grp [INDEX...]", ""},
        {{"pack", "--help"}, 0, "squared distance", ""},
        {{}, 2, "", "usage: grptool <command>"},
        {{"lists", grp}, 2, "", "'lists' is not a grptool command"},
        {{"help", "frobnicate"}, 2, "", "'frobnicate' is not a grptool command"},
        {{"list"}, 2, "", "list takes one group file"},
        {{"check", grp, grp}, 2, "", "check takes one group file"},
        {{"list", "--force", grp}, 2, "", "unknown option '--force'"},
        {{"extract", grp, "0"}, 2, "", "'0' is not an image index"},
        {{"extract", grp, "two"}, 2, "", "'two' is not an image index"},
        {{"extract", grp, "--format", "gif"}, 2, "", "the format is png or pcx, not 'gif'"},
        {{"extract", grp, "-o"}, 2, "", "option '-o' needs a value"},
        {{"pack", "out.grp"}, 2, "", "pack needs the output file and at least one picture"},
        {{"pack", "out.grp", "a.png", "--key", "256"}, 2, "", "'256' is not a colour index (0 to 255)"},
        {{"repair", grp}, 2, "", "repair needs -o OUT.grp"},
        {{"repair", grp, "-o", "x", "--remap"}, 2, "", "unknown option '--remap'"},
    });
}

TEST_P(GrptoolTest, ListAndCheckOfAMissingFileOrToAFullDisk) {
    expect_missing_and_full_disk("grptool", three_images(), dir / "missing.grp");
}

TEST_P(GrptoolTest, ListShowsCountSizesStoredBytesAndOffsets) {
    const fs::path grp = three_images();
    const auto g = read_group(grp);
    // The test reads the file with its own reader, and stops here if that fails because the loop
    // below indexes three images.
    ASSERT_TRUE(g && g->images.size() == 3);
    std::string expected = "3 images\nindex  width  height    bytes     offset\n";
    for (size_t i = 0; i < 3; ++i) {
        char line[80];
        // The column widths have to match the tool's to the last space, since the whole output is
        // compared. The five columns and their gaps take 41 characters with the newline, well
        // within the buffer, and images are numbered from 1.
        std::snprintf(line, sizeof line, "%5zu  %5u  %6u  %7ld  %9ld\n", i + 1, width_of(g->images[i]),
                      height_of(g->images[i]), g->stored[i], g->offsets[i]);
        expected += line;
    }
    const ProcessResult r = grptool({"list", grp.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // The first image follows the header directly.
    EXPECT_EQ(g->offsets[0], GRP_HEADER_SIZE);
    // The last image ends where the file ends, so offsets and stored sizes together account for
    // the file's tail.
    EXPECT_EQ(static_cast<uintmax_t>(g->offsets[2] + g->stored[2]), fs::file_size(grp));
}

// A group file packed by imgpack from netpbm and ImageMagick pictures comes
// out as PNG and PCX files that both tools read back to the pixels the file
// shows through its palette.
TEST_F(GrptoolPeerTest, ExtractedPngAndPcxReadBackByPeersThroughThePalette) {
    if (!ZL_TOOLS_HAVE_PNG) GTEST_SKIP() << "grptool was built without libpng";
    // 320 x 200 is 64,000 pixels, the most that an image may hold. It is packed last because the
    // palette of the last picture is the one the file keeps.
    const Picture last = make_picture(320, 200, 256, 4);
    const fs::path last_pcx = work / "last.pcx";
    ASSERT_TRUE(tool_write_pcx(PcxTool::imagemagick, last, last_pcx));
    const fs::path grp = imgpack({pcx(PcxTool::netpbm, 40, 30, 1), pcx(PcxTool::imagemagick, 33, 21, 2), last_pcx},
                                 "peers.grp");
    const auto g = read_group(grp);
    ASSERT_TRUE(g && g->images.size() == 3);

    // Kept to show that both extractions leave the group file as it was.
    const Bytes grp_bytes = read_file(grp);
    ProcessResult r = grptool({"extract", grp.string(), "-o", (dir / "png").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = grptool({"extract", grp.string(), "-o", (dir / "pcx").string(), "--format", "pcx"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(grp), grp_bytes);
    // One file for each image and nothing else, such as a leftover partial output.
    EXPECT_EQ(snapshot(dir / "png").size(), 3u);

    for (size_t i = 0; i < 3; ++i) {
        char name[8];
        // Files are named by the image number from 1, padded to three digits: 001, 002, 003.
        std::snprintf(name, sizeof name, "%03zu", i + 1);
        const Bytes& block = g->images[i];
        // The two formats widen the same palette differently, so each needs its own expectation: a
        // stored 63 is 255 in the PNG and 252 in the PCX.
        const Bytes shown = through_palette(block, g->palette, display);
        const Bytes in_pcx = through_palette(block, g->palette, pcx_stored);
        const fs::path png_file = dir / "png" / (std::string(name) + ".png");
        const fs::path pcx_file = dir / "pcx" / (std::string(name) + ".pcx");
        for (PcxTool tool : {PcxTool::netpbm, PcxTool::imagemagick}) {
            // The same PPM path serves each round. The assertion on the result stops the test if a
            // tool fails, so a stale file from the round before is not compared.
            const auto image = read_png_with(tool, png_file, work / "png.ppm");
            ASSERT_TRUE(image) << tool_name(tool) << " " << name;
            EXPECT_EQ(image->width, width_of(block));
            EXPECT_EQ(image->height, height_of(block));
            EXPECT_EQ(image->samples, shown) << tool_name(tool) << " " << name;
        }
        for (PcxTool tool : {PcxTool::netpbm, PcxTool::imagemagick}) {
            const auto image = tool_read_pcx(tool, pcx_file);
            ASSERT_TRUE(image) << tool_name(tool) << " " << name;
            EXPECT_EQ(image->samples, in_pcx) << tool_name(tool) << " " << name;
        }
    }
    // The file's palette is the last picture's, so that one shows its own colours.
    Bytes expected;
    // An 8-bit component loses its low two bits when stored and is widened again for show: 200 is
    // stored as 50 and comes back as 203.
    for (uint8_t c : last.rgb) expected.push_back(display(c >> 2));
    EXPECT_EQ(through_palette(g->images[2], g->palette, display), expected);
    // That full-screen picture in 256 colours takes at most 5 % more bytes
    // than netpbm's PNG of the same pixels.
    const fs::path ppm = work / "last.ppm", peer_png = work / "last.png";
    // The extracted PNG is decoded and encoded again by netpbm, so both files hold the same pixels
    // and their sizes can be compared fairly.
    ASSERT_TRUE(shell("pngtopnm " + sh_quote(dir / "png" / "003.png") + " > " + sh_quote(ppm) + " && pnmtopng " +
                      sh_quote(ppm) + " > " + sh_quote(peer_png) + " 2>/dev/null"));
    EXPECT_LE(static_cast<double>(fs::file_size(dir / "png" / "003.png")),
              1.05 * static_cast<double>(fs::file_size(peer_png)));
}

// Image code of a width x height image whose every pixel is 7: runs of 63
// and the rest of each row.
Bytes plain_image(uint32_t width, uint32_t height) {
    // The 4-byte head, low bytes first: 300 is 0x012C and gives 0x2C, 0x01.
    Bytes b = {static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(height >> 8)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width;) {
            // A run is capped at 63, the most its marker can count, and at the end of the row, so
            // no run crosses into the next one. A row of 300 takes four runs of 63 and one of 48,
            // ten bytes, and 300 rows take 3,000 bytes after the head.
            const uint32_t n = std::min<uint32_t>(63, width - x);
            // A marker is 0xC0 plus the length, up to 0xFF for 63, and the repeated value follows
            // it.
            b.push_back(static_cast<uint8_t>(0xC0 + n));
            b.push_back(7);
            x += n;
        }
    return b;
}

// Damaged copies of a good three-image file, with the message check gives.
std::vector<Damage> damaged_files(const Bytes& good, const Group& g) {
    // Takes an index from 0, while the messages number images from 1: at(2) is where image 3
    // starts.
    const auto at = [&](size_t i) { return std::to_string(g.offsets[i]); };
    const std::string size = std::to_string(good.size());
    std::vector<Damage> d;
    Bytes b = good;
    b[3] = 'X';
    d.push_back({"bad signature", b, 1, "not a group file: no signature \"zorlam GRP 1.0\" at offset 0"});
    b = good;
    // The signature is 14 characters and a closing zero at offset 14. The text still looks right
    // here, but without the zero it must not be accepted.
    b[14] = ' ';
    const std::string unsigned_file = "not a group file: no signature \"zorlam GRP 1.0\" at offset 0";
    d.push_back({"signature not ended by 0", b, 1, unsigned_file});
    d.push_back({"ten bytes", head_of(good, 10), 1, unsigned_file});
    // Fifteen bytes are exactly the signature, so the fault is the missing count at offset 15 and
    // no longer the signature.
    d.push_back({"no count", head_of(good, 15), 1, "the header is cut short at offset 15, before the image count"});
    b = good;
    b[15] = 0;
    d.push_back({"count 0", b, 1, "the image count at offset 15 is 0"});
    // 500 lies between the palette's first byte at 16 and its end at 784.
    d.push_back({"palette cut", head_of(good, 500), 1, "the header is cut short at offset 500, inside the palette"});
    // Ten bytes into image 3 its 4-byte head is whole, so the message can name the size.
    const size_t cut3 = static_cast<size_t>(g.offsets[2]) + 10;
    d.push_back({"image 3 cut", head_of(good, cut3), 1,
                 "image 3 at offset " + at(2) + " (64 x 10) is cut short: the file ends at offset " +
                     std::to_string(cut3)});
    // Two bytes into image 2 only half its head is left. The size is unknown and the message has
    // to say so instead of giving one.
    const size_t cut2 = static_cast<size_t>(g.offsets[1]) + 2;
    d.push_back({"image 2 head cut", head_of(good, cut2), 1,
                 "image 2 at offset " + at(1) + " is cut short: the file ends at offset " + std::to_string(cut2) +
                     ", inside its 4-byte head"});
    b = good;
    // With a count of 4 and three images, image 4 would start exactly at the end of the file, so
    // its offset and the file's end are the same number.
    b[15] = 4;
    d.push_back({"count beyond the images", b, 1,
                 "image 4 at offset " + size + " is cut short: the file ends at offset " + size});
    // Image 1, then a whole image that is too large, then the old images 2 and 3. The count
    // becomes 4, so size is the only fault.
    b = head_of(good, static_cast<size_t>(g.offsets[1]));
    const Bytes big = plain_image(300, 300);
    b.insert(b.end(), big.begin(), big.end());
    b.insert(b.end(), good.begin() + g.offsets[1], good.end());
    b[15] = 4;
    // 300 * 300 pixels and the 4-byte head make 90,004 bytes, against a limit of 64,000 pixels.
    d.push_back({"image too big", b, 1,
                 "image 2 at offset " + at(1) + " is 300 x 300, 90,004 bytes as a block: more than an image holds"});
    b = good;
    // The palette starts at 16 and colour 10 at 16 + 30 = 46, so this is its second component, at
    // offset 47. The low six bits of 128 are 0. Such a file can still be shown, so the status
    // stays 0 with a warning.
    b[16 + 3 * 10 + 1] = 0x80;
    d.push_back({"palette above 63", b, 0, "warning: colour 10 at offset 47 has a component of 128, above 63; it shows as 0"});
    b = good;
    // The counted images are all whole, so extra bytes after them are a warning too, not a
    // failure.
    b.insert(b.end(), {1, 2, 3, 4, 5});
    d.push_back({"bytes after the images", b, 0,
                 "warning: 5 bytes after the last counted image, from offset " + size});
    return d;
}

TEST_P(GrptoolTest, CheckAndListReportTheFirstFaultWithItsOffset) {
    const fs::path grp = three_images();
    const auto g = read_group(grp);
    ASSERT_TRUE(g && g->images.size() == 3);
    const Bytes good = read_file(grp);

    // The undamaged file has to pass first. Otherwise the reports below might come from the file
    // itself and not from the damage.
    ProcessResult r = grptool({"check", grp.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, grp.string() + ": 3 images, all whole\n");
    EXPECT_EQ(r.err, "");

    // The damaged copies get their own name, which leaves three.grp untouched.
    expect_check_reports("grptool", dir.path(), dir / "damaged.grp", "3 images, all whole", damaged_files(good, *g),
                         false);
}

TEST_P(GrptoolTest, ExtractRefusesWithoutWritingAnything) {
    if (!ZL_TOOLS_HAVE_PNG) GTEST_SKIP() << "grptool was built without libpng";
    const std::string grp = three_images().string();
    const auto g = read_group(grp);
    ASSERT_TRUE(g);
    const Bytes good = read_file(grp);
    // Twenty bytes into image 2: image 1 stays whole, image 2 has its head but not its pixels, and
    // image 3 can't be reached.
    write_file(dir / "cut.grp", head_of(good, static_cast<size_t>(g->offsets[1]) + 20));
    fs::create_directory(dir / "out");
    // Standing in the way of the second output, this file shows that existing names are checked
    // before the first output is written: a 001.png left behind would count as a change.
    write_file(dir / "out" / "002.png", std::string("mine"));
    write_file(dir / "plain", std::string("a file"));
    const std::string out = (dir / "out").string();
    // Asking the cut file for image 3 reports image 2, because an image's start is known only
    // after walking over the ones before it. An index past the count is refused with the number
    // the file holds.
    expect_refusals("grptool", dir.path(), {
        {{"extract", grp, "-o", out}, (fs::path(out) / "002.png").string() + " already exists (--force replaces it)"},
        {{"extract", grp, "1", "2", "-o", out, "--format", "png"}, "002.png already exists"},
        {{"extract", grp, "4", "-o", out}, "there is no image 4: the file holds 3"},
        {{"extract", (dir / "cut.grp").string(), "3", "-o", out},
         "image 2 at offset " + std::to_string(g->offsets[1]) + " (33 x 21) is cut short"},
        {{"extract", grp, "1", "-o", (dir / "plain").string()}, "plain is not a folder"},
        {{"extract", (dir / "missing.grp").string(), "-o", out}, "cannot open: No such file or directory"},
    }, true);

    // The whole images before a damaged one can still be had.
    ProcessResult r = grptool({"extract", (dir / "cut.grp").string(), "1", "-o", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Standard output names each file written, one on a line.
    EXPECT_EQ(r.out, (fs::path(out) / "001.png").string() + "\n");
    // --force replaces an existing file.
    r = grptool({"extract", grp, "2", "-o", out, "--force"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Checks that the old content is gone. Whether the pixels are right is the peers' test's
    // concern.
    EXPECT_NE(read_file(dir / "out" / "002.png"), Bytes({'m', 'i', 'n', 'e'}));

    // A file-size limit is a write error: reported, and nothing left behind.
    fs::create_directory(dir / "limited");
    // The limit is lower than even the first PNG needs, so the write fails midway. The text is the
    // system's own for a file beyond its size limit.
    expect_size_limit_refused("grptool", dir.path(), {"extract", grp, "-o", (dir / "limited").string()}, 200,
                              "File too large");
}

// The nearest colour of the palette by the squared distance of the 6-bit components.
uint32_t nearest_distance(const Bytes& palette, const uint8_t* colour) {
    // Three squared differences of bytes sum to at most 195,075, so neither this start value nor
    // the sum can be mistaken for the other or overflow.
    uint32_t best = UINT32_MAX;
    for (unsigned i = 0; i < 256; ++i) {
        uint32_t d = 0;
        for (int c = 0; c < 3; ++c) {
            // The difference is taken as a signed int since it may be negative. An entry 10, 20,
            // 30 and a colour 12, 20, 29 give 4 + 0 + 1 = 5.
            const int e = int{palette[i * 3 + c]} - int{colour[c]};
            d += static_cast<uint32_t>(e * e);
        }
        best = std::min(best, d);
    }
    // Returns the distance and not the index, so that a test accepts whichever of several equally
    // near colours the tool picked.
    return best;
}

// Brings 8-bit colours to the palette's scale by dropping the low two bits, so 255 becomes 63.
Bytes six_bit(const Bytes& rgb) {
    Bytes out;
    for (uint8_t c : rgb) out.push_back(static_cast<uint8_t>(c >> 2));
    return out;
}

TEST_F(GrptoolPeerTest, PackOfIndexedPngsGivesThosePictures) {
    if (!ZL_TOOLS_HAVE_PNG) GTEST_SKIP() << "grptool was built without libpng";
    // Differing sizes and colour counts, 256 and 200, give the two pictures different palettes,
    // which the refusal below depends on.
    const Picture a = make_picture(60, 40, 256, 5), b = make_picture(50, 20, 200, 6);
    const fs::path a_png = png(a, "a"), b_png = png(b, "b");
    const fs::path out = dir / "packed.grp";

    // The same palette twice needs no remapping.
    ProcessResult r = grptool({"pack", out.string(), a_png.string(), a_png.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = read_group(out);
    ASSERT_TRUE(g && g->count == 2 && g->images.size() == 2);
    for (const Bytes& image : g->images) {
        EXPECT_EQ(width_of(image), 60u);
        EXPECT_EQ(height_of(image), 40u);
        // The identity function leaves the palette's 6-bit components as stored, to be compared
        // with the picture's colours on the same scale.
        EXPECT_EQ(through_palette(image, g->palette, [](uint8_t v) { return v; }), six_bit(a.rgb));
    }

    // Another palette is refused, and only --remap takes it.
    fs::remove(out);
    r = grptool({"pack", out.string(), a_png.string(), b_png.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, b_png.string() + ": its palette differs from the first picture's")) << r.err;
    EXPECT_TRUE(contains(r.err, "--remap"));
    EXPECT_FALSE(fs::exists(out));
    r = grptool({"pack", out.string(), a_png.string(), b_png.string(), "--remap"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    g = read_group(out);
    ASSERT_TRUE(g && g->images.size() == 2);
    // Remapping leaves the first picture exact, since the file takes its palette from there.
    EXPECT_EQ(through_palette(g->images[0], g->palette, [](uint8_t v) { return v; }), six_bit(a.rgb));
    const Bytes want = six_bit(b.rgb);
    const Bytes got = through_palette(g->images[1], g->palette, [](uint8_t v) { return v; });
    ASSERT_EQ(got.size(), want.size());
    for (size_t p = 0; p < want.size(); p += 3) {
        uint32_t d = 0;
        // The bytes are promoted to int before the subtraction, so a negative difference squares
        // correctly.
        for (int c = 0; c < 3; ++c) d += static_cast<uint32_t>((got[p + c] - want[p + c]) * (got[p + c] - want[p + c]));
        // The second picture can't be expected to match exactly. The rule is that no palette entry
        // lies nearer to the wanted colour than the one chosen, checked pixel by pixel, three
        // bytes each.
        ASSERT_EQ(d, nearest_distance(g->palette, want.data() + p)) << "pixel " << p / 3;
    }
}

// A PCX picture packed by grptool gives the file imgpack makes of it, wider
// than the page too.
TEST_P(GrptoolTest, PackOfPcxEqualsImgpack) {
    // 320 x 200 and 400 x 160 both have exactly 64,000 pixels, the limit, and the second is wider
    // than the page. 33 x 7 has an odd width.
    for (const auto& [w, h] : {std::pair{320u, 200u}, std::pair{400u, 160u}, std::pair{33u, 7u}}) {
        const fs::path picture = pcx(PcxTool::netpbm, w, h, 7);
        const fs::path ours = dir / "ours.grp";
        const fs::path theirs = imgpack({picture}, "theirs.grp");
        // The output name is the same for all three sizes, so from the second round on --force is
        // needed to replace it.
        const ProcessResult r = grptool({"pack", ours.string(), picture.string(), "--force"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, ours.string() + ": 1 image\n");
        // The files are compared byte for byte, so header, palette and run coding all have to
        // agree, not just the pixels.
        EXPECT_EQ(read_file(ours), read_file(theirs)) << w << " x " << h;
    }
}

TEST_P(GrptoolTest, PackRefusesWithoutWritingAnything) {
    const Picture small = make_picture(20, 10, 16, 8);
    const std::string good = pcx(PcxTool::netpbm, 20, 10, 8).string();
    const Bytes pcx_bytes = read_file(good);
    // The palette of a 256-colour PCX is at the end of the file, so losing the last 100 bytes cuts
    // into it.
    write_file(dir / "cut.pcx", head_of(pcx_bytes, pcx_bytes.size() - 100));
    write_file(dir / "notes.txt", std::string("not a picture\n"));
    // 400 x 200 is 80,000 pixels, over the limit of 64,000.
    fs::copy_file(pcx(PcxTool::netpbm, 400, 200, 9), dir / "big.pcx");
    const fs::path grp = three_images();
    write_file(dir / "existing.grp", std::string("keep me"));
    const std::string out = (dir / "new.grp").string();
    // In two cases the good picture comes first and the bad file second, so an output started
    // before all inputs are read would be noticed. --force allows replacing a file, but not one
    // that is also an input, and not a folder.
    std::vector<Refusal> cases = {
        {{"pack", out, good, (dir / "missing.pcx").string()}, "missing.pcx: cannot open: No such file or directory"},
        {{"pack", out, (dir / "notes.txt").string()}, "notes.txt: neither a PCX nor a PNG picture"},
        {{"pack", out, (dir / "cut.pcx").string()}, "cut.pcx: the PCX file is cut short"},
        {{"pack", out, (dir / "big.pcx").string()}, "big.pcx: the picture is 400 x 200: more than the 64,000 pixels"},
        {{"pack", out, grp.string()}, "three.grp: a group file, not a picture"},
        {{"pack", (dir / "existing.grp").string(), good}, "existing.grp already exists (--force replaces it)"},
        {{"pack", grp.string(), good, grp.string(), "--force"}, "three.grp: is also the output"},
        {{"pack", dir.path().string(), good, "--force"}, dir.path().string() + " is a folder"},
    };
    std::vector<std::string> many = {"pack", out};
    // The count is a single byte in the header, so 256 pictures are one too many even though each
    // is good by itself.
    for (int i = 0; i < 256; ++i) many.push_back(good);
    cases.push_back({many, "256 pictures: a group file holds at most 255"});
    // PNG pictures that only ImageMagick writes here.
    if (ZL_TOOLS_HAVE_PNG && source == FileSource::peers) {
        // 40 x 40 colours: red across, green down.
        EXPECT_TRUE(shell("convert -size 40x40 xc: -channel R -fx i/40 -channel G -fx j/40 PNG24:" +
                          sh_quote(dir / "rgb.png")));
        // 320 x 201 is 64,320 pixels, a single row over the limit, and with 16 colours the size is
        // the only thing to object to.
        fs::copy_file(png(make_picture(320, 201, 16, 1), "tall"), dir / "tall.png");
        Bytes png_bytes = read_file(png(small, "cut"));
        write_file(dir / "cut.png", head_of(png_bytes, png_bytes.size() / 2));
        // 40 x 40 pixels of different colours make 1,600, more than a palette's 256. The same
        // command is listed again below because a case checks one piece of the message, and the
        // advice on reducing the colours is a second piece.
        cases.push_back({{"pack", out, (dir / "rgb.png").string()}, "rgb.png: the pictures use 1,600 colours"});
        cases.push_back({{"pack", out, (dir / "rgb.png").string()}, "convert IN.png -colors 256 PNG8:OUT.png"});
        cases.push_back({{"pack", out, (dir / "tall.png").string()}, "tall.png: the picture is 320 x 201: more than"});
        cases.push_back({{"pack", out, (dir / "cut.png").string()}, "cut.png: the PNG file is damaged"});
    }
    // Runs after all inputs are in place, including the peers' pictures, so these don't count as
    // changes.
    expect_refusals("grptool", dir.path(), cases);

    // A file-size limit is a write error: reported, and nothing left behind.
    const fs::path big_pcx = pcx(PcxTool::netpbm, 320, 200, 10);
    // The limit leaves room for the header but not for this full-size picture, so the failure
    // comes after writing has begun.
    expect_size_limit_refused("grptool", dir.path(), {"pack", out, big_pcx.string()}, 2000,
                              "cannot write " + out + ": File too large");
}

TEST_P(GrptoolTest, RepairKeepsEveryWholeCountedImage) {
    const fs::path grp = three_images();
    const auto g = read_group(grp);
    ASSERT_TRUE(g && g->images.size() == 3);
    const Bytes good = read_file(grp);
    // The file as it would be with only its first n images.
    const auto first = [&](unsigned n) {
        // offsets[n] is where image n + 1 starts, so a cut there keeps exactly n images. For n = 3
        // there is no fourth image to cut at, and the whole file is taken.
        Bytes b = n == 3 ? good : head_of(good, static_cast<size_t>(g->offsets[n]));
        // The count has to follow the cut, or the expected file would still claim three images.
        b[15] = static_cast<uint8_t>(n);
        return b;
    };
    // Image 1, the oversized image, then the old image 2, with a count of 3. Once the middle one
    // is dropped, the result has to equal first(2).
    Bytes with_big = head_of(good, static_cast<size_t>(g->offsets[1]));
    const Bytes big = plain_image(300, 300);
    with_big.insert(with_big.end(), big.begin(), big.end());
    with_big.insert(with_big.end(), good.begin() + g->offsets[1], good.begin() + g->offsets[2]);
    with_big[15] = 3;
    Bytes counted_five = good;
    // The count claims two images that aren't there. The repaired count falls back to 3, which
    // gives the good file again.
    counted_five[15] = 5;
    Bytes trailing = good;
    trailing.insert(trailing.end(), 7, 0xAA);

    // Each row holds a name, the damaged file, the exact bytes expected from repair, and the
    // messages. After a cut image the later ones can't be located and are dropped with it. The
    // oversized image is whole in itself, so its end can be found and the image after it is kept.
    expect_repairs("grptool", dir / "in.grp", dir / "out.grp", {
        {"whole", good, good, {"kept 3 of 3 images"}},
        {"image 3 cut", head_of(good, static_cast<size_t>(g->offsets[2]) + 5), first(2),
         {"dropped: image 3 at offset " + std::to_string(g->offsets[2]) + " (64 x 10) is cut short", "kept 2 of 3"}},
        {"image 2 cut", head_of(good, static_cast<size_t>(g->offsets[1]) + 5), first(1),
         {"dropped: image 2 at offset", "dropped: image 3, counted after it", "kept 1 of 3"}},
        {"counted five", counted_five, first(3),
         {"dropped: image 4 at offset " + std::to_string(good.size()), "dropped: image 5, counted after it",
          "kept 3 of 5"}},
        {"too big in the middle", with_big, first(2),
         {"dropped: image 2 at offset " + std::to_string(g->offsets[1]) + " is 300 x 300", "kept 2 of 3"}},
        {"bytes after", trailing, good,
         {"dropped: 7 bytes after the last counted image, from offset " + std::to_string(good.size()),
          "kept 3 of 3"}},
    });
}

TEST_P(GrptoolTest, RepairRefusesWithoutWritingAnything) {
    const fs::path grp = three_images();
    const auto g = read_group(grp);
    ASSERT_TRUE(g);
    const Bytes good = read_file(grp);
    Bytes unsigned_file = good;
    // A capital Z for the small one: the signature is compared with regard to case.
    unsigned_file[0] = 'Z';
    write_file(dir / "unsigned.grp", unsigned_file);
    // Eight bytes into image 1 are its head and four bytes of pixel code. With the first image cut
    // no whole one is left, and repair has to refuse instead of writing an empty group file.
    Bytes first_cut = head_of(good, static_cast<size_t>(g->offsets[0]) + 8);
    write_file(dir / "first_cut.grp", first_cut);
    write_file(dir / "existing.grp", std::string("keep me"));
    const std::string out = (dir / "out.grp").string();
    // The path with a dot in it names three.grp in another spelling, so comparing the two names as
    // text would not notice that input and output are one file. --force must not override that
    // refusal.
    expect_refusals("grptool", dir.path(), {
        {{"repair", (dir / "unsigned.grp").string(), "-o", out}, "no signature \"zorlam GRP 1.0\" at offset 0; nothing to keep"},
        {{"repair", (dir / "first_cut.grp").string(), "-o", out}, "no whole image to keep; nothing written"},
        {{"repair", grp.string(), "-o", (dir / "existing.grp").string()}, "existing.grp already exists"},
        {{"repair", grp.string(), "-o", (dir / "." / "three.grp").string(), "--force"}, "is the file being repaired"},
        {{"repair", (dir / "missing.grp").string(), "-o", out}, "cannot open: No such file or directory"},
    });
    // The good file is used, so the size limit is the only reason to fail.
    expect_size_limit_refused("grptool", dir.path(), {"repair", grp.string(), "-o", out}, 1000, "File too large");
}

// Damaged files of every kind get a status and a message, never a crash,
// whatever repair writes passes check, and check finds the fault that
// extract, reading every image, finds.
TEST_P(GrptoolTest, MangledFilesNeverCrashAndRepairsPassCheck) {
    const Bytes good = read_file(three_images());
    // A fixed seed makes each run mangle the same way, so the round number in a message is enough
    // to repeat a failure on the same pictures.
    std::mt19937 rng(20261230);
    const fs::path file = dir / "mangled.grp", fixed = dir / "fixed.grp";
    // The four kinds of damage take turns, ten rounds each.
    for (int round = 0; round < 40; ++round) {
        Bytes b = good;
        switch (round % 4) {
        case 0:  // cut anywhere
            // The new size is from 0 to one less than the old, so at least one byte goes and an
            // empty file is possible.
            b.resize(rng() % b.size());
            break;
        case 1:  // bytes changed in the images
            // Positions start after the header. Heads can be hit as well as pixel code, so sizes
            // may change along with pixels.
            for (int i = 0; i < 8; ++i) b[GRP_HEADER_SIZE + rng() % (b.size() - GRP_HEADER_SIZE)] = static_cast<uint8_t>(rng());
            break;
        case 2:  // any count
            // Any value from 0 to 255: none, fewer than there are, the right one, or far too many.
            b[15] = static_cast<uint8_t>(rng());
            break;
        default:  // runs of 63 here and there
            // 0xFF is the marker of a run of 63. Put over other bytes it changes how many pixels
            // the code yields, so images end elsewhere than before. Steps are 1 to 40 bytes, and
            // the last byte of the file is left alone.
            for (size_t i = GRP_HEADER_SIZE; i + 1 < b.size(); i += 1 + rng() % 40) b[i] = 0xFF;
            break;
        }
        // Leaves the mangled copy in file, which the two runs below read.
        expect_no_crash("grptool", file, b, fixed, round);
        // check walks over the images' code, extract decodes them: the same
        // first fault either way.
        const ProcessResult walked = grptool({"check", file.string()});
        // The output folder is shared by the rounds, so --force is needed to replace images from
        // earlier ones.
        const ProcessResult decoded = grptool({"extract", file.string(), "-o", (dir / "x").string(), "--force"});
        if (walked.exit_code != 0) {
            // Takes the first line of check's message without its newline. extract may add lines
            // of its own after it, so only the start is compared.
            const std::string fault = walked.err.substr(0, walked.err.find('\n'));
            EXPECT_EQ(decoded.err.substr(0, fault.size()), fault)
                << "round " << round << ", extract's status " << decoded.exit_code << ", its output: " << decoded.out;
            EXPECT_NE(decoded.exit_code, 0) << "round " << round;
        } else {
            // When check finds no fault, extract may still print warnings, but neither of the two
            // faults that a walk over the code would have found.
            EXPECT_FALSE(contains(decoded.err, "cut short") || contains(decoded.err, "more than an image holds"))
                << "round " << round << ": " << decoded.err;
        }
    }
}

}  // namespace
