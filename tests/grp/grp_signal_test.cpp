// The library's signal handling, in a program of its own so that nothing
// has asked for the mapped walk before: without grp_enable_mapped_walk no
// handler is installed and walks read the file; a program's own SIGBUS
// handler keeps its own faults however the library walks, also while
// another process cuts the files under the walks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <thread>

#include "media/grp/grp.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

// A group file of `n` images of 100 x 100 literal pixels.
Bytes group_file(unsigned n) {
    Bytes f(GRP_HEADER_SIZE, 0);
    std::memcpy(f.data(), GRP_SIGNATURE, SIGNATURE_SIZE);
    f[SIGNATURE_SIZE] = static_cast<uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        f.insert(f.end(), {100, 0, 100, 0});
        for (unsigned p = 0; p < 100 * 100; ++p) f.push_back(static_cast<uint8_t>((p + i) % 0xC0));
    }
    return f;
}

// Walks the file and appends nothing; the number of whole images found.
unsigned walk(const fs::path& path) {
    GroupFile* g = grp_open(path.c_str(), MODE_READ);
    if (!g) return 0;
    GrpImageSpan spans[GRP_MAX_IMAGES];
    const unsigned n = grp_walk_images(g, spans, g->count);
    unsigned whole = 0;
    for (unsigned i = 0; i < n; ++i) whole += spans[i].whole;
    grp_close(g);
    return whole;
}

// SIGBUS's disposition now: its handler as a pointer, and whether it takes siginfo.
std::pair<void*, bool> bus_disposition() {
    struct sigaction now {};
    sigaction(SIGBUS, nullptr, &now);
    const bool info = (now.sa_flags & SA_SIGINFO) != 0;
    return {info ? reinterpret_cast<void*>(now.sa_sigaction) : reinterpret_cast<void*>(now.sa_handler), info};
}

TEST(GrpSignals, WithoutAskingTheLibraryInstallsNoHandler) {
    TempDir dir;
    const fs::path path = dir / "a.grp";
    write_file(path, group_file(20));
    const auto before = bus_disposition();
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer has a handler of its own
    ASSERT_EQ(before, std::make_pair(reinterpret_cast<void*>(SIG_DFL), false));
#endif
    EXPECT_EQ(walk(path), 20u);
    GroupFile* g = grp_open(path.c_str(), MODE_APPEND);  // the append's walk to the end
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::ftell(g->stream), static_cast<long>(group_file(20).size()));
    grp_close(g);
    EXPECT_EQ(bus_disposition(), before) << "a walk installed a signal handler";
}

sigjmp_buf own_escape;
volatile sig_atomic_t own_faults = 0;
void own_handler(int) {
    own_faults = own_faults + 1;
    siglongjmp(own_escape, 1);
}

void install_own_handler() {
    struct sigaction action {};
    action.sa_handler = own_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// A bus fault of the program's own: a mapped page of a file cut away.
bool own_fault_reaches_own_handler(const fs::path& scratch) {
    write_file(scratch, Bytes(2 * 4096, 1));
    const int fd = open(scratch.c_str(), O_RDONLY);
    auto* map = static_cast<volatile const uint8_t*>(mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (map == MAP_FAILED || truncate(scratch.c_str(), 0) != 0) return false;
    const int before = own_faults;
    if (sigsetjmp(own_escape, 1) == 0) (void)map[4096];
    munmap(const_cast<uint8_t*>(map), 2 * 4096);
    close(fd);
    return own_faults == before + 1;
}

// In a child: sets up SIGBUS as `order` says, walks the file for `seconds`
// while the parent cuts it and puts it back, then faults on its own. Exit
// status 0 when its handler got its own fault (and it never died).
TEST(GrpSignals, AProgramsOwnHandlerKeepsItsFaultsWhileFilesAreCutUnderWalks) {
    for (const std::string order : {"own handler only", "asks, then installs its own", "installs its own, then asks"}) {
        SCOPED_TRACE(order);
        TempDir dir;
        const fs::path path = dir / "cut.grp", scratch = dir / "scratch";
        const Bytes whole = group_file(60);
        write_file(path, whole);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (order == "asks, then installs its own") grp_enable_mapped_walk();
            install_own_handler();
            if (order == "installs its own, then asks") grp_enable_mapped_walk();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            unsigned walks = 0;
            while (std::chrono::steady_clock::now() < until) {
                if (walk(path) > 60) _exit(3);
                ++walks;
            }
            if (own_faults != 0) _exit(4);  // a fault of the walks went to the program's handler
            _exit(walks > 0 && own_fault_reaches_own_handler(scratch) ? 0 : 5);
        }
        // Cut the file under the walks, with no lock, and put it back.
        int status = 0;
        for (unsigned round = 0; waitpid(child, &status, WNOHANG) == 0; ++round) {
            if (truncate(path.c_str(), static_cast<off_t>(GRP_HEADER_SIZE + (round * 7919) % (whole.size() / 2))) != 0)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            write_file(path, whole);
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
