// IMGPACK run as a process on pictures written by netpbm and ImageMagick and
// by the test itself: its conversions, every message and exit status, and
// the group file left unchanged by every refused input. The cases that need
// no peer tool run on the test's own pictures on every machine, and again on
// the peers' pictures where they are.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "media/grp/grp.h"
#include "tests/grptool/plain_files.h"
#include "tests/grptool/read_group.h"
#include "tests/pcx/netpbm.h"
#include "tests/pcx/pictures.h"
#include "tests/support/test_support.h"

using namespace zl::test;

namespace {

const std::string usage_text =
    "\r\nIMGPACK                             - zorlam -\r\n\r\n"
    "USAGE : IMGPACK <Option> <GRP file> <PCX file>\r\n"
    "                 C : Create\r\n"
    "                 A : Append\r\n";
const std::string completed = "Converting completed.\r\n";
std::string fatal(const std::string& message) { return "\r\n" + message + "\r\n"; }

// The command line and the checked-in pictures: need no peer tool, so they
// always run.
class ImgpackCommandLine : public ::testing::Test {
protected:
    ProcessResult run(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        std::vector<std::string> argv = {program("imgpack").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, options);
    }
    // Runs a conversion that must succeed.
    void convert(const std::string& option, const std::filesystem::path& pcx) {
        const ProcessResult r = run({option, grp.string(), pcx.string()});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        ASSERT_EQ(r.out, completed);
    }

    TempDir dir;
    std::filesystem::path grp = dir / "pictures.grp";
};

// The group image's pixels as RGB, seen through the picture's own 8-bit palette.
std::vector<uint8_t> shown_through(const Bytes& image, const std::filesystem::path& pcx) {
    const Bytes palette = pcx_file_palette(pcx);
    std::vector<uint8_t> rgb;
    for (size_t i = 4; i < image.size(); ++i)
        for (unsigned c = 0; c < 3; ++c) rgb.push_back(palette[image[i] * 3u + c]);
    return rgb;
}

// The group image's pixels, seen through the picture's own 8-bit palette,
// equal what the writing tool and the other tool decode from the picture.
void expect_image_matches(const Bytes& image, const std::filesystem::path& pcx, uint32_t w, uint32_t h,
                          std::vector<PcxTool> readers = {PcxTool::netpbm, PcxTool::imagemagick}) {
    ASSERT_EQ(image_block_width(image.data()), w);
    ASSERT_EQ(image_block_height(image.data()), h);
    const std::vector<uint8_t> ours = shown_through(image, pcx);
    for (PcxTool reader : readers) {
        if (!have_tool(reader)) {
            if (peers_required()) ADD_FAILURE() << tool_name(reader) << " is not installed (ZL_REQUIRE_PEERS=1)";
            continue;
        }
        const auto theirs = tool_read_pcx(reader, pcx);
        ASSERT_TRUE(theirs.has_value()) << tool_name(reader);
        EXPECT_EQ(ours, theirs->samples) << "as " << tool_name(reader) << " decodes it";
    }
}

class ImgpackFiles : public ImgpackCommandLine {
protected:
    void require_peers() {
        if (!have_tool(PcxTool::netpbm)) ZL_PEER_MISSING("netpbm is not installed");
    }
    // A picture written by `tool`, or by the test itself with its own files.
    std::filesystem::path picture(PcxTool tool, uint32_t w, uint32_t h, unsigned variant = 1) {
        const std::string maker = source == FileSource::own ? "own" : tool_name(tool);
        const auto file =
            dir / (maker + "-" + std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(variant) + ".pcx");
        const Picture p = make_picture(w, h, 256, variant);
        if (source == FileSource::own) {
            write_file(file, plain_pcx(p));
            made[file] = p;
        } else {
            EXPECT_TRUE(tool_write_pcx(tool, p, file));
        }
        return file;
    }
    // A group file holding one image, made by imgpack itself.
    Bytes existing_group() {
        convert("C", picture(PcxTool::netpbm, 40, 30));
        return read_file(grp);
    }
    // The image shows the picture: as the peers decode it, or, for the
    // test's own picture, as it was drawn.
    void expect_image(const Bytes& image, const std::filesystem::path& pcx, uint32_t w, uint32_t h,
                      std::vector<PcxTool> readers = {PcxTool::netpbm, PcxTool::imagemagick}) {
        if (source == FileSource::peers) return expect_image_matches(image, pcx, w, h, readers);
        ASSERT_EQ(image_block_width(image.data()), w);
        ASSERT_EQ(image_block_height(image.data()), h);
        EXPECT_EQ(shown_through(image, pcx), made.at(pcx).rgb) << "as drawn";
    }

