// mediaplay --display frames:DIR as a user runs it: every frame the screen
// showed lands in DIR, the screen at the end of each transition byte for byte
// the picture --headless writes of it; a folder it cannot use fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/display.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using zl::test::Bytes;
using zl::test::ProcessResult;
using zl::test::run_process;

namespace {

class FramesBackend : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng";
        // The sample picture twice: two transitions into the same picture.
        const fs::path sunset = fs::path(ZL_SOURCE_DIR) / "samples/pictures/sunset.pcx";
        for (const char* command : {"C", "A"}) {
            const ProcessResult r =
                run_process({IMGPACK_PROGRAM, command, grp_.string(), sunset.string()});
            ASSERT_EQ(r.exit_code, 0) << r.out;
        }
    }
    static ProcessResult mediaplay(std::vector<std::string> args) {
        args.insert(args.begin(), MEDIAPLAY_PROGRAM);
        return run_process(args);
    }
    zl::test::TempDir dir_;
    fs::path grp_ = dir_ / "show.grp";
};

TEST_F(FramesBackend, EveryChangedFrameLandsInTheFolderAndEachImageAsHeadlessShowsIt) {
    const fs::path headless = dir_ / "headless", frames = dir_ / "frames";
    ProcessResult r = mediaplay({"--headless", headless.string(), grp_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = mediaplay({"--display", "frames:" + frames.string(), "--audio", "none", "--hold", "100", grp_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    std::vector<Bytes> written;
    for (unsigned i = 1;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%06u.png", i);
        if (!fs::exists(frames / name)) break;
        written.push_back(zl::test::read_file(frames / name));
        if (written.size() > 1) {
            EXPECT_TRUE(written.back() != written[written.size() - 2]) << name << " repeats";
        }
    }
    ASSERT_GT(written.size(), 4u) << "fades and transitions are many frames";
    size_t from = 0;  // each image's picture comes after the one before
    for (const char* name : {"001.png", "002.png"}) {
        const Bytes want = zl::test::read_file(headless / name);
        size_t at = from;
        while (at < written.size() && written[at] != want) ++at;
        EXPECT_LT(at, written.size()) << name << " is no frame after frame " << from;
        from = at + 1;
    }
}

TEST_F(FramesBackend, AFolderItCannotUseFailsTheRunAndItIsNoAudioBackEnd) {
    zl::test::write_file(dir_ / "afile", std::string("kept"));
    ProcessResult r = mediaplay({"--display", "frames:" + (dir_ / "afile").string(), "--audio", "none", grp_.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot make the folder"), std::string::npos) << r.err;
    EXPECT_EQ(zl::test::read_file(dir_ / "afile"), Bytes({'k', 'e', 'p', 't'}));

    r = mediaplay({"--display", "frames", "--audio", "none", grp_.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("frames needs a folder"), std::string::npos) << r.err;

    // A frame that cannot be written ends the show as a failure.
    const fs::path frames = dir_ / "frames";
    fs::create_directories(frames / ".000001.png.part");
    r = mediaplay({"--display", "frames:" + frames.string(), "--audio", "none", "--hold", "1", grp_.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write " + (frames / "000001.png").string()), std::string::npos) << r.err;

    r = mediaplay({"--audio", "frames:" + frames.string(), grp_.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--audio takes "), std::string::npos) << r.err;
}

}  // namespace
