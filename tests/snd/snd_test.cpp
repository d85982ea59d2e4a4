// The sound bank module on real files: layout, refusals, limits, the
// append after debris and write errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/snd/snd.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace {

using zl::test::Bytes;
using zl::test::read_file;
using zl::test::TempDir;
using zl::test::write_file;

// One sound in the form the tests compare. The length is implied by samples.size(), and write_bank
// narrows that to uint16_t, so a Sound must stay at 65,535 samples or fewer; 65,536 would turn
// into 0.
struct Sound {
    Bytes samples;
    uint8_t time_constant;
};

// Callers push the count byte straight after this. The signature fills offsets 0 to 14, so the
// count lands at 15 and the first entry starts at 16.
Bytes signature_bytes() {
    return Bytes(SND_SIGNATURE, SND_SIGNATURE + SIGNATURE_SIZE);  // includes the 0x00
}

// Samples that differ from entry to entry and from byte to byte.
Bytes pattern(size_t n, uint8_t salt) {
    Bytes b(n);
    // i * 7 alone repeats after 256 bytes, so the i >> 8 term moves each further block on by one.
    // With salt 1, index 0 gives 1 and index 256 gives 1794, which is 2 as a byte. Data shifted by
    // a whole block therefore does not compare equal.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + salt + (i >> 8));
    return b;
}

// The helper returns void because the ASSERT macros need that, and a failed one leaves the helper
// but not the calling test. It leaves before snd_close, so the handle then also shows up as an
// unfreed block in TearDown.
void write_bank(const std::filesystem::path& path, OpenMode mode, const std::vector<Sound>& sounds) {
    SoundBank* bank = snd_open(path.string().c_str(), mode);
    ASSERT_NE(bank, nullptr);
    for (const auto& s : sounds)
        ASSERT_EQ(snd_write_entry(bank, s.samples.data(), static_cast<uint16_t>(s.samples.size()), s.time_constant), 1);
    // The close has to be checked as well as the writes, because the final count reaches the
    // header there and a full device can still make it fail.
    ASSERT_EQ(snd_close(bank), 1);
}

// Reads every counted entry the way a player does: size, allocate, read.
std::vector<Sound> read_bank(const std::filesystem::path& path) {
    std::vector<Sound> sounds;
    SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
    // A refused open yields an empty list, which expect_same then reports as a size mismatch.
    if (!bank) return sounds;
    for (unsigned i = 0; i < bank->count; ++i) {
        // The size is asked before each read because it decides the allocation. An entry without
        // samples still has its 3-byte head, so 3 is the least a whole entry can give.
        const uint32_t size = snd_entry_size(bank);
        EXPECT_GE(size, 3u);
        auto* entry = static_cast<SoundEntry*>(far_malloc(size));
        EXPECT_NE(entry, nullptr);
        // Leaving the loop rather than the function lets the handle still be closed below. The
        // caller sees the short list.
        if (!entry) break;
        EXPECT_EQ(snd_read_entry(bank, entry), 1);
        EXPECT_EQ(sound_entry_size(entry), size);
        const uint8_t* s = sound_entry_samples(entry);
        // The samples are copied out here because s points into the entry block, which is freed on
        // the next line.
        sounds.push_back({Bytes(s, s + sound_entry_length(entry)), sound_entry_time_constant(entry)});
        far_free(entry);
    }
    snd_close(bank);
    return sounds;
}

// Compares time constants and samples pair by pair. The size check must come first and must stop
// the helper, or the loop could index past the end of want.
void expect_same(const std::vector<Sound>& got, const std::vector<Sound>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time_constant, want[i].time_constant) << "entry " << i;
        // Wrapping the comparison in EXPECT_TRUE makes a failure name the entry index without
        // listing sample bytes, of which an entry may have 65,535.
        EXPECT_TRUE(got[i].samples == want[i].samples) << "entry " << i;
    }
}

// Gives each test a reset far heap and its own folder, and turns any far block left over at the
// end into a failure. That is how even tests of refused or failing calls prove that the handle was
// released.
class SoundBankTest : public ::testing::Test {
protected:
    void SetUp() override { zl::platform::far_heap_reset(); }
    void TearDown() override {
        EXPECT_EQ(zl::platform::far_heap_block_count(), 0u) << "a far block was not freed";
        // -1 lifts the allocation limit, so a test that stops early while allocations are set to
        // fail does not pass that state on to the next one.
        zl::platform::far_heap_fail_after(-1);
    }
    TempDir dir;
    // Depends on dir and must stay declared after it, since members are initialised in order of
    // declaration.
    std::filesystem::path path = dir / "bank.snd";
};