    FileSource source = FileSource::peers;
    std::map<std::filesystem::path, Picture> made;  // the test's own pictures, by file
};

// The cases whose pictures may come from anywhere, and those that convert
// the peers' own pictures.
using ImgpackTest = OnBothSources<ImgpackFiles>;
using ImgpackPeerTest = OnPeersFiles<ImgpackFiles>;
INSTANTIATE_TEST_SUITE_P(Pictures, ImgpackTest, ::testing::Values(FileSource::own, FileSource::peers),
                         source_param_name);

TEST_F(ImgpackCommandLine, FewerThanThreeArgumentsPrintTheUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"C"}, {"C", grp.string()}}) {
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, usage_text);
        EXPECT_FALSE(std::filesystem::exists(grp));
    }
}

TEST_F(ImgpackPeerTest, ConvertsPicturesOfOtherWriters) {
    struct Size {
        uint32_t w, h;
    };
    for (PcxTool writer : {PcxTool::netpbm, PcxTool::imagemagick}) {
        if (!have_tool(writer)) {
            ADD_FAILURE() << tool_name(writer) << " is not installed";
            continue;
        }
        for (const Size s : {Size{320, 200}, {1, 1}, {317, 199}, {200, 320}}) {
            SCOPED_TRACE(std::string(tool_name(writer)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            const auto pcx = picture(writer, s.w, s.h);
            convert("C", pcx);
            const auto g = read_group(grp);
            ASSERT_TRUE(g.has_value());
            EXPECT_EQ(g->count, 1);
            ASSERT_EQ(g->images.size(), 1u);
            EXPECT_EQ(g->images[0].size(), s.w * s.h + 4);
            const Bytes palette = pcx_file_palette(pcx);
            for (size_t i = 0; i < PALETTE_SIZE; ++i) ASSERT_EQ(g->palette[i], palette[i] >> 2) << i;
            expect_image_matches(g->images[0], pcx, s.w, s.h);
        }
    }
}

TEST_P(ImgpackTest, CreateThenAppendTwiceKeepsEarlierImagesAndTakesTheLastPalette) {
    const auto first = picture(PcxTool::netpbm, 320, 200, 1);
    const auto second = picture(PcxTool::imagemagick, 317, 199, 2);
    const auto third = picture(PcxTool::netpbm, 64, 48, 3);
    convert("C", first);
    const auto after_one = read_group(grp);
    convert("A", second);
    convert("a", third);
    const auto g = read_group(grp);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->count, 3);
    ASSERT_EQ(g->images.size(), 3u);
    EXPECT_EQ(g->images[0], after_one->images[0]);
    expect_image(g->images[0], first, 320, 200);
    expect_image(g->images[1], second, 317, 199);
    expect_image(g->images[2], third, 64, 48);
    const Bytes palette = pcx_file_palette(third);
    for (size_t i = 0; i < PALETTE_SIZE; ++i) ASSERT_EQ(g->palette[i], palette[i] >> 2) << i;

    // C on an existing file starts it afresh.
    convert("c", second);
    const auto fresh = read_group(grp);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->count, 1);
    expect_image(fresh->images[0], second, 317, 199);
}

