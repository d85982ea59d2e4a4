// Windows: a whole-file replace (the seam's, which every writer of whole
// files uses) waits for a container writer at work in the file it replaces,
// as on Linux (where replace_race_test.cpp races the programs themselves):
// it holds the lock a writer's lock excludes from before the rename until
// after it, so an append finishes in the old file first. Every open shares
// deleting, and the rename goes through the new file's own handle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os_file.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ReplaceWhileWriting, AReplaceWaitsForTheWriterThenPutsTheNewFileInPlace) {
    TempDir dir;
    const fs::path picture = fs::path(ZL_SOURCE_DIR) / "samples" / "pictures" / "sunset.pcx";
    const fs::path target = dir / "target.grp", made = dir / "made.grp";
    ASSERT_EQ(run_process({program("imgpack").string(), "C", target.string(), picture.string()}).exit_code, 0);
    ASSERT_EQ(run_process({program("imgpack").string(), "C", made.string(), picture.string()}).exit_code, 0);
    ASSERT_EQ(run_process({program("imgpack").string(), "A", made.string(), picture.string()}).exit_code, 0);
    const std::string from = made.string(), to = target.string();

    const int held = lock_for_writing(target);  // a writer at work in the target
    ASSERT_GE(held, 0);
    std::atomic<bool> done{false}, replaced{false};
    std::thread replace([&] {
        const int file = zl::os::os_open(from.c_str(), zl::os::OPEN_READ | zl::os::OPEN_WRITE);
        replaced = file >= 0 && zl::os::os_replace(file, from.c_str(), to.c_str());
        if (file >= 0) zl::os::os_close(file);
        done = true;
    });
    // However long it is given, the replace cannot go on while the writer is
    // at work.
    for (int i = 0; i < 25 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done) << "the replace did not wait for the writer";
    EXPECT_EQ(first_line(run_process({program("grptool").string(), "list", to}).out), "1 image");
    ASSERT_TRUE(release_lock(held));
    replace.join();
    EXPECT_TRUE(replaced) << zl::os::os_error_text();
    EXPECT_EQ(first_line(run_process({program("grptool").string(), "list", to}).out), "2 images");
    EXPECT_FALSE(fs::exists(made));
}

}  // namespace