TEST_F(SoundBankTest, OneEntryHasTheDocumentedLayoutAndReadsBack) {
    const uint8_t samples[] = {0x80, 0x81, 0x82};
    SoundBank* bank = snd_open(path.string().c_str(), MODE_CREATE);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->count, 0);
    EXPECT_EQ(bank->mode, MODE_CREATE);
    ASSERT_EQ(snd_write_entry(bank, samples, 3, 0xA5), 1);
    EXPECT_EQ(bank->count, 1);
    ASSERT_EQ(snd_close(bank), 1);

    Bytes want = signature_bytes();
    // These bytes are the count 1, the length 3 with its low byte first, the time constant 0xA5
    // and the three samples. Together with the 15 signature bytes they make a file of 22 bytes.
    for (uint8_t b : {0x01, 0x03, 0x00, 0xA5, 0x80, 0x81, 0x82}) want.push_back(b);
    EXPECT_EQ(read_file(path), want);

    bank = snd_open(path.string().c_str(), MODE_READ);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->count, 1);
    // Opening for reading leaves the stream on the first entry: 15 signature bytes and the count
    // byte make 16.
    EXPECT_EQ(std::ftell(bank->stream), 16);
    EXPECT_EQ(snd_entry_size(bank), 6u);
    EXPECT_EQ(std::ftell(bank->stream), 16) << "the size is a peek";
    // The buffer is two bytes longer than the 6-byte entry, and the 0xEE filling lets the
    // comparison below show that the read stored nothing beyond the entry.
    uint8_t entry[8];
    std::memset(entry, 0xEE, sizeof entry);
    EXPECT_EQ(snd_read_entry(bank, entry), 1);
    EXPECT_EQ(std::ftell(bank->stream), 22);
    EXPECT_EQ(Bytes(entry, entry + 8), (Bytes{0x03, 0x00, 0xA5, 0x80, 0x81, 0x82, 0xEE, 0xEE}));
    EXPECT_EQ(snd_close(bank), 1);
    EXPECT_EQ(read_file(path), want) << "closing a read handle writes nothing";
}

TEST_F(SoundBankTest, EntriesAtTheLimitsOfTheLengthReadBackWhole) {
    // 65,533-65,535 samples make sizes past 16 bits; 0 and 1 are the small end.
    std::vector<Sound> sounds;
    // The small entry at the end comes after the three largest, so a length or position that went
    // wrong in one of those would spoil it too. A size is the length plus 3: 65,535 gives 65,538,
    // which would be 2 if held in 16 bits.
    for (size_t n : {0u, 1u, 65533u, 65534u, 65535u, 2u})
        sounds.push_back({pattern(n, static_cast<uint8_t>(n)), static_cast<uint8_t>(n * 3)});
    write_bank(path, MODE_CREATE, sounds);
    // The sum is the 16-byte header, six heads of 3 bytes, the 0 + 1 + 2 samples of the small
    // entries and the three large ones, 196,639 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(path), 16u + 3 * 6 + 3 + 65533 + 65534 + 65535);

    SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
    ASSERT_NE(bank, nullptr);
    // The first entry has no samples, and its size is 3 for the head. This must stay distinct from
    // 0, which snd_entry_size gives when nothing is left to read.
    EXPECT_EQ(snd_entry_size(bank), 3u);
    snd_close(bank);
    expect_same(read_bank(path), sounds);
}

TEST_F(SoundBankTest, EmptyBankIsRefusedForReadingAndAppending) {
    SoundBank* bank = snd_open(path.string().c_str(), MODE_CREATE);
    ASSERT_NE(bank, nullptr);
    // Closing a new bank without entries succeeds and leaves a 16-byte file whose count is 0. That
    // same file is then refused by both opens, so a bank must get its first entry before it is
    // closed if it is to be opened again.
    ASSERT_EQ(snd_close(bank), 1);
    Bytes want = signature_bytes();
    want.push_back(0);
    ASSERT_EQ(read_file(path), want);
    EXPECT_EQ(snd_open(path.string().c_str(), MODE_READ), nullptr);
    EXPECT_EQ(snd_open(path.string().c_str(), MODE_APPEND), nullptr);
    EXPECT_EQ(read_file(path), want);
}

