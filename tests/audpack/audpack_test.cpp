// audpack run as a user runs it: a process on real files, its standard output
// compared byte for byte, on a pipe and on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/snd/snd.h"
#include "platform/hw.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zl::test::Bytes;
using zl::test::ProcessOptions;
using zl::test::ProcessResult;
using zl::test::read_file;
using zl::test::TempDir;
using zl::test::write_file;

// The whole text the program prints when it gets too few arguments, with CR LF line ends. Tests
// compare it byte for byte and also as the start of the help text, so a changed space or line end
// fails several of them.
const std::string usage_text =
    "\r\nAUDPACK                    - zorlam -\r\n\r\n"
    "USAGE: AUDPACK <Option> <.SND> <.VOC>\r\n"
    "                C : Create\r\n"
    "                A : Append\r\n";
// The complete standard output of a successful run. Tests compare for equality, so an extra line
// before or after it counts as a failure.
const std::string completed = "Converting Completed.\r\n";

// The built program. (program() would also accept the build folder of the
// same name, which is a directory.)
std::string audpack_path() { return (fs::path(ZL_BINARY_DIR) / "audpack" / "audpack").string(); }

// Sets one variable and leaves the other options at their defaults.
ProcessOptions with_env(const std::string& name, const std::string& value) {
    ProcessOptions o;
    o.env[name] = value;
    return o;
}

// The limit is on the size of the whole file, not on the bytes a run adds. Tests that append
// therefore pass the bank's present size plus the growth they allow.
ProcessOptions size_limit(uint64_t bytes) {
    ProcessOptions o;
    o.file_size_limit = bytes;
    return o;
}

// Failure messages are expected on standard output, with a CR LF before and after. Callers compare
// the result with r.out, not r.err.
std::string fatal(const std::string& message) { return "\r\n" + message + "\r\n"; }

// Puts the program's path in front of the arguments. Each argument stays an element of its own, so
// an empty option is still passed as an argument and the paths after it keep their places.
ProcessResult audpack(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    std::vector<std::string> argv = {audpack_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return zl::test::run_process(argv, options);
}

// Repeatable sample bytes. The term i >> 8 keeps the pattern from repeating every 256 bytes: with
// salt 5, byte 0 is 5 and byte 256 is 3328 + 5 + 1, which is 6 in the low byte. Samples taken from
// a wrong offset thus show up, and the salt tells one sound from another.
Bytes pattern(size_t n, uint8_t salt) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + salt + (i >> 8));
    return b;
}

// A VOC file with the standard header and a first block of the given type,
// 24-bit body length, time constant and pack type, then `samples`.
Bytes make_voc(uint32_t body_length, uint8_t time_constant, const Bytes& samples, uint8_t type = 1,
               uint8_t pack = 0) {
    // Twenty bytes: 19 letters and spaces, then 0x1A. The terminating zero of the literal is not
    // part of the string, so it does not get into the file.
    const std::string id = "Creative Voice File\x1A";
    Bytes v(id.begin(), id.end());
    // These six bytes bring the header to 26, which fixes every later offset: block type at 26,
    // length at 27 to 29, time constant at 30, pack type at 31 and samples from 32.
    for (uint8_t b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}) v.push_back(b);
    v.push_back(type);
    // The length goes low byte first, so 258 becomes 02 01 00. It counts the time constant and
    // pack type as well as the samples, hence 256 samples need 258. It is written as given and not
    // checked against the samples, which lets tests build files whose length does not fit their
    // contents.
    v.push_back(static_cast<uint8_t>(body_length));
    v.push_back(static_cast<uint8_t>(body_length >> 8));
    v.push_back(static_cast<uint8_t>(body_length >> 16));
    v.push_back(time_constant);
    v.push_back(pack);
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

// The overload for ordinary files, chosen when the first argument is the samples. Tests that need
// a particular length, block type or pack type call the longer form, whose first argument is the
// length.
Bytes make_voc(const Bytes& samples, uint8_t time_constant) { return zl::test::voc_file(samples, time_constant); }

// One sound of a bank. Equality compares both the samples and the time constant, and the tests
// rely on it to compare whole banks and to count how often an entry occurs.
struct Entry {
    Bytes samples;
    uint8_t time_constant;
    bool operator==(const Entry&) const = default;
};

// The bank's entries as the library reads them back; nullopt if it will
// not open.
std::optional<std::vector<Entry>> read_bank(const fs::path& path) {
    // Reading through the library, rather than comparing bytes, shows which entries the header
    // counts. Bytes left in the file after the last counted entry do not appear in the result.
    SoundBank* bank = snd_open(path.string().c_str(), MODE_READ);
    if (!bank) return std::nullopt;
    std::vector<Entry> entries;
    // Neither the size call nor the read takes an index, so both work at the place the open bank
    // has reached. The size has to be asked for before the read of the same entry, and the entries
    // come out in file order.
    for (unsigned i = 0; i < bank->count; ++i) {
        const uint32_t size = snd_entry_size(bank);
        auto* entry = static_cast<SoundEntry*>(far_malloc(size));
        // The allocation is tested first, so the read is not tried without memory. Either failure
        // gives up the whole bank: the entries read so far are dropped, and the caller gets
        // nullopt instead of a shorter list.
        if (!entry || !snd_read_entry(bank, entry)) {
            far_free(entry);
            snd_close(bank);
            return std::nullopt;
        }
        const uint8_t* s = sound_entry_samples(entry);
        // The samples are copied into the vector here because s points into the entry, which is
        // freed on the next line.
        entries.push_back({Bytes(s, s + sound_entry_length(entry)), sound_entry_time_constant(entry)});
        far_free(entry);
    }
    snd_close(bank);
    return entries;
}

