// Group files and sound banks from several threads at once, each handle on
// one thread: opens, reads, walks, appends and closes for a while (10 s, or
// ZL_THREAD_SECONDS), two threads appending to the same file of each kind.
// Every append that reports success is counted in its file, and every read
// gives what was written. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/grp/grp.h"
#include "media/snd/snd.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

double seconds() {
    const char* v = std::getenv("ZL_THREAD_SECONDS");
    return v && std::atof(v) > 0 ? std::atof(v) : 10.0;
}

Bytes image(uint16_t w, uint16_t h, uint8_t salt) {
    Bytes b = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8)};
    for (uint32_t i = 0; i < uint32_t{w} * h; ++i) b.push_back(static_cast<uint8_t>((i / 5 + salt) % 250));
    return b;
}

Bytes samples(uint16_t n, uint8_t salt) {
    Bytes s(n);
    for (uint16_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(128 + (i * salt) % 40);
    return s;
}

// The items per file that the appenders share before they go on to a new one.
constexpr unsigned per_file = 200;

// Files that appenders of one kind fill in turn: the n-th append goes into
// file n / per_file, which is made (with one item) by the first to need it.
struct Shared {
    fs::path folder;
    const char* stem;
    bool images;
    std::atomic<unsigned> next{0};
    std::mutex making;
    std::vector<bool> made;
    std::vector<std::atomic<unsigned>> appended = std::vector<std::atomic<unsigned>>(4096);

    fs::path file(unsigned n) const { return folder / (std::string(stem) + std::to_string(n)); }
    bool ensure(unsigned n) {
        const std::lock_guard<std::mutex> hold(making);
        if (made.size() <= n) made.resize(n + 1, false);
        if (made[n]) return true;
        if (images) {
            GroupFile* g = grp_open(file(n).string().c_str(), MODE_CREATE);
            if (!g) return false;
            const Bytes first = image(3, 2, 1);
            const bool ok = grp_write_image(g, first.data()) == 1;
            g->count = 1;
            if (!grp_close(g) || !ok) return false;
        } else {
            SoundBank* b = snd_open(file(n).string().c_str(), MODE_CREATE);
            if (!b) return false;
            const Bytes first = samples(5, 1);
            const bool ok = snd_write_entry(b, first.data(), 5, 165) == 1;
            if (!snd_close(b) || !ok) return false;
        }
        made[n] = true;
        return true;
    }
    // One append; false on any failure.
    bool append(uint8_t salt) {
        const unsigned n = next.fetch_add(1) / per_file;
        if (n >= appended.size() || !ensure(n)) return false;
        if (images) {
            GroupFile* g = grp_open(file(n).string().c_str(), MODE_APPEND);
            if (!g) return false;
            const Bytes b = image(static_cast<uint16_t>(8 + salt % 20), 6, salt);
            const bool ok = grp_write_image(g, b.data()) == 1;
            if (ok) g->count = static_cast<uint8_t>(g->count + 1);
            if (!grp_close(g) || !ok) return false;
        } else {
            SoundBank* bank = snd_open(file(n).string().c_str(), MODE_APPEND);
            if (!bank) return false;
            const Bytes s = samples(static_cast<uint16_t>(50 + salt), salt);
            const bool ok = snd_write_entry(bank, s.data(), static_cast<uint16_t>(s.size()), 165) == 1;
            if (!snd_close(bank) || !ok) return false;
        }
        appended[n].fetch_add(1);
        return true;
    }
};

// Reads every item of a group file back and checks it against `want`
// (empty: only that each is whole), and walks the file too.
bool read_group(const fs::path& path, const std::vector<Bytes>& want) {
    GroupFile* g = grp_open(path.string().c_str(), MODE_READ);
    if (!g) return false;
    bool ok = want.empty() || g->count == want.size();
    Bytes b;
    for (unsigned i = 0; ok && i < g->count; ++i) {
        b.resize(grp_image_size(g));
        ok = !b.empty() && grp_read_image(g, b.data()) == 1 && (want.empty() || b == want[i]);
    }
    if (ok && std::fseek(g->stream, GRP_HEADER_SIZE, SEEK_SET) == 0) {
        GrpImageSpan spans[GRP_MAX_IMAGES];
        ok = grp_walk_images(g, spans, g->count) == g->count && spans[g->count - 1].whole == 1;
    }
    grp_close(g);
    return ok;
}

bool read_bank(const fs::path& path, const std::vector<Bytes>& want) {
    SoundBank* b = snd_open(path.string().c_str(), MODE_READ);
    if (!b) return false;
    bool ok = want.empty() || b->count == want.size();
    Bytes e;
    for (unsigned i = 0; ok && i < b->count; ++i) {
        e.resize(snd_entry_size(b));
        ok = !e.empty() && snd_read_entry(b, e.data()) == 1 && (want.empty() || e == want[i]);
    }
    snd_close(b);
    return ok;
}

TEST(ContainerThreads, EightThreadsOpenReadAppendAndCloseAtOnce) {
    TempDir dir;
    // Files only read, with what they hold.
    std::vector<Bytes> images, entries;
    {
        GroupFile* g = grp_open((dir / "fixed.grp").string().c_str(), MODE_CREATE);
        ASSERT_NE(g, nullptr);
        for (uint8_t i = 0; i < 30; ++i) {
            images.push_back(image(static_cast<uint16_t>(10 + i), 7, i));
            ASSERT_EQ(grp_write_image(g, images.back().data()), 1);
            ++g->count;
        }
        ASSERT_EQ(grp_close(g), 1);
        SoundBank* b = snd_open((dir / "fixed.snd").string().c_str(), MODE_CREATE);
        ASSERT_NE(b, nullptr);
        for (uint8_t i = 0; i < 30; ++i) {
            const Bytes s = samples(static_cast<uint16_t>(100 + i), i);
            ASSERT_EQ(snd_write_entry(b, s.data(), static_cast<uint16_t>(s.size()), 165), 1);
            Bytes e = {static_cast<uint8_t>(s.size()), 0, 165};
            e.insert(e.end(), s.begin(), s.end());
            entries.push_back(e);
        }
        ASSERT_EQ(snd_close(b), 1);
    }
    Shared groups, banks;
    groups.folder = banks.folder = dir.path();
    groups.stem = "shared.grp.";
    groups.images = true;
    banks.stem = "shared.snd.";
    banks.images = false;

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds());
    std::atomic<unsigned> failures{0}, reads{0}, appends{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (unsigned round = 0; std::chrono::steady_clock::now() < until; ++round) {
                const auto salt = static_cast<uint8_t>(t * 31 + round);
                bool ok = true;
                switch (t) {
                case 0:
                case 1: ok = groups.append(salt); ++appends; break;
                case 2:
                case 3: ok = banks.append(salt); ++appends; break;
                case 4: ok = read_group(dir / "fixed.grp", images); ++reads; break;
                case 5: ok = read_bank(dir / "fixed.snd", entries); ++reads; break;
                case 6:  // the file being appended to as it stands (it may not be made yet), and the fixed one
                    (void)read_group(groups.file(groups.next.load() / per_file), {});
                    ok = read_group(dir / "fixed.grp", images);
                    ++reads;
                    break;
                default:
                    (void)read_bank(banks.file(banks.next.load() / per_file), {});
                    ok = read_bank(dir / "fixed.snd", entries);
                    ++reads;
                    break;
                }
                if (!ok) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(zl::platform::far_heap_block_count(), 0u) << "every handle freed, the heap whole";
    std::printf("%u appends, %u reads\n", appends.load(), reads.load());

    // Every append that succeeded is counted, after the one item each file was made with.
    for (Shared* s : {&groups, &banks}) {
        for (unsigned n = 0; n < s->made.size(); ++n) {
            if (!s->made[n]) continue;
            unsigned count = 0;
            if (s->images) {
                GroupFile* g = grp_open(s->file(n).string().c_str(), MODE_READ);
                ASSERT_NE(g, nullptr);
                count = g->count;
                grp_close(g);
                EXPECT_TRUE(read_group(s->file(n), {})) << s->file(n);
            } else {
                SoundBank* b = snd_open(s->file(n).string().c_str(), MODE_READ);
                ASSERT_NE(b, nullptr);
                count = b->count;
                snd_close(b);
                EXPECT_TRUE(read_bank(s->file(n), {})) << s->file(n);
            }
            EXPECT_EQ(count, 1 + s->appended[n].load()) << s->file(n);
        }
    }
}

}  // namespace
