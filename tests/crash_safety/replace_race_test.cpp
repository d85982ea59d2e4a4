// A replace (pack --force, repair --force) of a container that an append is
// at work in, run as processes: the append is caught holding the writers'
// lock and stopped there, the replace started; while the append holds the
// lock the file it writes into keeps its name, so that its report of success
// is true when it makes it; the replace follows, and its file is the one
// left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "media/snd/snd.h"
#include "tests/support/test_support.h"

extern char** environ;

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

int runs() {
    const char* v = std::getenv("ZL_SAFETY_RUNS");
    // Text that is not a number reads as 0 and so, like a negative value, falls back to 100.
    return v && std::atoi(v) > 0 ? std::atoi(v) : 100;
}

// A program started with its output in files; waited for by wait().
struct Child {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    Child(const std::vector<std::string>& argv, const fs::path& log) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Comes after the log is opened as 1, so that standard error becomes a duplicate of it and
        // both write on at one shared position.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawn returns the error rather than setting a status, and may leave pid with any
        // value on failure; -1 marks a child that never started.
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Covers the early return of a failed ASSERT. SIGKILL ends a stopped process as well, and the
    // wait that follows collects it.
    ~Child() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            wait();
        }
    }
    bool running() {
        if (ended || pid <= 0) return false;
        // Does not block. A stopped child still counts as running, since WUNTRACED is not asked
        // for. When the child has ended its status is kept here, because it can be collected only
        // once and wait() needs it later.
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return !ended;
    }
    // Blocks until the child ends, so a stopped one must be continued first. Gives -1 for a child
    // ended by a signal.
    int wait() {
        if (!ended && pid > 0 && waitpid(pid, &status, 0) == pid) ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Whether a writer holds the lock on the open file `fd` names.
bool writer_holds(int fd) {
    // Zeroed, the start and length stand for the whole file, and the process id is 0 as open file
    // description locks require.
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    // Only asks and takes no lock. A read lock conflicts with write locks alone, so readers go
    // unnoticed; with no conflict the kernel sets the type to F_UNLCK.
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// A rename over a path makes it lead to another inode, which is how the test sees a replace. 0
// means the path cannot be looked up.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

uint16_t pixel_width = 1;
// A global because pattern() is called with nothing but the coordinates; make_pcx() sets it before
// saving.
uint8_t salt = 0;
uint8_t pattern(int16_t x, int16_t y) { return static_cast<uint8_t>((x * 7 + y * 3 + salt) % 191); }

void make_pcx(const fs::path& path, uint16_t w, uint16_t h, uint8_t s) {
    salt = s;
    pixel_width = w;
    Palette palette;
    for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(i & 63);
    ASSERT_EQ(pcx_save(path.c_str(), 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), pattern, palette),
              1);
}

void make_voc(const fs::path& path, uint16_t n, uint8_t s) {
    Bytes samples;
    // Values run from 96 to 159, around the unsigned midpoint of 128. With s = 5 the step is 8:
    // 96, 104, 112, and back to 96 after eight samples.
    for (uint32_t i = 0; i < n; ++i) samples.push_back(static_cast<uint8_t>(96 + (i * (s + 3)) % 64));
    write_file(path, voc_file(samples));
}

unsigned grp_count(const fs::path& path) {
    GroupFile* f = grp_open(path.c_str(), MODE_READ);
    // A file that does not open counts as 0, which fails the comparison with 2 below.
    const unsigned n = f ? f->count : 0;
    if (f) grp_close(f);
    return n;
}

unsigned snd_count(const fs::path& path) {
    SoundBank* b = snd_open(path.c_str(), MODE_READ);
    const unsigned n = b ? b->count : 0;
    if (b) snd_close(b);
    return n;
}

struct Kind {
    const char* name;
    const char* converter;  // the appender
    const char* tool;       // the replacer
    unsigned (*count)(const fs::path&);
};

class ReplaceRace : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
};