// Builds the expected file independently of the library's writer: a 16-byte header whose last byte
// is the count, then for each entry a two-byte length, low byte first, the time constant and the
// samples. 256 samples at 0xA6 thus begin with 00 01 A6. The count holds at most 255 entries and a
// length at most 65,535 samples; larger values would be cut without notice.
Bytes bank_bytes(const std::vector<Entry>& entries) {
    // The string holds the signature without its terminating zero, so that byte is added
    // separately. It is byte 14 of the file and the count is byte 15.
    const std::string sig = SND_SIGNATURE;
    Bytes b(sig.begin(), sig.end());
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(entries.size()));
    for (const auto& e : entries) {
        b.push_back(static_cast<uint8_t>(e.samples.size()));
        b.push_back(static_cast<uint8_t>(e.samples.size() >> 8));
        b.push_back(e.time_constant);
        b.insert(b.end(), e.samples.begin(), e.samples.end());
    }
    return b;
}

// GoogleTest makes a new fixture object for each test, so each has its own folder and tests cannot
// see each other's files. The two paths are only names: neither file exists until a test or the
// program makes it.
class AudpackTest : public ::testing::Test {
protected:
    // Must stay before the two paths, which are built from it; members are initialised in the
    // order they are declared.
    TempDir dir;
    fs::path bank = dir / "bank.snd";
    fs::path voc = dir / "sound.voc";
};

TEST_F(AudpackTest, TooFewArgumentsShowTheUsage) {
    // None, one and two arguments are all too few. The runs take place inside the temporary
    // folder, because "bank.snd" is a relative name: a bank opened for writing by mistake would
    // appear there and be caught by the check after the loop.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"C"}, {"C", "bank.snd"}}) {
        ProcessOptions in_dir;
        in_dir.cwd = dir.path();
        const auto r = audpack(args, in_dir);
        EXPECT_EQ(r.exit_code, 1) << args.size() << " arguments";
        EXPECT_EQ(r.out, usage_text) << args.size() << " arguments";
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the usage opens nothing";
}

TEST_F(AudpackTest, OutputToAPipeIsPlainWithOrWithoutNoColor) {
    ProcessOptions without;
    // Removed explicitly, since the shell that runs the tests may have the variable set.
    without.unset_env = {"NO_COLOR"};
    EXPECT_EQ(audpack({}, without).out, usage_text);
    EXPECT_EQ(audpack({}, with_env("NO_COLOR", "1")).out, usage_text);
}

