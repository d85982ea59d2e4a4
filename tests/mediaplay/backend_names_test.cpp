// mediaplay's --display and --audio take their names from the host seam's
// registry: every name in it, a back-end registered by the program too, and
// no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tools/mediaplay/player.h"

namespace {

int open_nothing(int, int, HostBackend* backend) {
    *backend = HostBackend{};
    return 1;
}

// The status of parse_command_line on these arguments, with what it wrote
// on standard error.
int parse(std::vector<std::string> args, zl::mediaplay::Options& options, std::string& err) {
    args.insert(args.begin(), "mediaplay");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    const int status = zl::mediaplay::parse_command_line(static_cast<int>(args.size()), argv.data(), options);
    err = testing::internal::GetCapturedStderr();
    return status;
}

TEST(MediaplayBackEnds, DisplayAndAudioTakeEveryRegisteredNameAndRefuseOthers) {
    ASSERT_EQ(host_register("test-only", open_nothing), 1);
    const std::vector<std::string> names = zl::mediaplay::backend_names();
    for (int i = 0; const char* name = host_backend_name(i); ++i)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    EXPECT_EQ(names.back(), "none");
    EXPECT_EQ(std::count(names.begin(), names.end(), "record"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "test-only"), 1);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string err;
        zl::mediaplay::Options audio;
        EXPECT_EQ(parse({"--audio", name, "show.grp"}, audio, err), -1) << err;
        EXPECT_EQ(audio.audio, name);
        zl::mediaplay::Options display;
        if (name == "none" || name == "record") {
            // Nothing to see: the pictures go to the folder of --headless.
            EXPECT_EQ(parse({"--display", name, "--headless", "out", "show.grp"}, display, err), -1) << err;
            EXPECT_EQ(display.headless_dir, "out");
            zl::mediaplay::Options windowed;
            EXPECT_EQ(parse({"--display", name, "show.grp"}, windowed, err), 2);
            EXPECT_NE(err.find("--display " + name + " needs --headless DIR"), std::string::npos) << err;
        } else {
            EXPECT_EQ(parse({"--display", name, "show.grp"}, display, err), -1) << err;
            EXPECT_EQ(display.display, name);
        }
    }

    for (const char* option : {"--display", "--audio"}) {
        for (const char* wrong : {"x11", "", "NONE", "test-onl"}) {
            SCOPED_TRACE(std::string(option) + " " + wrong);
            std::string err;
            zl::mediaplay::Options o;
            EXPECT_EQ(parse({option, wrong, "show.grp"}, o, err), 2);
            EXPECT_EQ(err.rfind(std::string("mediaplay: ") + option + " takes ", 0), 0u) << err;
            EXPECT_NE(err.find("test-only"), std::string::npos) << err;
            EXPECT_NE(err.find("usage: mediaplay"), std::string::npos) << err;
        }
    }
}

}  // namespace