TEST_F(SoundBankTest, DamagedHeadersAreRefusedAndLeftAlone) {
    write_bank(path, MODE_CREATE, {{pattern(10, 1), 0x83}});
    const Bytes good = read_file(path);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Each call starts from the good file and changes one byte, so a refusal can be put down to
    // that byte alone.
    auto changed = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    cases.push_back({"upper-case first letter", changed(0, 'Z')});
    cases.push_back({"other version", changed(13, '1')});
    cases.push_back({"15th byte not 0x00", changed(14, ' ')});
    cases.push_back({"count 0", changed(15, 0)});
    // Fifteen bytes keep the whole signature and lose the count, so this case passes the signature
    // comparison and fails on the next byte.
    cases.push_back({"count byte missing", Bytes(good.begin(), good.begin() + 15)});
    cases.push_back({"shorter than the signature", Bytes(good.begin(), good.begin() + 9)});
    cases.push_back({"empty file", Bytes{}});
    for (const auto& c : cases) {
        write_file(path, c.bytes);
        // The append open matters most here because it needs a writable stream. The file is read
        // back after each mode to show that a refusal came before any change.
        for (OpenMode mode : {MODE_READ, MODE_APPEND}) {
            EXPECT_EQ(snd_open(path.string().c_str(), mode), nullptr) << c.what << ", mode " << mode;
            EXPECT_EQ(read_file(path), c.bytes) << c.what;
        }
    }
    EXPECT_EQ(snd_open((dir / "missing.snd").string().c_str(), MODE_READ), nullptr);
    EXPECT_EQ(snd_open((dir / "missing.snd").string().c_str(), MODE_APPEND), nullptr);
    // An append must not bring a missing file into being, which the stdio modes "a" and "w" would
    // do.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.snd"));
}

TEST_F(SoundBankTest, WriteProtectedBankIsReadButRefusedForAppending) {
    write_bank(path, MODE_CREATE, {{pattern(4, 2), 0x90}});
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_read | perms::group_read | perms::others_read);
    const Bytes before = read_file(path);
    const std::string name = path.string();
    // Root may write to any file, so the opens are tried as an ordinary user.
    const int status = zl::test::as_ordinary_user([&] {
        // Plain stdio tries the file first. If even that fails, the user cannot reach the file at
        // all, and status 3 leads to a skip instead of blaming the library.
        std::FILE* readable = std::fopen(name.c_str(), "rb");
        if (!readable) return 3;
        std::fclose(readable);
        SoundBank* bank = snd_open(name.c_str(), MODE_READ);
        if (!bank) return 4;
        uint8_t entry[16] = {};
        // The entry has 4 samples, so its size is 7, and entry[2] is the time constant after the
        // two length bytes.
        const bool read = bank->count == 1 && snd_entry_size(bank) == 7 &&
                          snd_read_entry(bank, entry) && entry[2] == 0x90;
        snd_close(bank);
        if (!read) return 5;
        SoundBank* appending = snd_open(name.c_str(), MODE_APPEND);
        // A handle obtained against expectation is still closed, and the return value below then
        // reports it as status 1.
        if (appending) snd_close(appending);
        return appending ? 1 : 0;
    });
    ASSERT_GE(status, 0);
    // The function above returns 0, 1, 3, 4 or 5, so a 2 comes from the helper that runs it. Both
    // 2 and 3 mean the question could not be put, not that the answer was wrong.
    if (status == 2 || status == 3) GTEST_SKIP() << "cannot act as an ordinary user here";
    EXPECT_NE(status, 4) << "a write-protected bank could not be opened for reading";
    EXPECT_NE(status, 5) << "its entry did not read back";
    EXPECT_EQ(status, 0) << "a write-protected bank was opened for appending";
    std::filesystem::permissions(path, perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(read_file(path), before);
}

TEST_F(SoundBankTest, AppendKeepsTheEntriesAndRewritesOnlyTheCount) {
    const std::vector<Sound> first = {{pattern(100, 1), 0x9C}, {pattern(7, 2), 0xA5}};
    write_bank(path, MODE_CREATE, first);
    const Bytes before = read_file(path);

    SoundBank* bank = snd_open(path.string().c_str(), MODE_APPEND);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->count, 2);
    EXPECT_EQ(bank->mode, MODE_APPEND);
    const Sound third = {pattern(300, 3), 0xD3};
    ASSERT_EQ(snd_write_entry(bank, third.samples.data(), 300, third.time_constant), 1);
    EXPECT_EQ(bank->count, 3);
    ASSERT_EQ(snd_close(bank), 1);

    const Bytes after = read_file(path);
    // The new entry adds 300 samples and a 3-byte head, 303 bytes.
    ASSERT_EQ(after.size(), before.size() + 303);
    EXPECT_EQ(after[15], 3);
    // The two comparisons go around offset 15, the one old byte that may change. Everything before
    // it and every old entry byte after it must be as it was.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 15, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 16, before.end(), after.begin() + 16));
    expect_same(read_bank(path), {first[0], first[1], third});
}