TEST_F(AudpackTest, StoresTheFirstBlockWithItsTimeConstant) {
    // Block length 258: 256 samples from offsets 32-287. The file header is
    // not read, and what follows the samples is not taken.
    const Bytes samples = pattern(256, 5);
    // 258 is 256 samples plus the two bytes for time constant and pack type. Its low and middle
    // bytes are 02 and 01, so a reader that mixed up the byte order would take a different number
    // of samples.
    Bytes v = make_voc(258, 0xA6, samples);
    // Spoils the 20 identification bytes only; the six header bytes after them and the block
    // itself stay as they were.
    for (size_t i = 0; i < 20; ++i) v[i] = 0xEE;
    v.insert(v.end(), {0x55, 0x66, 0x77});
    write_file(voc, v);
    const auto r = audpack({"C", bank.string(), voc.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, completed);
    EXPECT_EQ(read_file(bank), bank_bytes({{samples, 0xA6}}));
}

TEST_F(AudpackTest, CreateThenAppendsKeepTheOrderInEitherCase) {
    // The option list runs in step with the sounds: create in lower case, then append in both
    // cases. The sounds differ in length, samples and time constant, so a wrong order or a
    // mixed-up field changes the bank. The last one has a single sample, the shortest sound that
    // can be stored.
    const std::vector<Entry> sounds = {{pattern(500, 1), 0x9C}, {pattern(40, 2), 0xA5}, {pattern(1, 3), 0xD3}};
    const std::vector<std::string> options = {"c", "A", "a"};
    for (size_t i = 0; i < sounds.size(); ++i) {
        write_file(voc, make_voc(sounds[i].samples, sounds[i].time_constant));
        const auto r = audpack({options[i], bank.string(), voc.string()});
        ASSERT_EQ(r.exit_code, 0) << options[i];
        ASSERT_EQ(r.out, completed);
    }
    EXPECT_EQ(read_file(bank), bank_bytes(sounds));
}

// The old bank is far longer than the new one: two entries of 3,003 bytes after the header make
// 6,022 bytes, against 29 for the new bank. Comparing the whole file therefore also shows that no
// old bytes remain at the end.
TEST_F(AudpackTest, CreateReplacesAnExistingBank) {
    write_file(voc, make_voc(pattern(3000, 1), 0x83));
    ASSERT_EQ(audpack({"C", bank.string(), voc.string()}).exit_code, 0);
    ASSERT_EQ(audpack({"A", bank.string(), voc.string()}).exit_code, 0);
    const Entry last = {pattern(10, 9), 0xB0};
    write_file(voc, make_voc(last.samples, last.time_constant));
    const auto r = audpack({"C", bank.string(), voc.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(bank), bank_bytes({last}));
}

TEST_F(AudpackTest, TheLongestSoundReadsBackWhole) {
    // 65,535 is the largest value of the entry's two-byte length. In the VOC file the block length
    // is two more, 65,537 or 0x010001, so the third length byte is in use even though the sound
    // still fits.
    const Entry longest = {pattern(65535, 4), 0xA5};
    // The same VOC file is used for both runs. The append has to find the end of a full-length
    // first entry, so an error in its size would spoil the second one.
    write_file(voc, make_voc(longest.samples, longest.time_constant));
    ASSERT_EQ(audpack({"C", bank.string(), voc.string()}).out, completed);
    ASSERT_EQ(audpack({"A", bank.string(), voc.string()}).out, completed);
    const auto entries = read_bank(bank);
    ASSERT_TRUE(entries.has_value());
    EXPECT_TRUE(*entries == std::vector<Entry>({longest, longest}));
}

// Every failure: its message, status 1, and the bank as it was (or absent).
TEST_F(AudpackTest, FailuresEndWithTheirMessageAndLeaveTheBankAlone) {
    const Entry existing = {pattern(64, 7), 0xA5};
    const Bytes good_bank = bank_bytes({existing});
    Bytes full_bank;
    {
        // The count byte at its highest value, 255. One-sample entries keep this bank small: 16 +
        // 255 * 4 = 1,036 bytes.
        std::vector<Entry> many(255, Entry{Bytes{0x80}, 0xA5});
        full_bank = bank_bytes(many);
    }
    Bytes wrong_signature = good_bank;
    wrong_signature[0] = 'Z';
    Bytes empty_bank = good_bank;
    // Leaves the header alone, and the next line sets its count to 0. The signature is still
    // right, so the append is refused because of the count.
    empty_bank.resize(16);
    empty_bank[15] = 0;
    // Also the source of the two cut files below. At 28 bytes the file ends inside the length
    // field, which lies at offsets 27 to 29; at 31 bytes it still has the time constant at 30 but
    // not the pack type at 31.
    const Bytes good_voc = make_voc(pattern(100, 1), 0xA5);

    // One failing run: the files before it, the option, and the message it must print.
    struct Case {
        const char* what;
        std::optional<Bytes> voc;  // nullopt: no VOC file
        std::string option;
        std::optional<Bytes> bank;  // nullopt: no bank file
        std::string message;
    };
    // The first case has three faults at once and expects the VOC message, which fixes the order
    // of the checks. Lengths 0 and 1 cannot even hold the time constant and pack type. Length
    // 65,538 is one sample too many. For 0x010102 the lower two bytes alone would read as 258, so
    // a program that ignored the third byte would store 256 samples instead of refusing.
    const std::vector<Case> cases = {
        {"missing VOC, bad option, no bank", std::nullopt, "X", std::nullopt, "VOC file not found."},
        {"missing VOC", std::nullopt, "C", good_bank, "VOC file not found."},
        {"VOC ends before the block length", Bytes(good_voc.begin(), good_voc.begin() + 28), "C", good_bank,
         "VOC file reading error."},
        {"VOC ends before the pack type", Bytes(good_voc.begin(), good_voc.begin() + 31), "C", good_bank,
         "VOC file reading error."},
        {"block length 0", make_voc(0, 0xA5, {}), "C", good_bank, "VOC file reading error."},
        {"block length 1", make_voc(1, 0xA5, {}), "A", good_bank, "VOC file reading error."},
        {"block length 2: no samples", make_voc(2, 0xA5, pattern(10, 1)), "C", good_bank, "Out of the memory."},
        {"fewer samples than the length says", make_voc(102, 0xA5, pattern(99, 1)), "C", good_bank,
         "VOC file reading error."},
        {"65,536 samples", make_voc(65538, 0xA5, pattern(65536, 1)), "C", good_bank, "VOC sound is too long."},
        {"third length byte set", make_voc(0x010102, 0xA5, pattern(0x010100, 1)), "A", good_bank,
         "VOC sound is too long."},
        {"16-bit sound block (type 9)", make_voc(102, 0xA5, pattern(100, 1), 9), "C", good_bank,
         "VOC block is not 8-bit sound."},
        {"extended block (type 8)", make_voc(4, 0xA5, pattern(100, 1), 8), "C", good_bank,
         "VOC block is not 8-bit sound."},
        {"packed samples", make_voc(102, 0xA5, pattern(100, 1), 1, 1), "A", good_bank,
         "VOC block is not 8-bit sound."},
        {"option X", good_voc, "X", good_bank, "SND file not found."},
        {"option CA", good_voc, "CA", good_bank, "SND file not found."},
        {"option -C", good_voc, "-C", std::nullopt, "SND file not found."},
        {"empty option", good_voc, "", good_bank, "SND file not found."},
        {"append to a missing bank", good_voc, "A", std::nullopt, "SND file not found."},
        {"append to a wrong signature", good_voc, "a", wrong_signature, "SND file not found."},
        {"append to a bank with count 0", good_voc, "A", empty_bank, "SND file not found."},
        {"append to a bank with 255 entries", good_voc, "A", full_bank, "SND file is full."},
    };
    for (const auto& c : cases) {
        // Each case starts without either file, so one that needs a missing file does not find
        // that of the case before. Removing a file that does not exist is no error here.
        fs::remove(voc);
        fs::remove(bank);
        if (c.voc) write_file(voc, *c.voc);
        if (c.bank) write_file(bank, *c.bank);
        // The bank comes before the VOC file on the command line, the reverse of their order in
        // the table.
        const auto r = audpack({c.option, bank.string(), voc.string()});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, fatal(c.message)) << c.what;
        if (c.bank)
            EXPECT_EQ(read_file(bank), *c.bank) << c.what;
        else
            EXPECT_FALSE(fs::exists(bank)) << c.what;
    }
}

TEST_F(AudpackTest, MemoryLimitsReachBothAllocations) {
    // 4,000 samples fit in 4,000 bytes of far heap; the bank's handle then
    // does not, which the converter reports as a bank it cannot open.
    write_file(voc, make_voc(pattern(4000, 1), 0xA5));
    // A valid bank with other contents, so any write by a refused create would show.
    const Bytes before = bank_bytes({{pattern(9, 1), 0x90}});
    struct Case {
        const char* memory;
        const char* message;
    };
    // One byte decides between the two messages. With 3,999 bytes the 4,000 samples do not fit;
    // with 4,000 they do, but nothing is left for the next allocation.
    for (const Case& c : {Case{"3999", "Out of the memory."}, Case{"4000", "SND file not found."}}) {
        write_file(bank, before);
        const auto r = audpack({"C", bank.string(), voc.string()}, with_env("ZL_CONVENTIONAL_MEMORY", c.memory));
        EXPECT_EQ(r.exit_code, 1) << c.memory;
        EXPECT_EQ(r.out, fatal(c.message)) << c.memory;
        EXPECT_EQ(read_file(bank), before) << c.memory;
    }
    // Sixteen bytes more than the samples need is enough for the handle too. This run shows that
    // the failures above came from the memory limit and not from the files.
    const auto r = audpack({"C", bank.string(), voc.string()}, with_env("ZL_CONVENTIONAL_MEMORY", "4016"));
    EXPECT_EQ(r.out, completed);
}

TEST_F(AudpackTest, AFullDeviceIsAWriteError) {
    ZL_POSIX_ONLY("/dev/full");
    // The device accepts an open but fails every write for lack of space, so the create gets as
    // far as writing. Systems without it skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    write_file(voc, make_voc(pattern(10000, 1), 0xA5));
    const auto r = audpack({"C", "/dev/full", voc.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("SND file writting error."));
}

TEST_F(AudpackTest, AFailedAppendKeepsTheCountAndTheNextAppendFollowsTheEntries) {
    ZL_POSIX_ONLY("a file-size limit");
    const Entry first = {pattern(700, 1), 0x9C};
    write_file(voc, make_voc(first.samples, first.time_constant));
    ASSERT_EQ(audpack({"C", bank.string(), voc.string()}).out, completed);
    const Bytes before = read_file(bank);

    // The file may grow by 100 bytes only: the entry is cut short.
    const Entry second = {pattern(3000, 2), 0xA5};
    write_file(voc, make_voc(second.samples, second.time_constant));
    // The bank is 16 + 703 = 719 bytes long, so the limit is 819, while the new entry would need
    // 3,003 more. The write begins and then fails part of the way through.
    auto r = audpack({"A", bank.string(), voc.string()}, size_limit(before.size() + 100));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("SND file writting error."));
    const Bytes after_failure = read_file(bank);
    // The cut entry may leave bytes at the end, so the file is allowed to be longer. Only the part
    // that was there before has to be unchanged.
    ASSERT_GE(after_failure.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after_failure.begin())) << "header or entries changed";
    // The count still says one entry, so the library does not see the partial bytes behind it.
    EXPECT_EQ(read_bank(bank), std::vector<Entry>({first}));

    // Without the limit the entry goes over the debris, right after the first.
    const Entry third = {pattern(20, 3), 0xB5};
    write_file(voc, make_voc(third.samples, third.time_constant));
    // The third entry takes 23 bytes, from 719 to 742, while the remains of the failed one may
    // reach to 819. The check below therefore compares the expected bytes with the start of the
    // file and not with all of it.
    r = audpack({"A", bank.string(), voc.string()});
    EXPECT_EQ(r.out, completed);
    EXPECT_EQ(read_bank(bank), std::vector<Entry>({first, third}));
    const Bytes now = read_file(bank);
    const Bytes want = bank_bytes({first, third});
    ASSERT_GE(now.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), now.begin()));
}