TEST_P(ImgpackTest, PicturesBeyondThePageAreStoredWhole) {
    // At most 64,000 pixels, but wider or taller than the 320 x 200 page:
    // every pixel is kept, none is lost beyond the page's edge.
    struct Size {
        uint32_t w, h;
    };
    for (const Size s : {Size{400, 160}, {160, 400}, {32000, 2}, {2, 32000}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const auto pcx = picture(PcxTool::netpbm, s.w, s.h);
        convert("C", pcx);
        const auto g = read_group(grp);
        ASSERT_TRUE(g.has_value());
        // ImageMagick's default limits refuse rows of 32,000 pixels.
        expect_image(g->images.at(0), pcx, s.w, s.h, {PcxTool::netpbm});
    }
}

TEST_P(ImgpackTest, RefusedOptionsAndGroupFilesEndWithTheOpenError) {
    const auto pcx = picture(PcxTool::netpbm, 20, 10);
    const Bytes group = existing_group();
    for (const std::string option : {"-C", "/A", "CA", "X", ""}) {
        const ProcessResult r = run({option, grp.string(), pcx.string()});
        EXPECT_EQ(r.exit_code, 1) << option;
        EXPECT_EQ(r.out, fatal("GRP file open error.")) << option;
        EXPECT_EQ(read_file(grp), group) << option;
    }

    Bytes no_signature = group;
    no_signature[3] = 'X';
    Bytes count_zero(group.begin(), group.begin() + GRP_HEADER_SIZE);
    count_zero[15] = 0;
    struct Case {
        const char* what;
        std::optional<Bytes> file;
    };
    for (const Case& c : {Case{"missing", std::nullopt}, Case{"no signature", no_signature},
                          Case{"count 0", count_zero}}) {
        std::filesystem::remove(grp);
        if (c.file) write_file(grp, *c.file);
        const ProcessResult r = run({"A", grp.string(), pcx.string()});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, fatal("GRP file open error.")) << c.what;
        if (c.file) EXPECT_EQ(read_file(grp), *c.file) << c.what;
        else EXPECT_FALSE(std::filesystem::exists(grp));
    }
    // A directory cannot be created as a group file.
    const ProcessResult r = run({"C", dir.path().string(), pcx.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("GRP file open error."));
}

TEST_P(ImgpackTest, RefusedPicturesLeaveTheGroupFileUnchanged) {
    const Bytes group = existing_group();
    const Bytes good = read_file(picture(PcxTool::netpbm, 30, 20));
    auto edit = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        std::optional<Bytes> file;
        std::string message;
    };
    std::vector<Case> cases = {
        {"missing", std::nullopt, "PCX file not found."},
        {"4 bits per pixel", edit([](Bytes& b) { b[3] = 4; }), "PCX file is not 256 colours."},
        {"3 planes", edit([](Bytes& b) { b[65] = 3; }), "PCX file is not 256 colours."},
        {"width 0", edit([](Bytes& b) { b[4] = b[8] + 1; b[5] = b[9]; }), "PCX picture size error."},
        {"negative height", edit([](Bytes& b) { b[6] = 40; }), "PCX picture size error."},
        {"palette cut short", edit([](Bytes& b) { b.resize(b.size() - 300); }), "PCX file reading error."},
        {"data cut short", edit([](Bytes& b) { b.resize(128 + 50); }), "PCX file reading error."},
        {"header cut short", Bytes(good.begin(), good.begin() + 100), "PCX file reading error."},
    };
    // A 24-bit picture that only ImageMagick writes here.
    if (source == FileSource::peers && have_command("convert")) {
        write_ppm(dir / "rgb.ppm", 3, 2, Bytes(18, 77));
        ASSERT_TRUE(shell("convert " + sh_quote(dir / "rgb.ppm") + " -type TrueColor " +
                          sh_quote("pcx:" + (dir / "rgb.pcx").string())));
        cases.push_back({"24-bit from ImageMagick", read_file(dir / "rgb.pcx"), "PCX file is not 256 colours."});
    }
    // 321 x 200 and 64,001 pixels in other shapes: more than the buffer holds.
    cases.push_back({"321 x 200", read_file(picture(PcxTool::netpbm, 321, 200)), "PCX picture is too large."});
    cases.push_back({"253 x 253", read_file(picture(PcxTool::netpbm, 253, 253)), "PCX picture is too large."});
    // Too large wins over data that is cut short as well.
    cases.push_back({"32,767 x 2", edit([](Bytes& b) {
                         b[8] = 0xFE, b[9] = 0x7F, b[10] = 1, b[11] = 0, b[66] = 0xFF, b[67] = 0x7F;
                     }),
                     "PCX picture is too large."});
    cases.push_back({"bytes per line below the width", edit([](Bytes& b) { b[66] = 3, b[67] = 0; }),
                     "PCX picture size error."});

    const auto pcx = dir / "bad.pcx";
    for (const Case& c : cases) {
        std::filesystem::remove(pcx);
        if (c.file) write_file(pcx, *c.file);
        for (const std::string option : {"C", "A"}) {
            const ProcessResult r = run({option, grp.string(), pcx.string()});
            EXPECT_EQ(r.exit_code, 1) << c.what << " " << option;
            EXPECT_EQ(r.out, fatal(c.message)) << c.what << " " << option;
            EXPECT_EQ(read_file(grp), group) << c.what << " " << option;
        }
    }
}

