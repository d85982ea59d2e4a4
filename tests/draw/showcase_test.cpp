// The example program as a user runs it: imgpack packs a PCX picture made by
// ImageMagick, gfx_showcase draws with it and saves snapshots; the page of
// primitives must match the checked-in picture pixel for pixel, for the small
// test picture and for the full-page sample picture the demo uses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/display.h"
#include "tests/pcx/netpbm.h"
#include "tests/support/png_image.h"
#include "tests/support/test_support.h"

using namespace zl::test;

namespace {

const std::filesystem::path source_dir = ZL_SOURCE_DIR;
const std::filesystem::path data_dir = source_dir / "tests/draw/data";

std::optional<PnmImage> decode_png(const std::filesystem::path& png, const TempDir&, const std::string&) {
    return read_png_rgb(png);
}

// The example's input: a picture packed by imgpack, as a user would.
bool pack_picture(const std::filesystem::path& grp, const std::filesystem::path& pcx = data_dir / "picture.pcx") {
    const ProcessResult pack = run_process({program("imgpack").string(), "C", grp.string(), pcx.string()});
    EXPECT_EQ(pack.exit_code, 0) << pack.out;
    return pack.exit_code == 0;
}

// Runs the example on the picture into tmp/out; false when it failed.
bool run_showcase(const TempDir& tmp, const std::filesystem::path& pcx) {
    const auto grp = tmp / "picture.grp";
    if (!pack_picture(grp, pcx)) return false;
    const auto out = tmp / "out";
    std::filesystem::create_directory(out);
    ProcessOptions virtual_clock;
    virtual_clock.env["ZL_CLOCK"] = "virtual";
    const ProcessResult run = run_process({program("gfx_showcase").string(), grp.string(), out.string()}, virtual_clock);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.exit_code == 0;
}

// Pixels of `made` that differ from the golden picture; on a difference the
// made picture is kept in the build tree to be looked at.
size_t pixels_differing_from_golden(const std::filesystem::path& made_png, const std::filesystem::path& golden_png,
                                    const TempDir& tmp) {
    const auto made = decode_png(made_png, tmp, "made");
    const auto golden = decode_png(golden_png, tmp, "golden");
    EXPECT_TRUE(made && golden);
    if (!made || !golden || made->samples.size() != golden->samples.size()) return SIZE_MAX;
    size_t differing = 0;
    for (size_t i = 0; i < made->samples.size(); i += 3)
        if (!std::equal(&made->samples[i], &made->samples[i] + 3, &golden->samples[i])) ++differing;
    if (differing) {
        const auto kept = std::filesystem::path(ZL_BINARY_DIR) / (golden_png.stem().string() + ".actual.png");
        std::filesystem::copy_file(made_png, kept, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "the page differs from " << golden_png << "; look at " << kept
                      << " and, if the change is meant, make it the golden picture";
    }
    return differing;
}

TEST(Showcase, PageOfPrimitivesMatchesItsGoldenPicture) {
    if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng: no snapshots";
    // A picture that fits its place on the page, and the demo's full-page
    // picture, which is drawn there scaled down to fit.
    const struct {
        std::filesystem::path pcx, golden;
    } cases[] = {
        {data_dir / "picture.pcx", data_dir / "showcase_primitives.png"},
        {source_dir / "samples/pictures/sunset.pcx", data_dir / "showcase_sunset_primitives.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pcx);
        TempDir tmp;
        ASSERT_TRUE(run_showcase(tmp, c.pcx));
        EXPECT_EQ(pixels_differing_from_golden(tmp / "out" / "primitives.png", c.golden, tmp), 0u);
    }
}

// Each fade's snapshot shows its step 32 of 64: on the sample picture, the
// white box half way to black, the sky's darkest blue and the green disc half
// way to white; the grey fade has by then brought both to their grey levels.
TEST(Showcase, FadeSnapshotsShowStep32OverTheWholePicture) {
    if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng: no snapshots";
    TempDir tmp;
    ASSERT_TRUE(run_showcase(tmp, source_dir / "samples/pictures/sunset.pcx"));
    using Rgb = std::array<uint8_t, 3>;
    const auto to8 = [](int v) { return static_cast<uint8_t>(zl::platform::dac_to_8bit(static_cast<uint8_t>(v))); };
    const auto rgb = [&](int r, int g, int b) { return Rgb{to8(r), to8(g), to8(b)}; };
    // The picture's colours (6 bits): white box (63, 63, 63), top row of the
    // sky (4, 8, 24), green disc (8, 48, 16).
    const struct {
        const char* name;
        Rgb box, sky, disc;
    } cases[] = {
        {"fade_to_black.png", rgb(31, 31, 31), rgb(0, 0, 0), rgb(0, 16, 0)},
        {"fade_to_white.png", rgb(63, 63, 63), rgb(36, 40, 56), rgb(40, 63, 48)},
        {"fade_to_grey.png", rgb(63, 63, 63), rgb(8, 8, 8), rgb(32, 32, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shot = decode_png(tmp / "out" / c.name, tmp, c.name);
        ASSERT_TRUE(shot);
        const auto at = [&](uint32_t x, uint32_t y) {
            const size_t i = (y * 320 + x) * 3;
            return Rgb{shot->samples[i], shot->samples[i + 1], shot->samples[i + 2]};
        };
        EXPECT_EQ(at(60, 40), c.box);
        EXPECT_EQ(at(0, 0), c.sky);
        EXPECT_EQ(at(160, 130), c.disc);
    }
}

TEST(Showcase, SnapshotsOfAGroupFileMadeByImgpack) {
    if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng: no snapshots";
    TempDir tmp;
    ASSERT_TRUE(run_showcase(tmp, data_dir / "picture.pcx"));
    const auto out = tmp / "out";

    for (const char* name : {"primitives.png", "rotate.png", "fade_to_grey.png", "fade_to_black.png",
                             "fade_to_white.png", "dissolve.png", "drop_wipe.png", "wave.png", "cross_fade_from.png",
                             "cross_fade.png", "cross_fade_to.png"}) {
        const auto picture = decode_png(out / name, tmp, name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->width, 320u) << name;
        EXPECT_EQ(picture->height, 200u) << name;
    }

    const auto made = decode_png(out / "primitives.png", tmp, "made");
    ASSERT_TRUE(made);

    // The colour cycling changes only the fan's rainbow band.
    const auto rotated = decode_png(out / "rotate.png", tmp, "rotated");
    ASSERT_TRUE(rotated);
    EXPECT_NE(rotated->samples, made->samples);

    // The cross fade ends on the new picture in the new colours: one screen
    // colour per tile of 20 x 20.
    const auto end = decode_png(out / "cross_fade_to.png", tmp, "end");
    ASSERT_TRUE(end);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const size_t at = (y * 320 + x) * 3, corner = ((y / 20 * 20) * 320 + x / 20 * 20) * 3;
            ASSERT_TRUE(std::equal(&end->samples[at], &end->samples[at] + 3, &end->samples[corner])) << x << "," << y;
        }
}

TEST(Showcase, TransitionsShortOfMemoryEndWithStatusOne) {
    // Room for the frame buffer, not for the transitions' page buffers.
    TempDir tmp;
    const auto grp = tmp / "picture.grp";
    ASSERT_TRUE(pack_picture(grp));
    const auto out = tmp / "out";
    std::filesystem::create_directory(out);
    ProcessOptions options;
    options.env["ZL_CLOCK"] = "virtual";
    options.env["ZL_CONVENTIONAL_MEMORY"] = "100000";
    const ProcessResult run = run_process({program("gfx_showcase").string(), grp.string(), out.string()}, options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("no memory for the drop wipe"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no memory for the cross fade"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out / "drop_wipe.png"));
    EXPECT_FALSE(std::filesystem::exists(out / "cross_fade.png"));
}

TEST(Showcase, UnreadableGroupFileEndsWithStatusOne) {
    TempDir tmp;
    const ProcessResult run = run_process({program("gfx_showcase").string(), (tmp / "none.grp").string(), tmp.path().string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot read the group file"), std::string::npos) << run.err;
}

TEST(Showcase, CommandLine) {
    const std::string showcase = program("gfx_showcase").string();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"a.grp"}, {"a.grp", "out", "more"}, {"-x", "a.grp", "out"}}) {
        std::vector<std::string> argv = {showcase};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult usage = run_process(argv);
        EXPECT_EQ(usage.exit_code, 2) << args.size();
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err.rfind("usage: gfx_showcase <GRP file> <output folder>\n", 0), 0u) << usage.err;
    }
    const ProcessResult help = run_process({showcase, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: gfx_showcase <GRP file> <output folder>\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 failed, 2 wrong command line."), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProcessResult version = run_process({showcase, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "gfx_showcase (zorlam media toolkit) " ZL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// A snapshot that cannot be written whole leaves the file of that name as it
// was: here a file-size limit below a PNG's size, with SIGXFSZ at its default
// disposition as in a normal shell.
TEST(Showcase, SnapshotsReplaceEarlierFilesOnlyWhenWhole) {
    ZL_POSIX_ONLY("a shell's file-size limit");
    if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng: no snapshots";
    TempDir tmp;
    const auto grp = tmp / "picture.grp";
    ASSERT_TRUE(pack_picture(grp));
    const auto out = tmp / "out";
    std::filesystem::create_directory(out);
    const std::string earlier = "an earlier picture";
    write_file(out / "primitives.png", earlier);
    ProcessOptions options;
    options.env["ZL_CLOCK"] = "virtual";
    // Through a shell's ulimit (1,024 bytes), as a user would set it.
    const ProcessResult run = run_process(
        {"sh", "-c", "ulimit -f 2 && exec \"$0\" \"$@\"", program("gfx_showcase").string(), grp.string(), out.string()},
        options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot write " + (out / "primitives.png").string()), std::string::npos) << run.err;
    EXPECT_EQ(read_file(out / "primitives.png"), Bytes(earlier.begin(), earlier.end()));
    for (const auto& e : std::filesystem::directory_iterator(out))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

}  // namespace