TEST_F(AudpackTest, AFailedCreateIsReportedNotCompleted) {
    ZL_POSIX_ONLY("a file-size limit");
    write_file(bank, bank_bytes({{pattern(9, 1), 0x90}}));
    write_file(voc, make_voc(pattern(3000, 2), 0xA5));
    // Forty bytes leave room for the 16-byte header and a small part of the 3,003-byte entry, so
    // the failure comes while the entry is being written.
    const auto r = audpack({"C", bank.string(), voc.string()}, size_limit(40));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("SND file writting error."));
    // A failed create differs from a failed append: the former bank does not come back. What is
    // left must be refused on opening, and not be read as a bank with a damaged entry.
    EXPECT_EQ(read_bank(bank), std::nullopt) << "a bank that took no entry opens for nobody";
}

TEST_F(AudpackTest, HelpAndVersionGoToStandardOutput) {
    const auto help = audpack({"--help"});
    // Help that was asked for ends with status 0, while the same usage text shown for missing
    // arguments ends with 1.
    EXPECT_EQ(help.exit_code, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(help.out.rfind(usage_text, 0), 0u) << "the help begins with the usage";
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // The extra argument must not change the result.
    const auto version = audpack({"--version", "ignored"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "audpack (zorlam media toolkit) " ZL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// The VOC file and the bank are one file: by the same path, through a
// symbolic link either way, or a hard link. Nothing may be written.
TEST_F(AudpackTest, TheSameFileAsVocAndBankIsRefusedAndLeftAlone) {
    const Bytes sound = make_voc(pattern(300, 4), 0xA5);
    struct Case {
        // The loop looks for the word "symbolic" in this text to decide what to skip on Windows,
        // so a new case that makes such a link needs the word in its label.
        const char* what;
        std::string option;
        // A function and not a ready pair, because a link can be made only after the loop has
        // emptied the folder and written the VOC file.
        std::function<std::pair<fs::path, fs::path>()> make;  // bank, voc
    };
    const std::vector<Case> cases = {
        {"same path, C", "C", [&] { return std::pair{voc, voc}; }},
        {"same path, A", "a", [&] { return std::pair{voc, voc}; }},
        {"bank a symbolic link to the VOC", "C",
         [&] {
             fs::create_symlink(voc, bank);
             return std::pair{bank, voc};
         }},
        {"VOC a symbolic link to the bank", "C",
         [&] {
             fs::create_symlink(voc, dir / "link.voc");
             // Here the real file is passed as the bank and the link as the VOC file, the reverse
             // of the case above. The name sound.voc plays no part in which is which.
             return std::pair{voc, dir / "link.voc"};
         }},
        {"hard link", "C",
         [&] {
             fs::create_hard_link(voc, bank);
             return std::pair{bank, voc};
         }},
    };
    for (const auto& c : cases) {
        // Symbolic links need a privilege on Windows.
        if (!zl::test::posix_system() && std::string(c.what).find("symbolic") != std::string::npos) continue;
        // Takes away the links and files of the case before, since making a link fails if its name
        // is in use. Removing a symbolic link removes the link and not the file it points to.
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
        // Must come before make(), because a hard link needs an existing file.
        write_file(voc, sound);
        const auto [bank_path, voc_path] = c.make();
        const auto r = audpack({c.option, bank_path.string(), voc_path.string()});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, fatal("VOC file and SND file are the same file.")) << c.what;
        // In every case voc is the real file, whichever argument named it, so one check covers
        // both the sound and the bank.
        EXPECT_EQ(read_file(voc), sound) << c.what;
    }
}

// A normal shell leaves SIGXFSZ at its default, which ends a process that
// writes past `ulimit -f` without a word. The child here has it at its
// default whatever the test runner inherited.
TEST_F(AudpackTest, AFileSizeLimitIsAWriteErrorUnderTheDefaultSignal) {
    ZL_POSIX_ONLY("a file-size limit");
    const Entry first = {pattern(200, 1), 0x9C};
    write_file(voc, make_voc(first.samples, first.time_constant));
    ASSERT_EQ(audpack({"C", bank.string(), voc.string()}).out, completed);
    const Bytes before = read_file(bank);
    write_file(voc, make_voc(pattern(20000, 2), 0xA5));
    // The bank holds 219 bytes, which gives a limit of 1,219. The new entry needs 20,003 more, so
    // the append must run into it.
    ProcessOptions limited = size_limit(before.size() + 1000);
    limited.default_file_size_signal = true;
    const auto r = audpack({"A", bank.string(), voc.string()}, limited);
    // Zero means that the process ended by itself. This is checked apart from the exit code to
    // tell a reported write error from a process that was killed.
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fatal("SND file writting error."));
    EXPECT_EQ(read_bank(bank), std::vector<Entry>({first}));
}

// The new entry reaches the device before the header that counts it, and
// the header after it: seen as system calls on the bank's descriptor.
TEST_F(AudpackTest, TheEntryIsSyncedBeforeTheHeaderIsRewritten) {
    if (!zl::test::have_command("strace")) ZL_PEER_MISSING("strace is not installed");
    write_file(voc, make_voc(pattern(5000, 1), 0xA5));
    ASSERT_EQ(audpack({"C", bank.string(), voc.string()}).out, completed);
    // The order fits the header texts below: the bank starts with one entry, the append makes the
    // count 2, and the create then replaces both entries and makes it 1.
    for (const char* option : {"A", "C"}) {
        const fs::path log = dir / "trace.log";
        const auto r = zl::test::run_process({"strace", "-f", "-o", log.string(), "-e",
                                              "trace=openat,open,write,pwrite64,writev,lseek,fsync,fdatasync,close",
                                              audpack_path(), option, bank.string(), voc.string()});
        // The program prints its own failures on standard output. A failing status with nothing
        // there therefore points to strace, and the test is skipped, not failed.
        if (r.exit_code != 0 && r.out.empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_EQ(r.out, completed);
        // Events on the bank's descriptor: W (entry bytes), H (the header with
        // its new count), E (the old count set to 0: a create over the old
        // bank syncs that before it writes over the entry the old header
        // counts), S (sync), seeks and the rest left out.
        const std::string events = zl::test::traced_write_events(
            log, bank, {"\"zorlam SND 1.0\\0\\2\", 16)", "\"zorlam SND 1.0\\0\\1\", 16)"},
            {"\"\\0\", 1, 15)"});
        // A create over a counted bank needs an extra step at the front: count set to 0, sync,
        // then the entry, sync, header, sync. An append leaves the old entries in place and needs
        // no such step. The shorter order is also expected of a create when held_in_memory is true
        // for the folder.
        if (option[0] == 'C' && !zl::test::held_in_memory(dir.path()))
            EXPECT_TRUE(zl::test::uncount_sync_then_writes_sync_header_sync(events)) << option << ": " << events;
        else
            EXPECT_TRUE(zl::test::writes_then_sync_header_sync(events)) << option << ": " << events;
    }
}

// The VOC file is opened once and read once, and no further than the
// samples' end can lie.
TEST_F(AudpackTest, TheVocFileIsOpenedAndReadOnce) {
    if (!zl::test::have_command("strace")) ZL_PEER_MISSING("strace is not installed");
    // The first size leaves much of the file unneeded; the second is the longest sound allowed,
    // where the two limits below meet.
    for (const size_t samples : {size_t{5000}, size_t{65535}}) {
        Bytes v = make_voc(pattern(samples, 3), 0xA5);
        v.insert(v.end(), 30000, 0x11);  // later blocks, never needed
        write_file(voc, v);
        const fs::path log = dir / "trace.log";
        const auto r = zl::test::run_process(
            {"strace", "-o", log.string(), "-e", "trace=open,openat,read,pread64,lseek,close", audpack_path(), "C",
             bank.string(), voc.string()});
        if (r.exit_code != 0 && r.out.empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_EQ(r.out, completed);
        const zl::test::TracedReads reads = zl::test::traced_reads(log, voc);
        // Each seek found on the VOC file is reported as a failure of its own, with its line from
        // the trace.
        for (const std::string& line : reads.seeks) ADD_FAILURE() << line;
        EXPECT_EQ(reads.opens, 1) << samples;
        EXPECT_GE(reads.bytes, 32 + samples) << samples;
        // The program may read up to the end of the longest possible sound, 32 + 65,535 = 65,567
        // bytes, or the whole file if that is shorter. With 65,535 samples the lower limit is the
        // same number, so exactly that many bytes must be read.
        EXPECT_LE(reads.bytes, std::min<uint64_t>(v.size(), 32 + 65535)) << samples;
    }
}

// While another writer holds the bank, a create waits for it before it
// empties the file: the bank stays whole until the lock is let go.
TEST_F(AudpackTest, ACreateWaitsForTheWriterBeforeEmptyingTheBank) {
    const Bytes before = bank_bytes({{pattern(500, 1), 0x9C}, {pattern(80, 2), 0xA5}});
    write_file(bank, before);
    const Entry fresh = {pattern(40, 3), 0xB0};
    write_file(voc, make_voc(fresh.samples, fresh.time_constant));

    // The test itself is the other writer. It has to hold the lock before the program starts, or
    // the create could finish first.
    const int fd = zl::test::lock_for_writing(bank);
    ASSERT_GE(fd, 0);
    zl::test::StartedProcess create({audpack_path(), "C", bank.string(), voc.string()});
    // However long it is given, the run cannot finish or touch the bank.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The pause can only make the check weaker, not make it fail wrongly: a program slow to start
    // is still running and has not touched the bank.
    EXPECT_TRUE(create.running()) << "the create did not wait";
    EXPECT_EQ(read_file(bank), before);

    // The lock goes before the wait for the process; the other way round, each would wait for the
    // other.
    ASSERT_TRUE(zl::test::release_lock(fd));
    EXPECT_EQ(create.wait().exit_code, 0);
    EXPECT_EQ(read_file(bank), bank_bytes({fresh}));
}

// Sixteen appends started at once take turns: every entry is counted and
// reads back whole.
TEST_F(AudpackTest, ConcurrentAppendsAllCount) {
    // The bank must exist before the appends start, since an append to a missing bank is refused.
    const Entry first = {pattern(100, 0), 0x80};
    write_file(voc, make_voc(first.samples, first.time_constant));
    ASSERT_EQ(audpack({"C", bank.string(), voc.string()}).out, completed);
    std::vector<Entry> sounds;
    std::vector<std::vector<std::string>> runs;
    for (int i = 1; i <= 16; ++i) {
        // Each sound has its own length, from 3,997 to 18,952 samples, and its own time constant,
        // from 0x91 to 0xA0. No two entries are equal, so each can be found again in the bank.
        const Entry e = {pattern(3000 + static_cast<size_t>(i) * 997, static_cast<uint8_t>(i)), static_cast<uint8_t>(0x90 + i)};
        const fs::path file = dir / ("s" + std::to_string(i) + ".voc");
        write_file(file, make_voc(e.samples, e.time_constant));
        sounds.push_back(e);
        runs.push_back({audpack_path(), "A", bank.string(), file.string()});
    }
    const std::vector<ProcessResult> results = zl::test::run_together(runs);
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].out, completed) << i + 1;
    const auto entries = read_bank(bank);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 17u);
    EXPECT_TRUE((*entries)[0] == first);
    // The appends may finish in any order, so each sound is looked for anywhere in the bank.
    // Exactly one match rules out both a lost entry and a double one.
    for (const Entry& e : sounds)
        EXPECT_EQ(std::count(entries->begin(), entries->end(), e), 1) << int(e.time_constant);
    // Nothing after the last entry: each append went directly after the one before.
    size_t total = 16;
    // The 3 is the entry's two length bytes and its time constant.
    for (const Entry& e : *entries) total += e.samples.size() + 3;
    EXPECT_EQ(fs::file_size(bank), total);
}

// ---- Files written by sox -------------------------------------------------

// What sox itself reads back from a VOC file: unsigned 8-bit mono samples.
Bytes sox_samples(const fs::path& voc, const fs::path& raw) {
    // The raw output has no header, so its bytes are the samples themselves and can be compared
    // directly with a bank entry.
    const auto r = zl::test::run_process(
        {"sox", voc.string(), "-t", "raw", "-e", "unsigned-integer", "-b", "8", "-c", "1", raw.string()});
    // The ASSERT macros return from the function without a value and cannot be used in one that
    // returns Bytes. After a failure here the helper goes on and reads whatever file there is.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(raw);
}

TEST_F(AudpackTest, ConvertsSoxFilesIntoEntriesThatHoldWhatSoxReads) {
    if (!zl::test::have_command("sox")) ZL_PEER_MISSING("sox is not installed");
    struct Rate {
        const char* rate;
        const char* seconds;
        const char* tone;
    };
    const std::vector<Rate> rates = {{"8000", "0.30", "sine 440"}, {"11025", "0.25", "square 300"},
                                     {"22050", "0.20", "sawtooth 880"}};
    std::vector<Entry> want;
    for (size_t i = 0; i < rates.size(); ++i) {
        const fs::path file = dir / (std::string("tone") + rates[i].rate + ".voc");
        std::vector<std::string> argv = {"sox", "-n", "-r", rates[i].rate, "-b", "8", "-e", "unsigned-integer",
                                         "-c", "1", file.string(), "synth", rates[i].seconds};
        // Splits the tone at its spaces, because sox expects the kind of wave and the frequency as
        // separate arguments: "sine 440" gives "sine" and "440". The loop ends when word reaches
        // the terminating zero.
        for (const char* word = rates[i].tone; *word;) {
            const char* space = std::strchr(word, ' ');
            argv.emplace_back(word, space ? space : word + std::strlen(word));
            word = space ? space + 1 : word + std::strlen(word);
        }
        ASSERT_EQ(zl::test::run_process(argv).exit_code, 0) << rates[i].rate;
        const Bytes v = read_file(file);
        // Guards the access to v[30] below; a file with no more than 32 bytes would have no
        // samples.
        ASSERT_GT(v.size(), 32u);
        // Byte 30 is the time constant, 256 minus the length of a sample in microseconds. For
        // 11,025 Hz a value of 165 gives 1,000,000 / 91, about 10,989 Hz. Whole microseconds
        // cannot give each rate exactly, so the check below allows 2 percent.
        want.push_back({sox_samples(file, dir / "raw.u8"), v[30]});
        // The time constant gives back the rate, as the card will play it.
        EXPECT_NEAR(1e6 / (256 - v[30]), std::atof(rates[i].rate), std::atof(rates[i].rate) * 0.02);

        const auto r = audpack({i == 0 ? "C" : "A", bank.string(), file.string()});
        ASSERT_EQ(r.exit_code, 0) << rates[i].rate;
        ASSERT_EQ(r.out, completed);
    }
    const auto entries = read_bank(bank);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*entries)[i].time_constant, want[i].time_constant) << rates[i].rate;
        EXPECT_TRUE((*entries)[i].samples == want[i].samples) << rates[i].rate;
        // Keeps the comparison above from passing on two empty or nearly empty sounds. The
        // shortest tone, at 8,000 Hz for 0.30 seconds, has about 2,400 samples.
        EXPECT_GT(want[i].samples.size(), 1000u);
    }
}