TEST_P(ImgpackTest, AFullGroupFileRefusesA256thImage) {
    const auto pcx = picture(PcxTool::netpbm, 2, 2);
    // 255 one-pixel images under one header.
    Bytes file(GRP_SIGNATURE, GRP_SIGNATURE + SIGNATURE_SIZE);
    file.push_back(255);
    file.insert(file.end(), PALETTE_SIZE, 1);
    for (int i = 0; i < 255; ++i) file.insert(file.end(), {1, 0, 1, 0, static_cast<uint8_t>(i % 192)});
    write_file(grp, file);
    const ProcessResult r = run({"A", grp.string(), pcx.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("GRP file is full."));
    EXPECT_EQ(read_file(grp), file);

    // One image fewer: the 255th is accepted.
    file[15] = 254;
    file.resize(file.size() - 5);
    write_file(grp, file);
    const ProcessResult ok = run({"A", grp.string(), pcx.string()});
    EXPECT_EQ(ok.exit_code, 0) << ok.out;
    EXPECT_EQ(read_group(grp)->count, 255);
}

TEST_P(ImgpackTest, WriteErrorsKeepTheOldCountAndALaterAppendFollowsTheLastImage) {
    ZL_POSIX_ONLY("a file-size limit");
    const Bytes group = existing_group();
    const auto big = picture(PcxTool::netpbm, 320, 200);
    ProcessOptions limited;
    limited.file_size_limit = group.size() + 100;  // the image is cut off after 100 bytes
    const ProcessResult r = run({"A", grp.string(), big.string()}, limited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("GRP file writting error."));
    const Bytes after = read_file(grp);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(group.size())), group)
        << "header and earlier image untouched";
    const auto g = read_group(grp);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->count, 1);

    // The next append writes over the debris, directly after image 1.
    const auto small = picture(PcxTool::netpbm, 10, 10, 4);
    convert("A", small);
    const auto g2 = read_group(grp);
    ASSERT_TRUE(g2.has_value());
    ASSERT_EQ(g2->count, 2);
    EXPECT_EQ(g2->images[0], g->images[0]);
    expect_image(g2->images[1], small, 10, 10);

    // Errors that show only when the stream is flushed.
    const ProcessResult full = run({"C", "/dev/full", small.string()});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.out, fatal("GRP file writting error."));
}

TEST_P(ImgpackTest, TooLittleMemoryEndsWithOutOfTheMemory) {
    const auto pcx = picture(PcxTool::netpbm, 8, 8);
    const Bytes group = existing_group();
    // Not even the picture buffer; then the buffer but not the frame buffer.
    for (const char* bytes : {"1000", "70000"}) {
        ProcessOptions o;
        o.env["ZL_CONVENTIONAL_MEMORY"] = bytes;
        const ProcessResult r = run({"A", grp.string(), pcx.string()}, o);
        EXPECT_EQ(r.exit_code, 1) << bytes;
        EXPECT_EQ(r.out, fatal("Out of the memory.")) << bytes;
        EXPECT_EQ(read_file(grp), group) << bytes;
    }
}

// Packing the checked-in pictures gives the checked-in group file: C with
// the first, A with each of the others.
TEST_F(ImgpackCommandLine, OutputIsByteForByteTheFixture) {
    const std::filesystem::path fixtures = ZL_IMGPACK_FIXTURES;
    bool first = true;
    for (const char* name : {"page-im", "odd-netpbm", "odd-im", "wide-im", "dot-netpbm", "runs", "padded"}) {
        const auto pcx = dir / (std::string(name) + ".pcx");
        std::filesystem::copy_file(fixtures / (std::string(name) + ".pcx"), pcx);
        convert(first ? "C" : "A", pcx);
        first = false;
    }
    EXPECT_TRUE(read_file(grp) == read_file(fixtures / "expected.grp"));
}