TEST_F(SoundBankTest, AppendGoesDirectlyAfterTheLastCountedEntry) {
    // Bytes after the counted entries, as an interrupted append leaves them.
    const std::vector<Sound> counted = {{pattern(50, 4), 0x80}, {pattern(20, 5), 0x81}};
    struct Case {
        const char* what;
        Bytes debris;
    };
    const std::vector<Case> cases = {
        {"half an entry head", Bytes{0x34}},
        {"a head promising more than follows", Bytes{0xFF, 0xFF, 0x83, 1, 2, 3}},
        {"more debris than the new entry", pattern(5000, 9)},
    };
    for (const auto& c : cases) {
        write_bank(path, MODE_CREATE, counted);
        Bytes bytes = read_file(path);
        // The header and the entries of 53 and 23 bytes end at offset 92, which is where the new
        // entry has to begin whatever follows.
        const size_t end_of_entries = bytes.size();
        bytes.insert(bytes.end(), c.debris.begin(), c.debris.end());
        write_file(path, bytes);

        const Sound added = {pattern(30, 6), 0xC4};
        write_bank(path, MODE_APPEND, {added});
        const Bytes after = read_file(path);
        EXPECT_EQ(after[15], 3) << c.what;
        // The file may stay longer than this: 5,000 bytes of debris outlast the 33 bytes of the
        // new entry. The count, not the file size, decides where the entries end.
        ASSERT_GE(after.size(), end_of_entries + 33) << c.what;
        // 30 is the low byte of the new length. The debris cases start with 0x34, 0xFF and 9, so
        // finding 30 here shows that the debris was overwritten and not skipped.
        EXPECT_EQ(after[end_of_entries], 30) << c.what << ": the entry starts right after the counted ones";
        expect_same(read_bank(path), {counted[0], counted[1], added});
    }
}

TEST_F(SoundBankTest, AppendRefusesABankWhoseCountedEntriesAreIncomplete) {
    write_bank(path, MODE_CREATE, {{pattern(50, 4), 0x80}, {pattern(20, 5), 0x81}});
    Bytes bytes = read_file(path);
    // The second entry takes the last 23 bytes of the 92. Cuts of 1 and 3 leave it short, while 23
    // removes it exactly, so the file ends on an entry boundary and just the count of 2 tells that
    // something is missing.
    for (size_t cut : {1u, 3u, 23u}) {
        Bytes shorter(bytes.begin(), bytes.end() - static_cast<long>(cut));
        write_file(path, shorter);
        EXPECT_EQ(snd_open(path.string().c_str(), MODE_APPEND), nullptr) << "cut " << cut;
        // The refusal must leave the count alone; the shortened file is compared whole.
        EXPECT_EQ(read_file(path), shorter);
    }
}

TEST_F(SoundBankTest, ReadingATruncatedEntryFails) {
    write_bank(path, MODE_CREATE, {{pattern(50, 4), 0x80}, {pattern(20, 5), 0x81}});
    Bytes bytes = read_file(path);
    // Five of the second entry's 23 bytes go. Opening for reading still succeeds, since that does
    // not walk the entries as an append does, and the damage appears when the entry is read.
    bytes.resize(bytes.size() - 5);
    write_file(path, bytes);
    SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
    ASSERT_NE(bank, nullptr);
    uint8_t entry[64];
    EXPECT_EQ(snd_read_entry(bank, entry), 1);
    // The head of the cut entry is intact, so the size is still the 23 bytes it claims. It is the
    // read that finds too few bytes behind it.
    EXPECT_EQ(snd_entry_size(bank), 23u);
    EXPECT_EQ(snd_read_entry(bank, entry), 0);
    EXPECT_EQ(snd_entry_size(bank), 0u) << "nothing left to read";
    EXPECT_EQ(snd_read_entry(bank, entry), 0);
    snd_close(bank);
}

TEST_F(SoundBankTest, A256thEntryIsRefusedAndTheCountStays) {
    std::vector<Sound> sounds;
    // Lengths run from 0 to 4 and the time constants from 0 to 254, so neighbouring entries differ
    // and a lost or repeated one would be noticed.
    for (unsigned i = 0; i < 255; ++i) sounds.push_back({pattern(i % 5, static_cast<uint8_t>(i)), static_cast<uint8_t>(i)});
    write_bank(path, MODE_CREATE, sounds);
    const Bytes full = read_file(path);
    EXPECT_EQ(full[15], 255);

    SoundBank* bank = snd_open(path.string().c_str(), MODE_APPEND);
    ASSERT_NE(bank, nullptr);
    const uint8_t one = 0x80;
    // The count is a single byte in the file, so one more than 255 would wrap to 0, which marks a
    // bank that cannot be opened. The write is refused before anything is stored, and the close
    // still succeeds with the file unchanged.
    EXPECT_EQ(snd_write_entry(bank, &one, 1, 0xA5), 0);
    EXPECT_EQ(bank->count, 255);
    EXPECT_EQ(snd_close(bank), 1);
    EXPECT_EQ(read_file(path), full);
    expect_same(read_bank(path), sounds);
}