TEST_F(AudpackTest, RefusesSoxFilesThatAreNot8BitMono) {
    if (!zl::test::have_command("sox")) ZL_PEER_MISSING("sox is not installed");
    const Bytes before = bank_bytes({{pattern(9, 1), 0x90}});
    // Each format breaks one condition only: 16-bit mono, then 8-bit stereo.
    for (const auto& format : std::vector<std::vector<std::string>>{{"-b", "16", "-c", "1"},
                                                                     {"-b", "8", "-e", "unsigned-integer", "-c", "2"}}) {
        std::vector<std::string> argv = {"sox", "-n", "-r", "11025"};
        argv.insert(argv.end(), format.begin(), format.end());
        // The format options stand before the file name because sox applies them to the file that
        // follows.
        argv.insert(argv.end(), {voc.string(), "synth", "0.1", "sine", "440"});
        ASSERT_EQ(zl::test::run_process(argv).exit_code, 0);
        write_file(bank, before);
        const auto r = audpack({"A", bank.string(), voc.string()});
        EXPECT_EQ(r.exit_code, 1) << format[1];
        EXPECT_EQ(r.out, fatal("VOC block is not 8-bit sound.")) << format[1];
        EXPECT_EQ(read_file(bank), before);
    }
}

TEST_F(AudpackTest, TheShippedSamplesConvert) {
    const fs::path samples = fs::path(ZL_SOURCE_DIR) / "samples" / "sounds";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(samples))
        if (e.path().extension() == ".voc") files.push_back(e.path());
    // A folder is listed in no fixed order; sorting makes the bank the same on each machine.
    std::sort(files.begin(), files.end());
    // Without this an empty folder would convert nothing, and the loop below would pass without a
    // run.
    ASSERT_FALSE(files.empty());
    for (size_t i = 0; i < files.size(); ++i) {
        const auto r = audpack({i == 0 ? "C" : "A", bank.string(), files[i].string()});
        EXPECT_EQ(r.out, completed) << files[i];
    }
    const auto entries = read_bank(bank);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), files.size());
}