TEST_P(ReplaceRace, AReplaceWaitsForTheAppendAtWorkInTheFile) {
    const std::string how = GetParam();
    for (const Kind& k : {Kind{"group file", "imgpack", "grptool", grp_count},
                          Kind{"sound bank", "audpack", "sndtool", snd_count}}) {
        SCOPED_TRACE(std::string(k.name) + ", " + how);
        const bool images = std::string(k.converter) == "imgpack";
        // A folder for each tool, so that the two kinds can use the same file names.
        const fs::path work = dir / k.tool;
        fs::create_directories(work);
        const fs::path big = work / "big", small = work / "small", target = work / "target", start = work / "start",
                       made = work / "made";
        // A large file to append to, so that the append holds the lock a while.
        std::vector<std::string> fill = {program(k.tool).string(), "pack", start.string()};
        for (int i = 0; i < 40; ++i) {
            const fs::path p = work / ("item" + std::to_string(i));
            if (images)
                make_pcx(p, 320, 200, static_cast<uint8_t>(i));
            else
                make_voc(p, 60000, static_cast<uint8_t>(i));
            fill.push_back(p.string());
        }
        ASSERT_EQ(run_process(fill).exit_code, 0);
        if (images) {
            make_pcx(big, 320, 200, 99);
            make_pcx(small, 20, 10, 5);
        } else {
            make_voc(big, 60000, 99);
            make_voc(small, 100, 5);
        }
        // Two items, as in the pack variant, so either replacement leaves 2. The append's result
        // would hold 40 + 1 = 41, which the final count tells apart.
        ASSERT_EQ(run_process({program(k.tool).string(), "pack", made.string(), small.string(), small.string()})
                      .exit_code,
                  0);
        const std::vector<std::string> replace =
            how == "pack --force"
                ? std::vector<std::string>{program(k.tool).string(), "pack", target.string(), small.string(),
                                           small.string(), "--force"}
                : std::vector<std::string>{program(k.tool).string(), "repair", made.string(), "-o", target.string(),
                                           "--force"};
        const Bytes initial = read_file(start);
        int caught = 0;
        for (int run = 0; run < runs(); ++run) {
            // The run before left the two-item replacement here, so the large file is put back
            // first. The inode is taken after that.
            write_file(target, initial);
            const ino_t appended_into = inode_of(target);
            // Opened before the append starts, so it names the file the append works in even after
            // the path leads elsewhere. O_CLOEXEC keeps it out of the programs started below.
            const int probe = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(probe, 0);
            Child append({program(k.converter).string(), "A", target.string(), big.string()}, work / "append.log");
            ASSERT_GT(append.pid, 0);
            bool stopped = false;
            // Polls without sleeping, since the lock may be held only briefly. If the append ends
            // first, the run goes on as one not caught.
            while (append.running()) {
                if (writer_holds(probe)) {
                    kill(append.pid, SIGSTOP);
                    // The append may have let go of the lock between the first look and the
                    // signal, so it is looked at again. If the lock is gone the append is
                    // continued and the run does not count as caught.
                    stopped = writer_holds(probe);
                    if (!stopped) kill(append.pid, SIGCONT);
                    break;
                }
            }
            Child replacer(replace, work / "replace.log");
            ASSERT_GT(replacer.pid, 0);
            if (stopped) {
                // The wait below is at most 40 times 2 ms, about 80 ms, and ends early if the
                // replacer does.
                ++caught;
                // Time for a replace that does not wait to rename the file.
                for (int i = 0; i < 40 && replacer.running(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EXPECT_EQ(inode_of(target), appended_into)
                    << "run " << run << ": the file an append is at work in lost its name";
                // Must come before the waits: a stopped append never ends, and the replacer would
                // go on waiting for its lock.
                kill(append.pid, SIGCONT);
            }
            EXPECT_EQ(append.wait(), 0) << "run " << run;
            EXPECT_EQ(replacer.wait(), 0) << "run " << run;
            close(probe);
            // The replace is the later command: its file is the one left.
            EXPECT_EQ(k.count(target), 2u) << "run " << run;
            if (HasFailure()) break;
        }
        std::printf("%s, %s: the append caught at work in %d of %d runs\n", k.name, how.c_str(), caught, runs());
        // Without this the test could pass although no replace ever met an append at work.
        EXPECT_GT(caught, 0) << "no run caught the append at work";
    }
}

// Test names may hold only letters, digits and underscores, so the parameters, with their spaces
// and dashes, are given short names.
INSTANTIATE_TEST_SUITE_P(Replaces, ReplaceRace, ::testing::Values("pack --force", "repair --force"),
                         [](const auto& p) { return std::string(p.param).substr(0, 4) == "pack" ? "Pack" : "Repair"; });

}  // namespace
