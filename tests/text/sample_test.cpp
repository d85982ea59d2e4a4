// The text example, run as a program: its picture must match the golden
// image kept beside it, pixel for pixel (both decoded by netpbm's pngtopnm).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

// FNV-1a of both font files: the golden image was drawn with the fonts built
// from Unifont 15.0.01; other glyphs make another picture.
uint64_t fonts_hash(const fs::path& dir) {
    // One running hash covers both files, so the result depends on their order: all of english.fnt
    // goes in before hangul.fnt. The product wraps modulo 2^64, as unsigned arithmetic does.
    uint64_t h = 0xcbf29ce484222325u;
    for (const char* name : {"english.fnt", "hangul.fnt"})
        for (uint8_t b : read_file(dir / name)) h = (h ^ b) * 0x100000001b3u;
    return h;
}
// Belongs to the golden image. When that picture is redrawn with other fonts, this value has to
// change with it, or the picture test skips; the skip message prints the new hash in hex.
constexpr uint64_t golden_fonts_hash = 0xce6dcef0cda65e0cu;

// Width, height and RGB samples, read with libpng; empty when unreadable.
std::vector<uint8_t> decoded(const fs::path& png) {
    const auto image = read_png_rgb(png);
    if (!image) return {};
    std::vector<uint8_t> out;
    // Each size goes in front of the samples as four bytes, lowest first, so a width of 320
    // becomes 40 01 00 00. Without them, a 2 x 3 and a 3 x 2 picture with the same samples would
    // compare equal.
    for (uint32_t v : {image->width, image->height})
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    out.insert(out.end(), image->samples.begin(), image->samples.end());
    return out;
}

TEST(TextSample, PictureMatchesTheGoldenImage) {
    const fs::path fonts = ZL_FONT_DIR;
    // Both files must exist before fonts_hash reads them. Missing fonts skip the test instead of
    // failing it.
    if (!fs::exists(fonts / "english.fnt") || !fs::exists(fonts / "hangul.fnt"))
        GTEST_SKIP() << "font files not built (Debian package unifont missing)";
    if (fonts_hash(fonts) != golden_fonts_hash)
        GTEST_SKIP() << "the fonts were built from another Unifont than the golden image (hash " << std::hex
                     << fonts_hash(fonts) << ")";
    TempDir dir;
    ProcessOptions options;
    options.env["ZL_CLOCK"] = "virtual";
    const ProcessResult run = run_process({program("text_sample").string(), (dir / "text.png").string()}, options);
    // Exit status 1 alone is no reason to skip: the message must say "cannot write" too. Other
    // failures go on to the assertion below, which prints the program's error text.
    if (run.exit_code == 1 && run.err.find("cannot write") != std::string::npos)
        GTEST_SKIP() << "built without PNG support";
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<uint8_t> got = decoded(dir / "text.png");
    const std::vector<uint8_t> golden = decoded(fs::path(ZL_SOURCE_DIR) / "samples/text/text_sample.png");
    // decoded() returns an empty vector for an unreadable picture, so without this check two
    // unreadable files would count as a match.
    ASSERT_FALSE(golden.empty());
    if (got != golden) {
        // The picture is kept in the build tree for a look after the run. Overwriting is needed
        // from the second failure on, since copy_file otherwise throws when the target exists.
        const fs::path kept = fs::path(ZL_BINARY_DIR) / "text_sample.actual.png";
        fs::copy_file(dir / "text.png", kept, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "the picture differs from samples/text/text_sample.png; look at " << kept
                      << " and, if the change is meant, make it the golden image";
    }
}

TEST(TextSample, CommandLine) {
    const std::string sample = program("text_sample").string();
    const std::string usage = "usage: text_sample <picture.png> [font folder]\n";
    // In turn: no argument, one argument too many, and an option that is not known although the
    // number of arguments is right.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"a.png", "fonts", "more"}, {"-x", "a.png"}}) {
        std::vector<std::string> argv = {sample};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult run = run_process(argv);
        EXPECT_EQ(run.exit_code, 2) << args.size();
        // rfind with position 0 can match only at the start, so this means "begins with the usage
        // line"; more text may follow it.
        EXPECT_EQ(run.err.rfind(usage, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ProcessResult help = run_process({sample, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 failed, 2 wrong command line."), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProcessResult version = run_process({sample, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "text_sample (zorlam media toolkit) " ZL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// A picture that cannot be written whole (a shell's file-size limit, SIGXFSZ
// at its default) is reported and leaves the earlier file of that name.
TEST(TextSample, FailedWriteKeepsTheEarlierFile) {
    ZL_POSIX_ONLY("a shell's file-size limit");
    const fs::path fonts = ZL_FONT_DIR;
    if (!fs::exists(fonts / "english.fnt") || !fs::exists(fonts / "hangul.fnt"))
        GTEST_SKIP() << "font files not built (Debian package unifont missing)";
    TempDir dir;
    const fs::path png = dir / "text.png";
    const std::string earlier = "an earlier picture";
    write_file(png, earlier);
    // The shell takes the program as $0 and the picture path as $@. exec puts the program in the
    // shell's place under the same limit, so the exit status and signal seen here are the
    // program's own.
    const ProcessResult run =
        run_process({"sh", "-c", "ulimit -f 2 && exec \"$0\" \"$@\"", program("text_sample").string(), png.string()});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "text_sample: cannot write " + png.string() + "\n");
    EXPECT_EQ(read_file(png), Bytes(earlier.begin(), earlier.end()));
    // A half-written file under a temporary name containing ".part" would also be a leftover, even
    // with the earlier picture intact.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST(TextSample, MissingFontsEndWithAMessage) {
    TempDir dir;
    // The empty temporary directory is passed as the font folder, so the fonts are missing here
    // even where they have been built.
    const ProcessResult run = run_process({program("text_sample").string(), (dir / "x.png").string(), dir.path().string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot open the font files"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
