// Group files as imgpack writes them: the bytes of today's output kept as a
// fixture, the order in which an append reaches the device, and concurrent
// appends taking turns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "media/grp/grp.h"
#include "platform/hw.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

const fs::path fixtures = ZL_GRP_FIXTURES;
const std::string completed = "Converting completed.\r\n";

// imgpack runs on the virtual clock: its pauses take no time.
ProcessOptions virtual_clock() {
    ProcessOptions o;
    o.env["ZL_CLOCK"] = "virtual";
    return o;
}

ProcessResult imgpack(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program("imgpack").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, virtual_clock());
}

// Every counted image as grp_read_image gives it; empty if the file will
// not open or an image does not read back whole.
std::vector<Bytes> images(const fs::path& path) {
    std::vector<Bytes> out;
    GroupFile* f = grp_open(path.c_str(), MODE_READ);
    if (!f) return out;
    for (unsigned i = 0; i < f->count; ++i) {
        Bytes b(grp_image_size(f));
        if (b.empty() || grp_read_image(f, b.data()) != 1) {
            out.clear();
            break;
        }
        out.push_back(b);
    }
    grp_close(f);
    return out;
}

class GrpProcessTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path grp = dir / "out.grp";
};

// The pictures in fixtures/ (ImageMagick and netpbm, runs longer than 63,
// values of 192 and above) packed C then A in this order gave expected.grp.
TEST_F(GrpProcessTest, OutputIsByteForByteTheFixture) {
    const std::vector<fs::path> pictures = {fixtures / "plasma.pcx", fixtures / "gradient.pcx", fixtures / "noise.pcx",
                                            fixtures / "flat.pcx",
                                            fs::path(ZL_SOURCE_DIR) / "samples" / "pictures" / "sunset.pcx"};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto r = imgpack({i == 0 ? "C" : "A", grp.string(), pictures[i].string()});
        ASSERT_EQ(r.out, completed) << pictures[i];
    }
    EXPECT_TRUE(read_file(grp) == read_file(fixtures / "expected.grp"));
}

// The new image reaches the device before the header that counts it, and the
// header after it: seen as system calls on the group file's descriptor.
TEST_F(GrpProcessTest, TheImageIsSyncedBeforeTheHeaderIsRewritten) {
    if (!have_command("strace")) ZL_PEER_MISSING("strace is not installed");
    ASSERT_EQ(imgpack({"C", grp.string(), (fixtures / "plasma.pcx").string()}).out, completed);
    for (const char* option : {"A", "C"}) {
        const fs::path log = dir / "trace.log";
        const auto r = run_process({"strace", "-f", "-o", log.string(), "-e",
                                    "trace=openat,open,write,pwrite64,writev,lseek,fsync,fdatasync,close",
                                    program("imgpack").string(), option, grp.string(), (fixtures / "noise.pcx").string()},
                                   virtual_clock());
        if (r.exit_code != 0 && r.out.empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_EQ(r.out, completed);
        // W: image bytes; H: the header with its new count (1 or 2); E: the
        // old count set to 0; S: sync. A create over the old file makes the
        // old header count nothing on the device before it writes over the
        // image that header counts.
        const std::string header = std::string("\"zorlam GRP 1.0\\0") + (option[0] == 'A' ? "\\2" : "\\1");
        const std::string events = traced_write_events(log, grp, {header}, {"\"\\0\", 1, 15)"});
        if (option[0] == 'C' && !held_in_memory(dir.path()))
            EXPECT_TRUE(uncount_sync_then_writes_sync_header_sync(events)) << option << ": " << events;
        else
            EXPECT_TRUE(writes_then_sync_header_sync(events)) << option << ": " << events;
    }
}

// While another writer holds the group file, a create waits for it before
// it empties the file: the file stays whole until the lock is let go.
TEST_F(GrpProcessTest, ACreateWaitsForTheWriterBeforeEmptyingTheFile) {
    ASSERT_EQ(imgpack({"C", grp.string(), (fixtures / "plasma.pcx").string()}).out, completed);
    const Bytes before = read_file(grp);
    const int fd = lock_for_writing(grp);
    ASSERT_GE(fd, 0);
    StartedProcess create({program("imgpack").string(), "C", grp.string(), (fixtures / "noise.pcx").string()},
                          virtual_clock());
    // However long it is given, the run cannot finish or touch the file.
    usleep(300000);
    EXPECT_TRUE(create.running()) << "the create did not wait";
    EXPECT_EQ(read_file(grp), before);

    ASSERT_TRUE(release_lock(fd));
    EXPECT_EQ(create.wait().exit_code, 0);
    const std::vector<Bytes> now = images(grp);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(image_block_width(now[0].data()), 33);
}

// Sixteen imgpack A started at once on one group file, as a parallel build
// does: every run's image is counted and reads back whole.
TEST_F(GrpProcessTest, ConcurrentAppendsAllCount) {
    if (!have_command("ppmmake") || !have_command("ppmtopcx")) ZL_PEER_MISSING("netpbm is not installed");
    ASSERT_EQ(imgpack({"C", grp.string(), (fixtures / "plasma.pcx").string()}).out, completed);
    const std::vector<Bytes> first = images(grp);
    ASSERT_EQ(first.size(), 1u);
    std::string make;
    std::vector<std::vector<std::string>> runs;
    for (int i = 1; i <= 16; ++i) {
        // Pictures of distinct sizes, so each image tells which run wrote it.
        const std::string pcx = (dir / ("p" + std::to_string(i) + ".pcx")).string();
        make += "ppmmake rgb:" + std::to_string(i % 10) + "0/40/80 " + std::to_string(40 + i) + " " +
                std::to_string(30 + i) + " | ppmtopcx -8bit > '" + pcx + "' 2>/dev/null && ";
        runs.push_back({program("imgpack").string(), "A", grp.string(), pcx});
    }
    ASSERT_EQ(run_process({"sh", "-c", make + "true"}).exit_code, 0);
    const std::vector<ProcessResult> results = run_together(runs, virtual_clock());
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].out, completed) << i + 1;
    const std::vector<Bytes> all = images(grp);
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(all[0], first[0]);
    std::vector<int> widths;
    for (size_t i = 1; i < all.size(); ++i) {
        const uint16_t w = image_block_width(all[i].data()), h = image_block_height(all[i].data());
        EXPECT_EQ(h, w - 10);
        EXPECT_TRUE(std::all_of(all[i].begin() + 4, all[i].end(), [&](uint8_t p) { return p == all[i][4]; }));
        widths.push_back(w);
    }
    std::sort(widths.begin(), widths.end());
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(widths[static_cast<size_t>(i - 1)], 40 + i);
}

}  // namespace