// fixtures/: sounds made by sox (sine at 8,000 Hz, square at 11,025 Hz,
// noise at 22,050 Hz) and the shipped samples, packed C then A in this order,
// gave expected.snd; the bytes must stay the same.
TEST_F(AudpackTest, OutputIsByteForByteTheFixture) {
    const fs::path fixtures = fs::path(ZL_SOURCE_DIR) / "tests" / "audpack" / "fixtures";
    const fs::path samples = fs::path(ZL_SOURCE_DIR) / "samples" / "sounds";
    const std::vector<fs::path> sounds = {fixtures / "sine8000.voc", fixtures / "square11025.voc",
                                          fixtures / "noise22050.voc", samples / "tone.voc", samples / "chirp.voc"};
    // The first sound creates the bank and the rest append, so the order of the list is part of
    // the expected result.
    for (size_t i = 0; i < sounds.size(); ++i)
        ASSERT_EQ(audpack({i == 0 ? "C" : "A", bank.string(), sounds[i].string()}).out, completed) << sounds[i];
    EXPECT_TRUE(read_file(bank) == read_file(fixtures / "expected.snd"));
}

// ---- On a terminal --------------------------------------------------------

// Runs the program on a pseudo-terminal with output processing off, so the
// bytes arrive exactly as written.
// Null when this machine has no pseudo-terminals.
std::optional<std::string> run_on_terminal(const std::vector<std::string>& args,
                                           const std::optional<std::string>& no_colour) {
    // The second parameter has three states: nullopt removes NO_COLOR, an empty string sets it to
    // nothing, and other text sets it to that text. The tests need the first two apart, although
    // both must give colours.
    std::vector<std::string> argv = {audpack_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.env["TERM"] = "xterm";  // a terminal that takes colours, whatever runs the tests
    if (no_colour)
        options.env["NO_COLOR"] = *no_colour;
    else
        options.unset_env = {"NO_COLOR"};
    return zl::test::run_on_terminal(argv, zl::test::environment(options));
}

// Wraps the text in a colour sequence and a reset. Line ends inside the text stay between the two,
// so the expected output depends on where the program changes colour and not just on which colours
// it uses.
std::string coloured(const char* code, const std::string& text) { return "\x1b[" + std::string(code) + "m" + text + "\x1b[0m"; }

TEST_F(AudpackTest, OnATerminalEachTextIsColouredByItsAttribute) {
    // A trial run, to skip the test where there are no pseudo-terminals.
    if (!run_on_terminal({}, std::nullopt)) GTEST_SKIP() << "no pseudo-terminal";
    // The pieces without their colour codes add up to usage_text. The last three share a colour
    // but each has its own sequence and reset, so joining them into one write would change the
    // bytes.
    const std::string usage = coloured("97", "\r\nAUDPACK                    ") + coloured("94", "- zorlam -\r\n\r\n") +
                              coloured("37", "USAGE: AUDPACK <Option> <.SND> <.VOC>\r\n") +
                              coloured("37", "                C : Create\r\n") +
                              coloured("37", "                A : Append\r\n");
    EXPECT_EQ(run_on_terminal({}, std::nullopt), usage);
    EXPECT_EQ(run_on_terminal({}, std::string("")), usage) << "an empty NO_COLOR does not count";

    // The VOC file does not exist yet, which gives the failure. It is written just after, and the
    // same command then succeeds.
    EXPECT_EQ(run_on_terminal({"C", bank.string(), voc.string()}, std::nullopt),
              coloured("37", fatal("VOC file not found.")));
    write_file(voc, make_voc(pattern(50, 1), 0xA5));
    EXPECT_EQ(run_on_terminal({"C", bank.string(), voc.string()}, std::nullopt), coloured("37", completed));
}

TEST_F(AudpackTest, OnATerminalNoColorGivesThePlainBytes) {
    if (!run_on_terminal({}, std::nullopt)) GTEST_SKIP() << "no pseudo-terminal";
    // With a value that is not empty, the terminal gets exactly the bytes that a pipe gets.
    EXPECT_EQ(run_on_terminal({}, std::string("1")), usage_text);
    EXPECT_EQ(run_on_terminal({"C", bank.string(), voc.string()}, std::string("1")), fatal("VOC file not found."));
}

}  // namespace
