// Windows: a whole-file replace (the seam's, which every writer of whole
// files uses) waits for a container writer at work in the file it replaces,
// as on Linux (where replace_race_test.cpp races the programs themselves):
// it holds the lock a writer's lock excludes from before the rename until
// after it, so an append finishes in the old file first. Every open shares
// deleting, and the rename goes through the new file's own handle. An
// append that waits for the lock while the file is replaced goes into the
// new file, also where renames have no POSIX semantics (Wine 8).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "media/snd/snd.h"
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

uint8_t picture_salt = 0;
uint8_t picture_pixel(int16_t x, int16_t y) { return static_cast<uint8_t>(x * 3 + y * 7 + picture_salt); }

// A 24 x 16 picture of its own for each salt, all with one palette.
fs::path make_pcx(const fs::path& path, uint8_t salt) {
    picture_salt = salt;
    Palette palette;
    for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(i & 63);
    EXPECT_EQ(pcx_save(path.string().c_str(), 0, 0, 23, 15, picture_pixel, palette), 1);
    return path;
}

// Every item of a group file or sound bank, as stored.
std::vector<Bytes> grp_items(const fs::path& path) {
    std::vector<Bytes> items;
    GroupFile* g = grp_open(path.string().c_str(), MODE_READ);
    if (!g) return items;
    for (unsigned i = 0; i < g->count; ++i) {
        Bytes b(grp_image_size(g));
        if (b.empty() || grp_read_image(g, b.data()) != 1) break;
        items.push_back(b);
    }
    grp_close(g);
    return items;
}

std::vector<Bytes> snd_items(const fs::path& path) {
    std::vector<Bytes> items;
    SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
    if (!bank) return items;
    for (unsigned i = 0; i < bank->count; ++i) {
        Bytes e(snd_entry_size(bank));
        if (e.empty() || snd_read_entry(bank, e.data()) != 1) break;
        items.push_back(e);
    }
    snd_close(bank);
    return items;
}

// Runs of each case; a long local run sets ZL_REPLACE_RUNS.
int runs() {
    const char* v = std::getenv("ZL_REPLACE_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 2;
}

// Whether the folder holds a writer's file not yet renamed into place.
bool pending_file_in(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".part-") != std::string::npos) return true;
    }
    return false;
}

TEST(ReplaceWhileWriting, AnAppendWaitingWhileTheFileIsReplacedGoesIntoTheNewFile) {
    struct Format {
        const char* name;
        const char* converter;
        const char* tool;
        std::vector<Bytes> (*items)(const fs::path&);
        std::vector<fs::path> inputs;  // the old file's, the replacement's two, the append's
        const char* completed;
    };
    const fs::path src = ZL_SOURCE_DIR;
    TempDir pictures;
    const std::vector<Format> formats = {
        {"group file", "imgpack", "grptool", grp_items,
         {make_pcx(pictures / "a.pcx", 1), make_pcx(pictures / "b.pcx", 2), make_pcx(pictures / "c.pcx", 3),
          make_pcx(pictures / "d.pcx", 4)},
         "Converting completed."},
        {"sound bank", "audpack", "sndtool", snd_items,
         {src / "samples/sounds/tone.voc", src / "samples/sounds/chirp.voc",
          src / "tests/audpack/fixtures/sine8000.voc", src / "tests/audpack/fixtures/square11025.voc"},
         "Converting Completed."},
    };
    int waited = 0, found = 0;
    for (const Format& f : formats) {
        for (const std::string how : {"pack", "repair"}) {
            for (int run = 0; run < runs(); ++run) {
                SCOPED_TRACE(std::string(f.name) + ", replaced by " + how + ", run " + std::to_string(run));
                TempDir dir;
                const fs::path target = dir / "target", made = dir / "made", solo = dir / "solo";
                const std::string a = f.inputs[0].string(), b = f.inputs[1].string(), c = f.inputs[2].string(),
                                  d = f.inputs[3].string();
                const std::string converter = program(f.converter).string(), tool = program(f.tool).string();
                ASSERT_EQ(run_process({converter, "C", target.string(), a}).exit_code, 0);
                ASSERT_EQ(run_process({tool, "pack", made.string(), b, c}).exit_code, 0);
                ASSERT_EQ(run_process({converter, "C", solo.string(), d}).exit_code, 0);
                std::vector<Bytes> want = f.items(made);
                want.push_back(f.items(solo).at(0));

                // The lock a replace takes: it holds the append off as a
                // writer's would, and lets the replace through, which on a
                // system without POSIX renames then waits for its handle.
                const int held = zl::os::os_lock_replaced(target.string().c_str());
                ASSERT_GE(held, 0);
                StartedProcess append({converter, "A", target.string(), d});
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ASSERT_TRUE(append.running()) << "the append did not wait for the lock";
                ++waited;
                const std::vector<std::string> replace =
                    how == "pack" ? std::vector<std::string>{tool, "pack", target.string(), b, c, "--force"}
                                  : std::vector<std::string>{tool, "repair", made.string(), "-o", target.string(),
                                                             "--force"};
                StartedProcess replacer(replace);
                // Let go once the replacement is written (its file waits
                // beside the target), with time to spare for it to reach
                // the rename.
                for (int i = 0; i < 400 && replacer.running() && !pending_file_in(dir.path()); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ASSERT_TRUE(zl::os::os_close(held));
                const ProcessResult replaced = replacer.wait();
                ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
                const ProcessResult r = append.wait();
                EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
                EXPECT_NE(r.out.find(f.completed), std::string::npos) << r.out;
                // Every item the runs reported is in the file at the path.
                const std::vector<Bytes> got = f.items(target);
                EXPECT_TRUE(got == want) << got.size() << " items, not the replacement's " << want.size() - 1
                                         << " and the append's";
                if (got == want) ++found;
            }
        }
    }
    std::printf("%d of %d waiting appends found in the new file\n", found, waited);
}

}  // namespace
