// Windows: an append that waits for the writers' lock while a new file is
// put at the path through the seam's replace (what every whole-file writer
// does) goes into the new file, as on Linux (where output_safety_test.cpp
// checks every program's way of replacing). Every open shares deleting, and
// the rename goes through the new file's own handle, so the files the lock's
// holder and the waiting append hold open do not stop it; once the append
// holds the lock it finds the path names another file, and opens it again.
// Where renames have no POSIX semantics (Windows before 10 1809, Wine 8) the
// replace of a file others hold open is refused instead, whole: the target
// keeps its images and the append, and the new file stays where it was.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os_file.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ReplaceWhileWaiting, AnAppendThatWaitedGoesIntoTheNewFileOrTheReplaceIsRefusedWhole) {
    TempDir dir;
    const fs::path picture = fs::path(ZL_SOURCE_DIR) / "samples" / "pictures" / "sunset.pcx";
    const fs::path target = dir / "target.grp", made = dir / "made.grp";
    ASSERT_EQ(run_process({program("imgpack").string(), "C", target.string(), picture.string()}).exit_code, 0);
    ASSERT_EQ(run_process({program("imgpack").string(), "C", made.string(), picture.string()}).exit_code, 0);
    ASSERT_EQ(run_process({program("imgpack").string(), "A", made.string(), picture.string()}).exit_code, 0);

    const int held = lock_for_writing(target);
    ASSERT_GE(held, 0);
    StartedProcess append({program("imgpack").string(), "A", target.string(), picture.string()});
    // Long enough for it to reach the lock; had it not, it would open the new
    // file at once, and the outcome checked is the same.
    for (int i = 0; i < 50 && append.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(append.running()) << "the append did not wait for the lock";
    const int replacement = zl::os::os_open(made.string().c_str(), zl::os::OPEN_READ | zl::os::OPEN_WRITE);
    ASSERT_GE(replacement, 0);
    const bool replaced = zl::os::os_replace(replacement, made.string().c_str(), target.string().c_str());
    zl::os::os_close(replacement);
    ASSERT_TRUE(release_lock(held));
    const ProcessResult r = append.wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const ProcessResult listed = run_process({program("grptool").string(), "list", target.string()});
    if (replaced) {
        EXPECT_EQ(first_line(listed.out), "3 images") << listed.out << listed.err;
        EXPECT_FALSE(fs::exists(made));
    } else {
        std::cout << "the replace was refused (no POSIX renames here): " << zl::os::os_error_text() << "\n";
        EXPECT_EQ(first_line(listed.out), "2 images") << listed.out << listed.err;
        EXPECT_EQ(first_line(run_process({program("grptool").string(), "list", made.string()}).out), "2 images");
    }
}

}  // namespace
