// platform/save.h: a file appears whole or not at all, and a failed save
// leaves the earlier file as it was, with the reason said.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/program.h"
#include "platform/save.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Save : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zorlam-save-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The names in the folder: no temporary may be left behind.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(Save, BytesReplaceTheFileWhole) {
    const fs::path path = dir_ / "best.txt";
    ASSERT_EQ(save_bytes(path.string().c_str(), "12\n", 3), 1) << save_error();
    EXPECT_EQ(read(path), "12\n");
    ASSERT_EQ(save_bytes(path.string().c_str(), "7\n", 2), 1) << save_error();
    EXPECT_EQ(read(path), "7\n");
    EXPECT_STREQ(save_error(), "");
    EXPECT_EQ(entries(), 1u);
    ASSERT_EQ(save_bytes(path.string().c_str(), nullptr, 0), 1) << save_error();  // an empty file
    EXPECT_EQ(read(path), "");
}

// Each way a save fails: the earlier file stays, a reason is given, and no
// temporary is left in the folder.
TEST_F(Save, FailuresKeepTheEarlierFile) {
    const fs::path path = dir_ / "score.dat";
    ASSERT_EQ(save_bytes(path.string().c_str(), "old", 3), 1);
    const struct {
        const char* what;
        SaveWriter writer;
    } cases[] = {
        {"the writer gives up", [](FILE*, void*) { return 0; }},
        {"the writer gives up after writing", [](FILE* f, void*) { std::fputs("half", f); return 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(save_file(path.string().c_str(), c.writer, nullptr), 0);
        EXPECT_NE(std::string(save_error()), "");
        EXPECT_EQ(read(path), "old");
        EXPECT_EQ(entries(), 1u);
    }
    EXPECT_EQ(save_file(path.string().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(save_file("", [](FILE*, void*) { return 1; }, nullptr), 0);
    EXPECT_EQ(save_bytes(path.string().c_str(), nullptr, 5), 0);
    EXPECT_EQ(save_bytes((dir_ / "no-such-folder" / "x").string().c_str(), "x", 1), 0);
    EXPECT_NE(std::string(save_error()), "");
    EXPECT_EQ(read(path), "old");
}

TEST_F(Save, ReplaceFileTakesAnyCallable) {
    const fs::path path = dir_ / "frames.txt";
    const std::string text = "frame-0000 0123456789abcdef\n";
    std::string error;
    EXPECT_TRUE(zl::sample::replace_file(
        path.string(), [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
        &error));
    EXPECT_EQ(read(path), text);
    EXPECT_FALSE(zl::sample::replace_file(path.string(), [](std::FILE*) { return false; }, &error));
    EXPECT_NE(error, "");
    EXPECT_EQ(read(path), text);
}

}  // namespace
