// mediaplay's --display and --audio take their names from the host seam's
// registry: every name in it, a back-end registered by the program too, and
// no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_backend.h"
#include "tools/mediaplay/player.h"

namespace {

// Checks which names mediaplay's command line accepts for its display and its sound. The tests
// register back-ends of their own with an opener that hands back an empty HostBackend, then
// compare the registry, the list from backend_names() and the verdict of parse_command_line().
// parse() turns a list of words into an argv and catches what is written to standard error. The
// registry is shared by the process, so names must be registered before the lists are taken.
int open_nothing(int, int, HostBackend* backend) {
    *backend = HostBackend{};
    return 1;
}

// The status of parse_command_line on these arguments, with what it wrote
// on standard error.
int parse(std::vector<std::string> args, zl::mediaplay::Options& options, std::string& err) {
    // The parser gets a program name in argv[0], as from a shell; args is a copy, so the caller's
    // list stays as it was.
    args.insert(args.begin(), "mediaplay");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not grow or move from here on.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    // args.size() leaves out the closing null: two words after the program name give 3, and
    // argv[3] is null.
    const int status = zl::mediaplay::parse_command_line(static_cast<int>(args.size()), argv.data(), options);
    err = testing::internal::GetCapturedStderr();
    return status;
}

TEST(MediaplayBackEnds, DisplayAndAudioTakeEveryRegisteredNameAndRefuseOthers) {
    ASSERT_EQ(host_register("test-only", open_nothing), 1);
    const std::vector<std::string> names = zl::mediaplay::backend_names(HOST_DISPLAY | HOST_AUDIO);
    for (int i = 0; const char* name = host_backend_name(i); ++i)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    EXPECT_EQ(names.back(), "none");
    EXPECT_EQ(std::count(names.begin(), names.end(), "record"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "test-only"), 1);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The start value serves a name that the registry loop does not find: it counts as both
        // display and sound.
        int kinds = HOST_DISPLAY | HOST_AUDIO;  // "none"
        for (int i = 0; const char* n = host_backend_name(i); ++i)
            if (name == n) kinds = host_backend_kinds(i);
        std::string err;
        zl::mediaplay::Options audio;
        // Status -1 means the line was accepted and the program may go on; 2 is a usage error.
        EXPECT_EQ(parse({"--audio", name, "show.grp"}, audio, err), kinds & HOST_AUDIO ? -1 : 2) << err;
        // A refused name leaves the default, sdl, in the options.
        EXPECT_EQ(audio.audio, kinds & HOST_AUDIO ? name : "sdl");
        zl::mediaplay::Options display;
        if (!(kinds & HOST_DISPLAY)) {
            EXPECT_EQ(parse({"--display", name, "show.grp"}, display, err), 2) << err;
        } else if (name == "none" || name == "record") {
            // Nothing to see: the pictures go to the folder of --headless.
            EXPECT_EQ(parse({"--display", name, "--headless", "out", "show.grp"}, display, err), -1) << err;
            EXPECT_EQ(display.headless_dir, "out");
            // Fresh options, because display already holds the folder from the call before.
            zl::mediaplay::Options windowed;
            EXPECT_EQ(parse({"--display", name, "show.grp"}, windowed, err), 2);
            EXPECT_NE(err.find("--display " + name + " needs --headless DIR"), std::string::npos) << err;
        } else {
            EXPECT_EQ(parse({"--display", name, "show.grp"}, display, err), -1) << err;
            EXPECT_EQ(display.display, name);
        }
    }

    for (const char* option : {"--display", "--audio"}) {
        // Near misses: an empty name, another case and a registered name cut short must all be
        // refused, so names are compared whole.
        for (const char* wrong : {"x11", "", "NONE", "test-onl"}) {
            SCOPED_TRACE(std::string(option) + " " + wrong);
            std::string err;
            zl::mediaplay::Options o;
            EXPECT_EQ(parse({option, wrong, "show.grp"}, o, err), 2);
            // rfind from position 0 finds the text just at the start, so this asks whether the
            // message begins with it.
            EXPECT_EQ(err.rfind(std::string("mediaplay: ") + option + " takes ", 0), 0u) << err;
            EXPECT_NE(err.find("test-only"), std::string::npos) << err;
            EXPECT_NE(err.find("usage: mediaplay"), std::string::npos) << err;
        }
    }
}

// Each option offers only the back-ends of its kind, and takes options after
// the name; a display that takes no keys holds each image for a while.
TEST(MediaplayBackEnds, EachOptionOffersOnlyTheBackEndsOfItsKind) {
    ASSERT_EQ(host_register_kinds("pictures-only", HOST_DISPLAY, open_nothing), 1);
    ASSERT_EQ(host_register_kinds("sound-only", HOST_AUDIO, open_nothing), 1);
    ASSERT_EQ(host_register_kinds("with-keys", HOST_DISPLAY | HOST_INPUT, open_nothing), 1);
    const auto has = [](const std::vector<std::string>& v, const char* n) { return std::count(v.begin(), v.end(), n); };
    const std::vector<std::string> displays = zl::mediaplay::backend_names(HOST_DISPLAY);
    const std::vector<std::string> audio = zl::mediaplay::backend_names(HOST_AUDIO);
    EXPECT_EQ(has(displays, "pictures-only"), 1);
    EXPECT_EQ(has(displays, "sound-only"), 0);
    EXPECT_EQ(has(audio, "sound-only"), 1);
    EXPECT_EQ(has(audio, "pictures-only"), 0);

    // The hold time shows the rule for defaults: 1000 ms for a display without HOST_INPUT, 0 for
    // one with it, and the value of --hold wherever it is given, even after the back-end's name.
    const struct {
        std::vector<std::string> args;
        int status;
        uint32_t hold_ms;
    } cases[] = {
        {{"--display", "pictures-only:some/folder", "show.grp"}, -1, 1000},
        {{"--display", "pictures-only", "--hold", "5", "show.grp"}, -1, 5},
        {{"--display", "with-keys", "show.grp"}, -1, 0},
        {{"--display", "sound-only", "show.grp"}, 2, 0},
        {{"--audio", "pictures-only", "show.grp"}, 2, 0},
        {{"--audio", "sound-only:x", "--hold", "7", "show.grp"}, -1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::string err;
        zl::mediaplay::Options o;
        ASSERT_EQ(parse(c.args, o, err), c.status) << err;
        if (c.status == 2) {
            // The search starts at " takes ", where the list of names begins: sound-only must be
            // missing from the list for --display and present in the one for --audio.
            EXPECT_EQ(err.find("sound-only", err.find(" takes ")) == std::string::npos, c.args[0] == "--display") << err;
            continue;
        }
        EXPECT_EQ(o.hold_ms, c.hold_ms);
        // The name is kept with whatever follows its colon, such as pictures-only:some/folder.
        EXPECT_EQ(c.args[0] == "--display" ? o.display : o.audio, c.args[1]);
    }
}

}  // namespace