TEST_F(SoundBankTest, WritingThroughAReadHandleIsRefused) {
    write_bank(path, MODE_CREATE, {{pattern(8, 1), 0x80}});
    const Bytes before = read_file(path);
    SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
    ASSERT_NE(bank, nullptr);
    const uint8_t one = 0x80;
    // The refusal must come without touching the count in the handle either, or the handle would
    // claim an entry that the file lacks.
    EXPECT_EQ(snd_write_entry(bank, &one, 1, 0xA5), 0);
    EXPECT_EQ(bank->count, 1);
    snd_close(bank);
    EXPECT_EQ(read_file(path), before);
}

TEST_F(SoundBankTest, WriteErrorsAreReported) {
    // A full device: the entry's write fails and the count does not move.
    SoundBank* bank = snd_open("/dev/full", MODE_CREATE);
    if (!bank) GTEST_SKIP() << "no /dev/full";
    const Bytes samples = pattern(10000, 3);
    EXPECT_EQ(snd_write_entry(bank, samples.data(), 10000, 0xA5), 0);
    EXPECT_EQ(bank->count, 0);
    // The close reports the failure, yet it must still free the handle: TearDown counts the far
    // blocks after this test too.
    EXPECT_EQ(snd_close(bank), 0) << "the header cannot be written either";
}

TEST_F(SoundBankTest, AFailedHeaderRewriteIsReported) {
    SoundBank* bank = snd_open(path.string().c_str(), MODE_CREATE);
    ASSERT_NE(bank, nullptr);
    const uint8_t samples[] = {1, 2, 3};
    ASSERT_EQ(snd_write_entry(bank, samples, 3, 0xA5), 1);
    // The stream now leads to a device that takes no bytes.
    std::fclose(bank->stream);
    // The new stream belongs to the bank from here on, and snd_close closes it along with the
    // handle. The entry before it was written in full, so the failure can come from the close
    // alone.
    bank->stream = std::fopen("/dev/full", "wb");
    if (!bank->stream) {
        // The old stream is already closed, so the handle needs some valid one before snd_close
        // may release it. The result is of no interest because the test is skipped.
        bank->stream = std::fopen(path.string().c_str(), "rb");
        snd_close(bank);
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(snd_close(bank), 0);
}

TEST_F(SoundBankTest, NoMemoryForTheHandleOpensNothing) {
    // 0 makes the very next far allocation fail, which is the one for the handle.
    zl::platform::far_heap_fail_after(0);
    for (OpenMode mode : {MODE_READ, MODE_CREATE, MODE_APPEND})
        EXPECT_EQ(snd_open(path.string().c_str(), mode), nullptr) << "mode " << mode;
    // The handle has to be allocated before the file is opened, since a create open empties an
    // existing file at once.
    EXPECT_FALSE(std::filesystem::exists(path)) << "create must not empty a file it cannot handle";
    zl::platform::far_heap_fail_after(-1);
    SoundBank* bank = snd_open(path.string().c_str(), MODE_CREATE);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(zl::platform::far_heap_block_count(), 1u) << "the handle lives in the far heap";
    snd_close(bank);
}

// The stream calls work on memory as on files; a refused stream is closed
// with the handle (the sanitizer build would report the leak).
TEST_F(SoundBankTest, StreamsInMemoryGiveTheFileBytes) {
    ZL_POSIX_ONLY("memory streams (fmemopen)");
    const std::vector<Sound> sounds = {{pattern(300, 1), 0xA5}, {pattern(2, 2), 0x9C}};
    write_bank(path, MODE_CREATE, sounds);
    const Bytes file = read_file(path);

    // The 50 spare bytes give the stream more room than the bank needs, so the comparison below
    // covers just the bank's own length.
    std::vector<uint8_t> memory(file.size() + 50, 0xEE);
    SoundBank* bank = snd_open_stream(zl::test::memory_stream(memory.data(), memory.size(), "w+b"), MODE_CREATE);
    ASSERT_NE(bank, nullptr);
    for (const auto& s : sounds)
        ASSERT_EQ(snd_write_entry(bank, s.samples.data(), static_cast<uint16_t>(s.samples.size()), s.time_constant), 1);
    ASSERT_EQ(snd_close(bank), 1);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + static_cast<long>(file.size())), file);

    // Appending in memory: the new entry goes after the counted ones.
    Bytes grown = file;
    // A stream over memory cannot grow its buffer, so the 20 bytes provide the room for the 6-byte
    // entry. They also act as debris after the counted entries.
    grown.resize(file.size() + 20, 0x11);
    bank = snd_open_stream(zl::test::memory_stream(grown.data(), grown.size(), "r+b"), MODE_APPEND);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->count, 2);
    const uint8_t third[] = {1, 2, 3};
    ASSERT_EQ(snd_write_entry(bank, third, 3, 0xB0), 1);
    ASSERT_EQ(snd_close(bank), 1);
    // The buffer is examined after the close because a stream may hold written bytes back until it
    // is flushed.
    EXPECT_EQ(grown[15], 3);
    EXPECT_EQ(Bytes(grown.begin() + static_cast<long>(file.size()), grown.begin() + static_cast<long>(file.size()) + 6),
              Bytes({3, 0, 0xB0, 1, 2, 3}));

    Bytes bad = file;
    bad[15] = 0;
    EXPECT_EQ(snd_open_stream(zl::test::memory_stream(bad.data(), bad.size(), "rb"), MODE_READ), nullptr);
    EXPECT_EQ(snd_open_stream(nullptr, MODE_READ), nullptr);
    zl::platform::far_heap_fail_after(0);
    EXPECT_EQ(snd_open_stream(zl::test::memory_stream(bad.data(), bad.size(), "rb"), MODE_READ), nullptr) << "no memory for the handle";
    zl::platform::far_heap_fail_after(-1);
}