TEST_P(ImgpackTest, TheSameFileAsPictureAndGroupFileIsRefused) {
    const auto pcx = picture(PcxTool::netpbm, 30, 20);
    const Bytes picture_bytes = read_file(pcx);
    const Bytes group = existing_group();
    const auto link = dir / "link.grp";
    const auto hard = dir / "hard.grp";
    std::filesystem::create_hard_link(pcx, hard);
    const auto group_link = dir / "group-link.pcx";
    struct Case {
        const char* what;
        std::filesystem::path grp, pcx;
    };
    std::vector<Case> cases = {{"same path", pcx, pcx}, {"hard link", hard, pcx}};
    if (zl::test::posix_system()) {  // symbolic links need a privilege on Windows
        std::filesystem::create_symlink(pcx, link);
        std::filesystem::create_symlink(grp, group_link);
        cases.push_back({"symbolic link", link, pcx});
        cases.push_back({"picture through a link", grp, group_link});
    }
    for (const Case& c : cases) {
        for (const std::string option : {"C", "A"}) {
            const ProcessResult r = run({option, c.grp.string(), c.pcx.string()});
            EXPECT_EQ(r.exit_code, 1) << c.what << " " << option;
            EXPECT_EQ(r.out, fatal("PCX file and GRP file are the same file.")) << c.what << " " << option;
            EXPECT_EQ(read_file(pcx), picture_bytes) << c.what << " " << option;
            EXPECT_EQ(read_file(grp), group) << c.what << " " << option;
        }
    }
}

// Runs imgpack under a file-size limit, with SIGXFSZ at its default
// disposition, as a normal shell leaves it.
ProcessResult run_limited_default_signal(const std::vector<std::string>& args, uint64_t limit) {
    std::vector<std::string> argv = {program("imgpack").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.file_size_limit = limit;
    options.default_file_size_signal = true;
    options.env["NO_COLOR"] = "1";
    return run_process(argv, options);
}

TEST_P(ImgpackTest, AFileSizeLimitIsAWriteErrorEvenWithTheDefaultSignal) {
    ZL_POSIX_ONLY("a file-size limit");
    const Bytes group = existing_group();
    const auto big = picture(PcxTool::netpbm, 320, 200);
    const ProcessResult r = run_limited_default_signal({"A", grp.string(), big.string()}, group.size() + 100);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("GRP file writting error."));
    const Bytes after = read_file(grp);
    ASSERT_GE(after.size(), group.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(group.size())), group);
}

TEST_F(ImgpackCommandLine, HelpAndVersionGoToStandardOutputWithStatus0) {
    for (const std::string option : {"--help", "--version"}) {
        const ProcessResult r = run({option});
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(r.err, "") << option;
    }
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.out.rfind(usage_text, 0), 0u) << "the usage text, then more";
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_NE(help.out.find("IMGPACK"), std::string::npos);
    EXPECT_EQ(run({"--version"}).out, "imgpack (zorlam media toolkit) " ZL_VERSION "\n");
    EXPECT_FALSE(std::filesystem::exists(grp));
}

// The picture is opened once and each byte of it read once.
TEST_P(ImgpackTest, ThePictureIsOpenedAndReadOnce) {
    if (!have_command("strace")) ZL_PEER_MISSING("strace is not installed");
    const auto pcx = picture(PcxTool::netpbm, 320, 200);
    const auto log = dir / "trace.txt";
    ProcessOptions traced;
    traced.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check cannot run under ptrace
    const ProcessResult r = run_process({"strace", "-o", log.string(), "-e", "trace=open,openat,read,pread64,lseek,close",
                                         program("imgpack").string(), "C", grp.string(), pcx.string()},
                                        traced);
    if (r.exit_code != 0 && r.out.empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const TracedReads reads = traced_reads(log, pcx);
    for (const std::string& line : reads.seeks) ADD_FAILURE() << line;
    EXPECT_EQ(reads.opens, 1);
    EXPECT_EQ(reads.bytes, std::filesystem::file_size(pcx));
}

}  // namespace
