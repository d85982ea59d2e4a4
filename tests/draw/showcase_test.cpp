// The example program as a user runs it: imgpack packs a PCX picture made by
// ImageMagick, gfx_showcase draws with it and saves snapshots; the page of
// primitives must match the checked-in picture pixel for pixel.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/display.h"
#include "tests/pcx/netpbm.h"
#include "tests/support/test_support.h"

using namespace zl::test;

namespace {

const std::filesystem::path data_dir = std::filesystem::path(ZL_SOURCE_DIR) / "tests/draw/data";

std::optional<PnmImage> decode_png(const std::filesystem::path& png, const TempDir& tmp, const std::string& name) {
    const auto ppm = tmp / (name + ".ppm");
    if (!shell("pngtopnm " + sh_quote(png) + " > " + sh_quote(ppm))) return std::nullopt;
    return read_pnm(ppm);
}

// The example's input: the test picture packed by imgpack, as a user would.
bool pack_picture(const std::filesystem::path& grp) {
    const ProcessResult pack =
        run_process({program("imgpack").string(), "C", grp.string(), (data_dir / "picture.pcx").string()});
    EXPECT_EQ(pack.exit_code, 0) << pack.out;
    return pack.exit_code == 0;
}

TEST(Showcase, SnapshotsOfAGroupFileMadeByImgpack) {
    if (!have_command("pngtopnm")) GTEST_SKIP() << "netpbm is not installed";
    if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng: no snapshots";
    TempDir tmp;
    const auto grp = tmp / "picture.grp";
    ASSERT_TRUE(pack_picture(grp));
    const auto out = tmp / "out";
    std::filesystem::create_directory(out);

    ProcessOptions virtual_clock;
    virtual_clock.env["ZL_CLOCK"] = "virtual";
    const ProcessResult run = run_process({program("gfx_showcase").string(), grp.string(), out.string()}, virtual_clock);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    for (const char* name : {"primitives.png", "rotate.png", "fade_to_grey.png", "fade_to_black.png",
                             "fade_to_white.png", "dissolve.png", "drop_wipe.png", "wave.png", "cross_fade_from.png",
                             "cross_fade.png", "cross_fade_to.png"}) {
        const auto picture = decode_png(out / name, tmp, name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->width, 320u) << name;
        EXPECT_EQ(picture->height, 200u) << name;
    }

    const auto made = decode_png(out / "primitives.png", tmp, "made");
    const auto golden = decode_png(data_dir / "showcase_primitives.png", tmp, "golden");
    ASSERT_TRUE(made && golden);
    ASSERT_EQ(made->samples.size(), golden->samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < made->samples.size(); i += 3)
        if (!std::equal(&made->samples[i], &made->samples[i] + 3, &golden->samples[i])) ++differing;
    EXPECT_EQ(differing, 0u) << "pixels differ from tests/draw/data/showcase_primitives.png";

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
    const ProcessResult usage = run_process({program("gfx_showcase").string()});
    EXPECT_EQ(usage.exit_code, 1);
}

}  // namespace