// A bank that changes between snd_entry_size and snd_read_entry (another
// program writing over it in place) must not have a longer entry read into
// the room the size gave: it is refused, nothing stored, and the stream
// stays on the entry.
TEST_F(SoundBankTest, AnEntryThatGrewSinceItsSizeWasAskedIsRefused) {
    ZL_POSIX_ONLY("memory streams (fmemopen)");
    write_bank(path, MODE_CREATE, {{pattern(4, 1), 0xA5}});
    Bytes file = read_file(path);
    // The extra 300 bytes make the later claim of 200 samples one that the file can satisfy: the
    // entry would end at 16 + 203 = 219 of 323. The refusal is thus due to the growth and not to
    // missing bytes.
    file.resize(file.size() + 300, 0x42);
    std::FILE* stream = zl::test::memory_stream(file.data(), file.size(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::setvbuf(stream, nullptr, _IONBF, 0), 0);  // each read sees the bytes as they are now
    SoundBank* bank = snd_open_stream(stream, MODE_READ);
    ASSERT_NE(bank, nullptr);
    const uint32_t size = snd_entry_size(bank);
    ASSERT_EQ(size, 7u);
    const size_t head = SND_HEADER_SIZE;
    file[head] = 200;  // the entry now claims 200 samples
    // Sixteen bytes beyond the size asked for are filled with 0xEE, so a read that went by the new
    // length would show up here.
    Bytes room(size + 16, 0xEE);
    EXPECT_EQ(snd_read_entry(bank, room.data()), 0);
    EXPECT_EQ(room, Bytes(size + 16, 0xEE)) << "nothing stored";
    // Asking again finds the same entry with its new length, 200 + 3. Had the refused read moved
    // the stream, this would be some other number.
    EXPECT_EQ(snd_entry_size(bank), 203u) << "the stream stays on the entry";
    Bytes whole(203);
    EXPECT_EQ(snd_read_entry(bank, whole.data()), 1) << "asked again, the entry is read with room for it";
    snd_close(bank);
}

// The append's walk over entries of every size, small ones many to a read
// and large ones passed by a seek: on a file and in memory it lands right
// after the last counted entry, and refuses the bank cut anywhere inside it.
TEST_F(SoundBankTest, TheAppendWalkLandsAfterEntriesOfEverySize) {
    std::vector<Sound> sounds;
    size_t total = SND_HEADER_SIZE;
    for (size_t i = 0; i < 60; ++i) {
        // Every fourth length is spread over the 16-bit range, such as 39,892 at i = 4. The one
        // after it equals i, from 1 to 57, and the rest stay below 5,000, such as 262 at i = 2.
        // Entry 0 has no samples.
        const size_t n = i % 4 == 0 ? (i * 9973) % 65536 : i % 4 == 1 ? i : (i * 131) % 5000;
        sounds.push_back({pattern(n, static_cast<uint8_t>(i)), static_cast<uint8_t>(i)});
        total += n + SND_ENTRY_HEAD;
    }
    write_bank(path, MODE_CREATE, sounds);
    Bytes file = read_file(path);
    ASSERT_EQ(file.size(), total);
    file.insert(file.end(), {1, 2, 3});  // debris of a failed append
    write_file(path, file);

    SoundBank* bank = snd_open(path.string().c_str(), MODE_APPEND);
    ASSERT_NE(bank, nullptr);
    // The position must be the end of the counted entries, 3 bytes before the end of the file,
    // because the next write goes there.
    EXPECT_EQ(std::ftell(bank->stream), static_cast<long>(total));
    snd_close(bank);
    if (!zl::test::posix_system()) return;  // no memory streams
    bank = snd_open_stream(zl::test::memory_stream(file.data(), file.size(), "r+b"), MODE_APPEND);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(std::ftell(bank->stream), static_cast<long>(total));
    snd_close(bank);

    // The first three cuts shorten the last entry, total / 2 falls among the earlier ones, and 17
    // leaves one byte of the first head. All lie below total, so none of the debris is left to
    // stand in for missing samples.
    for (const size_t cut : {total - 1, total - 2, total - 3, total / 2, size_t{17}}) {
        write_file(path, Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        EXPECT_EQ(snd_open(path.string().c_str(), MODE_APPEND), nullptr) << cut;
    }
}

}  // namespace

TEST(SoundTimeConstant, RateIsOneMillionOver256LessTheConstant) {
    struct Case {
        uint8_t time_constant;
        double rate;
    };
    // The divisor is 256 less a byte, from 1 to 256, so it cannot be 0. The constant 0x83 is 131
    // and gives 1,000,000 / 125 = 8,000 Hz; the two ends give 3,906.25 Hz and 1 MHz.
    for (const Case& c : {Case{0, 3906.25}, Case{0x83, 1e6 / 125}, Case{0xA6, 11111.111111111111}, Case{0xD2, 1e6 / 46},
                          Case{0xFF, 1e6}})
        EXPECT_DOUBLE_EQ(sound_time_constant_rate(c.time_constant), c.rate) << int{c.time_constant};
}


TEST_F(SoundBankTest, CheckHeaderNamesTheFirstFaultAndWhatItRead) {
    struct Case {
        const char* what;
        Bytes file;
        SndStatus status;
        // How much of the 16-byte header could be read, whatever it held: 9 for a file of 9 bytes,
        // but 16 for a wrong signature in a longer file. The count is likewise reported even when
        // the signature does not match.
        long header_bytes;
        uint8_t count;
    };
    Bytes whole = signature_bytes();
    // The count says 2 but a single entry of one sample follows. The check still gives SND_OK,
    // since it judges the header and leaves the entries alone.
    for (uint8_t b : {0x02, 0x01, 0x00, 0xA5, 0x80}) whole.push_back(b);
    Bytes no_signature = whole;
    no_signature[6] = 'X';
    Bytes count_0 = signature_bytes();
    count_0.push_back(0);
    Bytes group = Bytes(GRP_SIGNATURE, GRP_SIGNATURE + SIGNATURE_SIZE);
    group.push_back(1);
    const std::vector<Case> cases = {
        {"empty file", {}, SND_NO_SIGNATURE, 0, 0},
        {"part of the signature", Bytes(SND_SIGNATURE, SND_SIGNATURE + 9), SND_NO_SIGNATURE, 9, 0},
        {"another signature", no_signature, SND_NO_SIGNATURE, SND_HEADER_SIZE, 2},
        {"a group file's signature", group, SND_NO_SIGNATURE, SND_HEADER_SIZE, 1},
        {"signature only", signature_bytes(), SND_NO_COUNT, SIGNATURE_SIZE, 0},
        {"count 0", count_0, SND_NO_ENTRIES, SND_HEADER_SIZE, 0},
        {"whole header", whole, SND_OK, SND_HEADER_SIZE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.file);
        SndHeaderInfo info{};
        EXPECT_EQ(snd_check_header(path.string().c_str(), &info), c.status);
        EXPECT_EQ(info.file_size, static_cast<long>(c.file.size()));
        EXPECT_EQ(info.header_bytes, c.header_bytes);
        EXPECT_EQ(info.count, c.count);
        // The details are optional: a null pointer must give the same status.
        EXPECT_EQ(snd_check_header(path.string().c_str(), nullptr), c.status);
        EXPECT_EQ(read_file(path), c.file) << "the check only reads";
        // The check says what the library's own open finds.
        SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
        EXPECT_EQ(bank != nullptr, c.status == SND_OK);
        if (bank) snd_close(bank);
    }
    // The fields start with values other than 0, so the zeros below must have been stored by the
    // call.
    SndHeaderInfo info{1, 2, 3};
    EXPECT_EQ(snd_check_header((dir / "missing.snd").string().c_str(), &info), SND_NOT_FOUND);
    EXPECT_EQ(info.file_size, 0);
    EXPECT_EQ(info.header_bytes, 0);
    EXPECT_EQ(info.count, 0);
}

// What a walk over the entries saw: one line per call.
struct Seen {
    std::vector<std::string> lines;
    std::vector<Bytes> entries;
    // The walk counts entries from 1, so 0 matches none of them and the walk runs on.
    unsigned stop_at = 0;  // the index whose call stops the walk, 0 for none
};

// The callback handed to snd_each_entry. Its return value steers the walk: 1 goes on, 0 stops
// after this entry, which has been recorded by then.
int remember(void* user, const SndItem* item) {
    auto& seen = *static_cast<Seen*>(user);
    seen.lines.push_back(std::to_string(item->index) + " at " + std::to_string(item->offset) + "-" +
                         std::to_string(item->end) + " " + std::to_string(item->length) + "/" +
                         std::to_string(item->time_constant) + " status " + std::to_string(item->status));
    // The pointer is null when entries are passed over or one is not whole. The bytes are copied
    // because the test lends the walk one buffer for all entries.
    if (item->entry) seen.entries.emplace_back(item->entry, item->entry + sound_entry_size(item->entry));
    return item->index != seen.stop_at;
}

TEST_F(SoundBankTest, EachEntryComesOnceInOrderWithWhereItLiesAndWhatIsWrong) {
    write_bank(path, MODE_CREATE, {{pattern(3, 1), 0xA5}, {{}, 0x10}, {pattern(300, 2), 0x83}});
    const Bytes whole = read_file(path);
    struct Case {
        const char* what;
        size_t cut;        // bytes kept of the file, 0 for all
        unsigned count;    // entries asked for
        unsigned stop_at;
        // 1 when every entry asked for was visited whole, 0 when the callback stopped the walk or
        // an entry was cut short.
        int result;
        std::vector<std::string> lines;
        long position;     // of the stream after the walk
    };
    // The three entries take 6, 3 and 303 bytes and so lie at 16-22, 22-25 and 25-328. A cut
    // before the length is complete gives status 5 and length 0. With the length known but bytes
    // missing it is 6, and a time constant that was not reached shows as 0. The end of a cut entry
    // is the end of the file.
    const std::vector<Case> cases = {
        {"all three", 0, 3, 0, 1, {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0", "3 at 25-328 300/131 status 0"}, 328},
        {"fewer than counted", 0, 2, 0, 1, {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0"}, 25},
        {"none", 0, 0, 0, 1, {}, 16},
        {"stopped at the second", 0, 3, 2, 0, {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0"}, 25},
        {"cut inside the samples", 100, 3, 0, 0,
         {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0", "3 at 25-100 300/131 status 6"}, 100},
        {"cut after the length", 27, 3, 0, 0,
         {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0", "3 at 25-27 300/0 status 6"}, 27},
        {"cut inside the length", 26, 3, 0, 0,
         {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0", "3 at 25-26 0/0 status 5"}, 26},
        {"cut before the third", 25, 3, 0, 0,
         {"1 at 16-22 3/165 status 0", "2 at 22-25 0/16 status 0", "3 at 25-25 0/0 status 5"}, 25},
    };
    for (const Case& c : cases) {
        // A null buffer makes the walk pass over the samples, a real one makes it read them. Both
        // ways must report the same lines and leave the stream at the same place.
        for (const bool read : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (read ? ", read" : ", passed over"));
            write_file(path, c.cut ? Bytes(whole.begin(), whole.begin() + static_cast<long>(c.cut)) : whole);
            SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
            ASSERT_NE(bank, nullptr);
            Seen seen;
            seen.stop_at = c.stop_at;
            Bytes room(read ? SND_MAX_ENTRY_SIZE : 0);
            EXPECT_EQ(snd_each_entry(bank, c.count, read ? room.data() : nullptr, remember, &seen), c.result);
            EXPECT_EQ(seen.lines, c.lines);
            EXPECT_EQ(std::ftell(bank->stream), c.position);
            // Read, each whole entry is given as its bytes in the file.
            size_t whole_entries = 0;
            // Counts the lines that end in status 0. This works because the statuses in the cases
            // are single digits.
            for (const std::string& l : c.lines) whole_entries += l.back() == '0';
            ASSERT_EQ(seen.entries.size(), read ? whole_entries : 0u);
            for (size_t i = 0; i < seen.entries.size(); ++i) {
                // Takes the start offset out of the line: in "3 at 25-328" the number begins 4
                // characters after " at " is found, and stol stops at the dash. A faulty entry
                // comes last in its list, so entry i belongs to line i.
                const long at = std::stol(c.lines[i].substr(c.lines[i].find(" at ") + 4));
                EXPECT_TRUE(std::equal(seen.entries[i].begin(), seen.entries[i].end(), whole.begin() + at)) << i;
            }
            snd_close(bank);
        }
    }
}
