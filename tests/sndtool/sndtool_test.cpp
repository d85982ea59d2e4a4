// sndtool run as a process: its commands on sound banks made by audpack from
// the test's own VOC files and from sox's, its outputs read back by sox, its
// packing compared with sox's own conversions, and every command's refusals,
// each leaving the files as they were. The cases that need no peer tool run
// on the test's own sounds on every machine, and again on sox's where it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "media/snd/snd.h"
#include "tests/grptool/plain_files.h"
#include "tests/grptool/tool_files.h"
#include "tests/pcx/netpbm.h"

namespace fs = std::filesystem;
using namespace zl::test;

namespace {

// What a bank holds after its header. Entries and offsets grow in pairs, while count is the
// header's claim and may be larger than entries.size() when the bank is cut, so tests check the
// size before they index.
struct Bank {
    uint8_t count = 0;
    std::vector<Bytes> entries;  // SoundEntry bytes
    std::vector<long> offsets;
};

// The bank as the library reads it back, on a stream opened for reading.
std::optional<Bank> read_bank(const fs::path& path) {
    FILE* f = std::fopen(path.string().c_str(), "rb");
    // snd_open_stream takes the stream over and closes it even when it refuses the bank, so there
    // is no fclose here.
    SoundBank* bank = f ? snd_open_stream(f, MODE_READ) : nullptr;
    if (!bank) return std::nullopt;
    Bank b;
    b.count = bank->count;
    for (unsigned i = 0; i < bank->count; ++i) {
        // The position is taken before the read, which moves the stream on to the next entry.
        // Asking for the size in between does not move it.
        const long at = std::ftell(bank->stream);
        Bytes entry(snd_entry_size(bank));
        // A size of 0 means nothing is left and gives an empty buffer. Stopping here keeps the
        // whole entries read so far.
        if (entry.empty() || !snd_read_entry(bank, entry.data())) break;
        b.entries.push_back(entry);
        b.offsets.push_back(at);
    }
    snd_close(bank);
    return b;
}

// Drops the 3-byte head, so the entry must be at least that long, as every entry from read_bank
// is.
Bytes samples_of(const Bytes& entry) { return Bytes(entry.begin() + SND_ENTRY_HEAD, entry.end()); }

// Samples that sox itself makes of a file: 8-bit unsigned mono, without dither.
std::optional<Bytes> sox_u8(const fs::path& in, const std::string& effects = "") {
    // The raw file is put beside the input, so that folder must be writable, and a second call for
    // the same sound replaces it.
    const fs::path raw = in.string() + ".raw";
    if (!shell("sox " + sh_quote(in) + " -D -t raw -e unsigned-integer -b 8 -c 1 " + sh_quote(raw) + " " +
               effects + " 2>/dev/null"))
        return std::nullopt;
    return read_file(raw);
}

// Looks at the length both have in common, so callers compare the sizes first; otherwise a missing
// tail would go unnoticed. The bytes are widened to int before subtracting, and 0x80 against 0x7F
// gives 1.
int max_difference(const Bytes& a, const Bytes& b) {
    int d = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(int{a[i]} - int{b[i]}));
    return d;
}

// Makes the sounds and runs the tool for all the tests below. The helpers voc, wav16 and
// wav_samples look at source to choose between sox and plain code, so a test body can be written
// once for both.
class SndtoolFiles : public ::testing::Test {
protected:
    void require_peers() {
        if (!have_command("sox")) ZL_PEER_MISSING("sox is not installed");
    }
    ProcessResult sndtool(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        return run_tool("sndtool", args, options);
    }
    // A sound file written by sox: `format` its output options, `synth` what it plays.
    fs::path sox(const std::string& name, const std::string& format, const std::string& synth) {
        const fs::path file = work / name;
        // EXPECT is used because a function that returns a path cannot use ASSERT. When sox fails
        // the path is still returned, and the test goes on to fail where it needs the file.
        EXPECT_TRUE(shell("sox -n " + format + " " + sh_quote(file) + " synth " + synth + " 2>/dev/null")) << name;
        return file;
    }
    // `seconds` of a wave as an 8-bit VOC file, written by sox or by the test.
    fs::path voc(const std::string& name, unsigned rate, double seconds, Wave wave, unsigned hertz) {
        if (source == FileSource::own) {
            const fs::path file = work / name;
            write_file(file, plain_voc(rate, plain_samples(rate, seconds, wave, hertz)));
            return file;
        }
        char synth[64];
        // Any wave other than the sine is passed to sox as a square, so a new Wave value needs a
        // branch here.
        std::snprintf(synth, sizeof synth, "%g %s %u", seconds, wave == Wave::sine ? "sine" : "square", hertz);
        return sox(name, "-r " + std::to_string(rate) + " -b 8 -e unsigned-integer -c 1 -t voc", synth);
    }
    // `seconds` of 16-bit mono sound as a WAV file: a 440 Hz sine by sox, or
    // the test's own.
    fs::path wav16(const std::string& name, unsigned rate, unsigned seconds) {
        if (source == FileSource::own) {
            const fs::path file = work / name;
            // The product is computed in size_t: 8,000 Hz for 20 seconds makes 160,000 samples,
            // more than an entry can hold, which one of the refusals needs.
            write_file(file, plain_wav_16bit(rate, size_t{rate} * seconds));
            return file;
        }
        return sox(name, "-r " + std::to_string(rate) + " -b 16 -c 1", std::to_string(seconds) + " sine 440");
    }
    // The samples of an 8-bit mono WAV file that sndtool wrote: as sox reads
    // them, or as the file holds them.
    std::optional<Bytes> wav_samples(const fs::path& wav) {
        if (source == FileSource::peers) return sox_u8(wav);
        const auto w = read_plain_wav(read_file(wav));
        // Anything but 8-bit mono gives no value. The caller compares the result with the expected
        // samples, so a wrong format fails there.
        if (!w || w->channels != 1 || w->bits != 8) return std::nullopt;
        return w->samples;
    }
    fs::path audpack(const std::vector<fs::path>& vocs, const std::string& name) {
        return pack_with("audpack", vocs, dir / name);
    }
    // The standard bank of these tests. The lengths and time constants all differ, so exchanged
    // entries are noticed. The first has 2,205 samples and the second 800, which puts the entries
    // at offsets 16, 2,224 and 3,027.
    fs::path three_entries() {
        return audpack({voc("a.voc", 11025, 0.2, Wave::sine, 440), voc("b.voc", 8000, 0.1, Wave::square, 300),
                        voc("c.voc", 22050, 0.05, Wave::sine, 1000)},
                       "three.snd");
    }

    FileSource source = FileSource::peers;
    TempDir dir;  // the files the tool is run on
    TempDir scratch;
    // Initialised from scratch, so it must stay declared after it. Keeping the sounds out of dir
    // also keeps them out of the folder that the refusal helpers are given.
    fs::path work = scratch.path();  // sounds and peers' outputs
};

// The cases whose sounds may come from anywhere, and those that read
// sndtool's outputs back with sox or compare its packing with sox's own.
using SndtoolTest = OnBothSources<SndtoolFiles>;
using SndtoolSoxTest = OnPeersFiles<SndtoolFiles>;
// Runs each TEST_P of this suite twice, once per source, and source_param_name supplies the suffix
// that tells the two runs apart.
INSTANTIATE_TEST_SUITE_P(Sounds, SndtoolTest, ::testing::Values(FileSource::own, FileSource::peers),
                         source_param_name);

TEST_P(SndtoolTest, CommandLineHelpVersionAndUsageErrors) {
    // A real bank is used so that an error about a command or an option cannot be confused with
    // one about a missing file. The pack rows do the reverse: out.snd and a.wav do not exist, so
    // their message must come before any file is opened.
    const std::string bank = three_entries().string();
    expect_usage("sndtool", dir.path(), {
        {{"--help"}, 0, "usage: sndtool <command>", ""},
        {{"help"}, 0, "usage: sndtool <command>", ""},
        {{"--version"}, 0, "sndtool (zorlam media toolkit) " ZL_VERSION "\n", ""},
        {{"help", "pack"}, 0, "usage: sndtool pack OUT.snd IN... [--rate HZ]", ""},
        {{"list", "-h"}, 0, "usage: sndtool list FILE.snd", ""},
        {{}, 2, "", "usage: sndtool <command>"},
        {{"play", bank}, 2, "", "'play' is not a sndtool command"},
        {{"list"}, 2, "", "list takes one sound bank"},
        {{"check", bank, "--rate", "8000"}, 2, "", "unknown option '--rate'"},
        {{"extract", bank, "256"}, 2, "", "'256' is not an entry index"},
        {{"extract", bank, "--format", "wav"}, 2, "", "unknown option '--format'"},
        {{"pack", "out.snd", "a.wav", "--rate", "3000"}, 2, "", "the rate is a whole number of Hz from 3906"},
        {{"pack", "out.snd", "a.wav", "--rate=fast"}, 2, "", "not 'fast'"},
        {{"pack", "out.snd", "a.wav", "--rate"}, 2, "", "option '--rate' needs a value"},
        {{"pack", "out.snd"}, 2, "", "pack needs the output file and at least one sound"},
        {{"repair", bank, "-o", ""}, 2, "", "repair needs -o OUT.snd"},
    });
}

TEST_P(SndtoolTest, ListAndCheckOfAMissingFileOrToAFullDisk) {
    expect_missing_and_full_disk("sndtool", three_entries(), dir / "missing.snd");
}

TEST_P(SndtoolTest, ListShowsSamplesTimeConstantRateDurationAndOffset) {
    const fs::path bank = three_entries();
    const auto b = read_bank(bank);
    // The loop below indexes three entries, so the test has to stop here if the bank is short.
    ASSERT_TRUE(b && b->entries.size() == 3);
    std::string expected = "3 entries\nindex  samples   tc  rate (Hz)  seconds     offset\n";
    for (size_t i = 0; i < 3; ++i) {
        const unsigned n = sound_entry_length(b->entries[i].data());
        const unsigned tc = sound_entry_time_constant(b->entries[i].data());
        // The duration is worked out from this exact rate, and rounding to whole Hz is for
        // display. For the first entry, 1,000,000 / 91 is shown as 10989, and 2,205 samples last
        // 0.201 seconds.
        const double rate = 1000000.0 / (256 - tc);
        char line[96];
        // The expected text is built from what the library reads, and the whole output is
        // compared, so column widths count as well.
        std::snprintf(line, sizeof line, "%5zu  %7u  %3u  %9ld  %7.3f  %9ld\n", i + 1, n, tc, std::lround(rate),
                      n / rate, b->offsets[i]);
        expected += line;
    }
    const ProcessResult r = sndtool({"list", bank.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // sox's time constants for 11,025, 8,000 and 22,050 Hz (the test's own
    // files take the same).
    EXPECT_TRUE(contains(r.out, "  165      10989  ")) << r.out;
    // The three rates follow from 256 less the constant: 165 leaves 91 and gives 10,989 Hz, 131
    // leaves 125 and gives 8,000 Hz, and 211 leaves 45 and gives 22,222 Hz.
    EXPECT_TRUE(contains(r.out, "  131       8000  ")) << r.out;
    EXPECT_TRUE(contains(r.out, "  211      22222  ")) << r.out;
}

// A bank made by audpack extracts to WAV files that sox reads back to the
// entries' samples, at their rates.
TEST_F(SndtoolSoxTest, ExtractedWavFilesReadBackBySox) {
    if (!ZL_TOOLS_HAVE_SNDFILE) GTEST_SKIP() << "sndtool was built without libsndfile";
    const fs::path bank = three_entries();
    const auto b = read_bank(bank);
    ASSERT_TRUE(b && b->entries.size() == 3);
    // Kept so that the comparison after the run can show that extract leaves its input as it was.
    const Bytes bank_bytes = read_file(bank);
    const ProcessResult r = sndtool({"extract", bank.string(), "-o", (dir / "wav").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(bank), bank_bytes);
    // A WAV header holds the rate in whole Hz, so the exact 10,989.01 and 22,222.22 appear
    // rounded.
    const char* rates[] = {"10989", "8000", "22222"};
    for (size_t i = 0; i < 3; ++i) {
        char name[8];
        // A name such as 001.wav has 7 characters, which with the closing 0 fills the 8 bytes
        // exactly. A wider number would be cut off.
        std::snprintf(name, sizeof name, "%03zu.wav", i + 1);
        const fs::path wav = dir / "wav" / name;
        EXPECT_TRUE(contains(r.out, wav.string() + "\n"));
        const auto samples = sox_u8(wav);
        ASSERT_TRUE(samples) << name;
        // Exact equality is right here: both sides are 8-bit unsigned mono, so nothing is
        // converted on the way.
        EXPECT_EQ(*samples, samples_of(b->entries[i])) << name;
        const ProcessResult info = run_process({"soxi", "-r", wav.string()});
        EXPECT_EQ(info.out, std::string(rates[i]) + "\n") << name;
        const ProcessResult bits = run_process({"soxi", "-b", wav.string()});
        EXPECT_EQ(bits.out, "8\n") << name;
    }
}

// 16-bit stereo files made by sox give the mono 8-bit samples sox makes of
// them, when their rate is within 1 % of a time constant's.
TEST_F(SndtoolSoxTest, PackOfSoxFilesGivesSoxsOwnMonoEightBitSamples) {
    if (!ZL_TOOLS_HAVE_SNDFILE) GTEST_SKIP() << "sndtool was built without libsndfile";
    struct Case {
        fs::path file;
        unsigned time_constant;
    };
    // The 1 % rule holds for all three: 11,025 Hz is 0.3 % from 10,989, 8,000 Hz is met exactly,
    // and 22,050 Hz is 0.8 % from 22,222. No resampling takes place, so the number of samples must
    // be sox's.
    const std::vector<Case> cases = {
        {sox("stereo.wav", "-r 11025 -b 16 -c 2", "0.4 sine 440 sine 1234 gain -1"), 165},
        {sox("stereo.flac", "-r 8000 -b 16 -c 2", "0.3 square 200 sine 3000 gain -3"), 131},
        {sox("four.wav", "-r 22050 -b 16 -c 4", "0.2 sine 300 sine 500 sine 700 noise gain -2"), 211},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / "packed.snd";
        // Each case writes to the same output, which exists from the second one on, hence --force.
        const ProcessResult r = sndtool({"pack", out.string(), c.file.string(), "--force"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto b = read_bank(out);
        ASSERT_TRUE(b && b->entries.size() == 1);
        EXPECT_EQ(sound_entry_time_constant(b->entries[0].data()), c.time_constant) << c.file;
        const auto expected = sox_u8(c.file);
        ASSERT_TRUE(expected);
        const Bytes got = samples_of(b->entries[0]);
        ASSERT_EQ(got.size(), expected->size()) << c.file;
        // Mixing the channels and going from 16 to 8 bits may round differently in the two
        // programs, so one step of difference is allowed.
        EXPECT_LE(max_difference(got, *expected), 1) << c.file;
    }
}

TEST_P(SndtoolTest, PackOfVocFilesEqualsAudpack) {
    // The second rate fits a time constant exactly: 1,000,000 / 5,000 is 200, and 256 less 200 is
    // 56.
    const fs::path a = voc("a.voc", 11025, 0.2, Wave::sine, 440), b = voc("b.voc", 5000, 0.3, Wave::square, 100);
    const fs::path theirs = audpack({a, b}, "theirs.snd");
    const fs::path ours = dir / "ours.snd";
    const ProcessResult r = sndtool({"pack", ours.string(), a.string(), b.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The banks are compared as whole files, so the header, the order of the entries and every
    // head must agree with audpack's, not just the sound.
    EXPECT_EQ(read_file(ours), read_file(theirs));
    EXPECT_TRUE(contains(r.out, a.string() + ": 2,205 samples at time constant 165 (10,989 Hz), from VOC\n")) << r.out;
}

// Rates that no time constant gives within 1 % are resampled to the
// nearest that one gives, and --rate picks another.
TEST_F(SndtoolSoxTest, PackResamplesToATimeConstantsRate) {
    if (!ZL_TOOLS_HAVE_SNDFILE || !ZL_TOOLS_HAVE_RESAMPLER)
        GTEST_SKIP() << "sndtool was built without libsndfile or libsoxr";
    const std::string cd = sox("cd.wav", "-r 44100 -b 16 -c 2", "0.5 sine 1000 gain -6").string();
    const std::string tone = voc("tone.voc", 11025, 0.4, Wave::sine, 500).string();
    struct Case {
        std::vector<std::string> inputs;
        std::string rate;
        unsigned time_constant;
        // The source length times the ratio of the two rates. For the tone packed at 22,050 Hz
        // that is 4,410 * 91 / 45 = 8,918 samples.
        double expected_length;
        std::string said;
    };
    // For 44,100 Hz the nearest divisor is 23, which gives 43,478 Hz and is 1.4 % away, so the
    // sound is resampled. In the last case 11,000 Hz asks for time constant 165, which the tone
    // already has. Its text ends in a line break right after VOC, which rules out a ", resampled".
    const std::vector<Case> cases = {
        {{cd}, "", 233, 22050 * (1e6 / 23) / 44100, "(43,478 Hz), from 44,100 Hz, resampled"},
        {{cd}, "8000", 131, 4000, "(8,000 Hz), from 44,100 Hz, resampled"},
        {{tone}, "22050", 211, 4410 * (1e6 / 45) / (1e6 / 91), "(22,222 Hz), from VOC, resampled"},
        {{tone}, "11000", 165, 4410, "(10,989 Hz), from VOC\n"},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / "resampled.snd";
        std::vector<std::string> args = {"pack", out.string(), "--force"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        if (!c.rate.empty()) args.insert(args.end(), {"--rate", c.rate});
        const ProcessResult r = sndtool(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.said)) << r.out;
        const auto b = read_bank(out);
        ASSERT_TRUE(b && b->entries.size() == 1);
        EXPECT_EQ(sound_entry_time_constant(b->entries[0].data()), c.time_constant);
        // The length comes from a ratio that need not be whole, such as 21,739.13 for the first
        // case, so a difference of up to 2 samples is accepted.
        EXPECT_NEAR(sound_entry_length(b->entries[0].data()), c.expected_length, 2.0) << r.out;
    }
    // The resampled sound is the one sox's own rate effect makes at its
    // default (high) quality: as many samples, each within one step, the
    // ends included.
    const fs::path chord = sox("chord.wav", "-r 44100 -b 16 -c 2", "0.5 sine 1000 sine 3100 gain -6");
    // 11,025 Hz asks for time constant 165: 1,000,000 / 91 Hz.
    for (const auto& [rate, exact] : {std::pair{"8000", "8000"}, std::pair{"11025", "10989.010989"}}) {
        const fs::path out = dir / "converted.snd";
        ASSERT_EQ(sndtool({"pack", out.string(), chord.string(), "--rate", rate, "--force"}).exit_code, 0);
        const auto expected = sox_u8(chord, std::string("rate ") + exact);
        const auto b = read_bank(out);
        ASSERT_TRUE(expected && b && b->entries.size() == 1) << rate;
        const Bytes got = samples_of(b->entries[0]);
        // The size check must come before the sample comparison, which stops at the shorter of the
        // two.
        ASSERT_EQ(got.size(), expected->size()) << rate;
        EXPECT_LE(max_difference(got, *expected), 1) << rate;
    }
}

// Every case is a whole file together with the exit code and the message expected for it. Faults
// give 1, while bytes after the last entry give 0 and a warning.
TEST_P(SndtoolTest, CheckAndListReportTheFirstFaultWithItsOffset) {
    const fs::path bank = three_entries();
    const auto b = read_bank(bank);
    ASSERT_TRUE(b && b->entries.size() == 3);
    const Bytes good = read_file(bank);
    const std::string size = std::to_string(good.size());
    const std::string no_signature = "not a sound bank: no signature \"zorlam SND 1.0\" at offset 0";
    std::vector<Damage> cases;
    Bytes x = good;
    x[0] = 'Z';
    cases.push_back({"bad signature", x, 1, no_signature});
    x = good;
    x[14] = '!';
    cases.push_back({"signature not ended by 0", x, 1, no_signature});
    // Three bytes cannot hold the signature, so this is reported as a file without one. The 15
    // bytes of the next case hold all of it, and the missing count is named instead.
    cases.push_back({"three bytes", head_of(good, 3), 1, no_signature});
    cases.push_back({"no count", head_of(good, 15), 1, "the header is cut short at offset 15, before the entry count"});
    x = good;
    x[15] = 0;
    cases.push_back({"count 0", x, 1, "the entry count at offset 15 is 0"});
    // The cut falls 50 bytes into entry 2, behind its head, so the length is known and the message
    // can name the 800 samples.
    const size_t cut = static_cast<size_t>(b->offsets[1]) + 50;
    cases.push_back({"entry 2 cut", head_of(good, cut), 1,
                     "entry 2 at offset " + std::to_string(b->offsets[1]) + " (800 samples) is cut short: the file ends at offset " +
                         std::to_string(cut)});
    // One byte of the head is left and the length cannot be read, so this message has no number of
    // samples in it.
    const size_t in_head = static_cast<size_t>(b->offsets[2]) + 1;
    cases.push_back({"entry 3 head cut", head_of(good, in_head), 1,
                     "entry 3 at offset " + std::to_string(b->offsets[2]) + " is cut short: the file ends at offset " +
                         std::to_string(in_head)});
    x = good;
    // Nine are counted but three are there. The fourth would begin where the file ends, which is
    // why both offsets in the message are the file size.
    x[15] = 9;
    cases.push_back({"count beyond the entries", x, 1, "entry 4 at offset " + size + " is cut short: the file ends at offset " + size});
    x = good;
    x.insert(x.end(), {9, 9});
    cases.push_back({"bytes after the entries", x, 0, "warning: 2 bytes after the last counted entry, from offset " + size});

    // The sound bank comes first, as a baseline: the damaged copies are worth something only if
    // the bank they are made from passes.
    ProcessResult r = sndtool({"check", bank.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, bank.string() + ": 3 entries, all whole\n");
    EXPECT_EQ(r.err, "");
    expect_check_reports("sndtool", dir.path(), dir / "damaged.snd", "3 entries, all whole", cases, true);
}

TEST_P(SndtoolTest, ExtractRefusesWithoutWritingAnything) {
    if (!ZL_TOOLS_HAVE_SNDFILE) GTEST_SKIP() << "sndtool was built without libsndfile";
    const std::string bank = three_entries().string();
    const auto b = read_bank(bank);
    ASSERT_TRUE(b);
    // Entry 1 stays whole while entry 2 loses most of its samples. The same file serves for a
    // refusal of entry 2 and, further down, for a successful extract of entry 1.
    write_file(dir / "cut.snd", head_of(read_file(bank), static_cast<size_t>(b->offsets[1]) + 10));
    fs::create_directory(dir / "out");
    // The file in the way belongs to the third entry. To refuse without writing anything, the tool
    // must look at all its output names before it writes 001.wav.
    write_file(dir / "out" / "003.wav", std::string("mine"));
    write_file(dir / "plain", std::string("a file"));
    const std::string out = (dir / "out").string();
    expect_refusals("sndtool", dir.path(), {
        {{"extract", bank, "-o", out}, (fs::path(out) / "003.wav").string() + " already exists (--force replaces it)"},
        {{"extract", bank, "4", "-o", out}, "there is no entry 4: the bank holds 3"},
        {{"extract", (dir / "cut.snd").string(), "2", "-o", out}, "entry 2 at offset " + std::to_string(b->offsets[1])},
        {{"extract", bank, "1", "-o", (dir / "plain").string()}, "plain is not a folder"},
        {{"extract", (dir / "missing.snd").string()}, "cannot open: No such file or directory"},
    });
    // Damage further on does not matter when the entry asked for is whole.
    ProcessResult r = sndtool({"extract", (dir / "cut.snd").string(), "1", "-o", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = sndtool({"extract", bank, "3", "-o", out, "--force"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Checks that --force really replaced the old text with the sound of entry 3.
    EXPECT_EQ(wav_samples(dir / "out" / "003.wav"), samples_of(b->entries[2]));

    fs::create_directory(dir / "limited");
    // The first WAV file alone needs 44 bytes of header, 2,205 samples and a padding byte, 2,250
    // in all, so a limit of 1,000 stops the tool in the middle of writing.
    expect_size_limit_refused("sndtool", dir.path(), {"extract", bank, "-o", (dir / "limited").string()}, 1000,
                              "File too large");
}

TEST_P(SndtoolTest, PackRefusesWithoutWritingAnything) {
    const std::string good = voc("good.voc", 8000, 0.1, Wave::sine, 300).string();
    const Bytes voc_bytes = read_file(good);
    write_file(dir / "cut.voc", head_of(voc_bytes, voc_bytes.size() - 10));
    // A VOC file begins with a 26-byte header, and each block with a type byte and a 3-byte size.
    // At 28 bytes the file ends inside that block head.
    write_file(dir / "short.voc", head_of(voc_bytes, 28));
    Bytes empty_block = head_of(voc_bytes, 32);
    // Bytes 27 to 29 are the block size, low byte first. A size of 2 covers the rate and codec
    // bytes at 30 and 31 and leaves no samples.
    empty_block[27] = 2;
    empty_block[28] = empty_block[29] = 0;
    write_file(dir / "empty.voc", empty_block);
    if (source == FileSource::own) {
        write_file(dir / "wide.voc", plain_voc_16bit(8000, 800));
    } else {
        fs::copy_file(sox("wide.voc", "-r 8000 -b 16 -e signed-integer -c 1 -t voc", "0.1 sine 300"), dir / "wide.voc");
    }
    write_file(dir / "notes.txt", std::string("not a sound\n"));
    // The content has to survive the refusal, so it is a recognisable text and not an empty file.
    write_file(dir / "existing.snd", std::string("keep me"));
    const fs::path bank = three_entries();
    const std::string out = (dir / "new.snd").string();
    // Each row pairs the arguments with a part of the expected message. In the first, a good sound
    // comes before the missing one, so the tool must not have begun the bank by the time it finds
    // the second.
    std::vector<Refusal> cases = {
        {{"pack", out, good, (dir / "missing.wav").string()}, "missing.wav: cannot open: No such file or directory"},
        {{"pack", out, (dir / "cut.voc").string()}, "cut.voc: the VOC file ends before the 800 samples its first block announces"},
        {{"pack", out, (dir / "short.voc").string()}, "short.voc: the VOC file ends before its first block's head"},
        {{"pack", out, (dir / "empty.voc").string()}, "empty.voc: the first VOC block holds no samples"},
        {{"pack", out, (dir / "wide.voc").string()}, "wide.voc: the first VOC block is not 8-bit sound"},
        {{"pack", out, bank.string()}, "three.snd: a sound bank, not a sound file"},
        {{"pack", (dir / "existing.snd").string(), good}, "existing.snd already exists (--force replaces it)"},
        {{"pack", bank.string(), good, bank.string(), "--force"}, "three.snd: is also the output"},
        {{"pack", dir.path().string(), good, "--force"}, dir.path().string() + " is a folder"},
    };
    std::vector<std::string> many = {"pack", out};
    // One sound more than the count byte of a bank can express.
    for (int i = 0; i < 256; ++i) many.push_back(good);
    cases.push_back({many, "256 sounds: a sound bank holds at most 255"});
    if (ZL_TOOLS_HAVE_SNDFILE) {
        // 11,025 Hz for 6 seconds is 66,150 samples, just over the 65,535 of an entry. They play
        // at 10,989 Hz, so the message says 6.020 seconds and not 6.
        fs::copy_file(wav16("long.wav", 11025, 6), dir / "long.wav");
        if (source == FileSource::own) {
            write_file(dir / "silent.wav", plain_wav_16bit(11025, 0));
        } else {
            ASSERT_TRUE(shell("sox -n -r 11025 -b 16 -c 1 " + sh_quote(dir / "silent.wav") + " trim 0 0"));
        }
        cases.push_back({{"pack", out, (dir / "notes.txt").string()}, "notes.txt: not a sound file that libsndfile reads"});
        cases.push_back({{"pack", out, (dir / "long.wav").string()},
                         "long.wav: 66,150 samples at 10,989 Hz (6.020 s): more than the 65,535 samples an entry "
                         "holds (5.964 s at that rate)"});
        cases.push_back({{"pack", out, (dir / "silent.wav").string()}, "silent.wav: the sound holds no samples"});
        // Longer than the longest entry at any rate: refused before it is read.
        fs::copy_file(wav16("endless.wav", 8000, 20), dir / "endless.wav");
        cases.push_back({{"pack", out, (dir / "endless.wav").string(), "--rate", "3906"},
                         "endless.wav: the sound is longer than the 65,535 samples an entry holds"});
    }
    expect_refusals("sndtool", dir.path(), cases);
    // The bank would have 16 + 3 + 800 = 819 bytes, so the limit of 500 is reached while it is
    // being written.
    expect_size_limit_refused("sndtool", dir.path(), {"pack", out, good}, 500,
                              "cannot write " + out + ": File too large");
}

TEST_P(SndtoolTest, RepairKeepsEveryWholeCountedEntry) {
    const fs::path bank = three_entries();
    const auto b = read_bank(bank);
    ASSERT_TRUE(b && b->entries.size() == 3);
    const Bytes good = read_file(bank);
    // Builds the bank that a repair should leave when n entries survive. The offsets count from 0,
    // so offsets[n] is where the first dropped entry began, and the file is cut there and its
    // count set to n. With n at 3 there is no such offset, and the whole file is taken.
    const auto first = [&](unsigned n) {
        Bytes x = n == 3 ? good : head_of(good, static_cast<size_t>(b->offsets[n]));
        x[15] = static_cast<uint8_t>(n);
        return x;
    };
    Bytes counted_four = good;
    counted_four[15] = 4;
    Bytes trailing = good;
    trailing.insert(trailing.end(), 5, 0x80);
    // Each row gives the damaged input, the exact output and the messages. The cuts leave 9 bytes
    // of an entry: the head and 6 samples. When entry 2 is cut, the third is gone with the rest of
    // the file but is still counted, so it gets a message of its own.
    expect_repairs("sndtool", dir / "in.snd", dir / "out.snd", {
        {"whole", good, good, {"kept 3 of 3 entries"}},
        {"entry 3 cut", head_of(good, static_cast<size_t>(b->offsets[2]) + 9), first(2),
         {"dropped: entry 3 at offset " + std::to_string(b->offsets[2]), "kept 2 of 3"}},
        {"entry 2 cut", head_of(good, static_cast<size_t>(b->offsets[1]) + 9), first(1),
         {"dropped: entry 2 at offset", "dropped: entry 3, counted after it", "kept 1 of 3"}},
        {"counted four", counted_four, good, {"dropped: entry 4 at offset " + std::to_string(good.size()), "kept 3 of 4"}},
        {"bytes after", trailing, good,
         {"dropped: 5 bytes after the last counted entry, from offset " + std::to_string(good.size()), "kept 3 of 3"}},
    });
}

TEST_P(SndtoolTest, RepairRefusesWithoutWritingAnything) {
    const fs::path bank = three_entries();
    const Bytes good = read_file(bank);
    Bytes zero = good;
    zero[15] = 0;
    write_file(dir / "zero.snd", zero);
    // Twenty bytes are the header, the first head and one sample, so not even the first entry is
    // whole.
    write_file(dir / "first_cut.snd", head_of(good, 20));
    write_file(dir / "existing.snd", std::string("keep me"));
    const std::string out = (dir / "out.snd").string();
    // The last row names the input with an extra "." folder in the path, so the tool must
    // recognise the same file under another spelling. --force does not lift that refusal.
    expect_refusals("sndtool", dir.path(), {
        {{"repair", (dir / "zero.snd").string(), "-o", out}, "the entry count at offset 15 is 0; nothing to keep"},
        {{"repair", (dir / "first_cut.snd").string(), "-o", out}, "no whole entry to keep; nothing written"},
        {{"repair", bank.string(), "-o", (dir / "existing.snd").string()}, "existing.snd already exists"},
        {{"repair", bank.string(), "-o", (dir / "." / "three.snd").string(), "--force"}, "is the bank being repaired"},
    });
    expect_size_limit_refused("sndtool", dir.path(), {"repair", bank.string(), "-o", out}, 1000, "File too large");
}

// Damaged banks of every kind get a status and a message, never a crash, and
// whatever repair writes passes check.
TEST_P(SndtoolTest, MangledBanksNeverCrashAndRepairsPassCheck) {
    const Bytes good = read_file(three_entries());
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing round can
    // be run again with the same damage.
    std::mt19937 rng(20261230);
    const fs::path file = dir / "mangled.snd", fixed = dir / "fixed.snd";
    for (int round = 0; round < 30; ++round) {
        Bytes b = good;
        // The 30 rounds are shared evenly, ten for each kind of damage.
        switch (round % 3) {
        case 0:  // cut anywhere
            // The remainder is below the old size, so at least one byte is lost, and the file may
            // end up empty.
            b.resize(rng() % b.size());
            break;
        case 1:  // bytes changed in the entries, lengths included
            // The changes start behind the header, so the signature and the count stay valid and
            // the tool goes on to the altered entries. A changed length byte shifts where all
            // later entries seem to begin.
            for (int i = 0; i < 4; ++i) b[SND_HEADER_SIZE + rng() % (b.size() - SND_HEADER_SIZE)] = static_cast<uint8_t>(rng());
            break;
        default:  // any count
            // The byte can be 0, fewer than the three entries, or more than are there, so a round
            // may test an empty bank, trailing bytes or missing entries.
            b[15] = static_cast<uint8_t>(rng());
            break;
        }
        // The round number is passed along so that a failure can be traced to its damage.
        expect_no_crash("sndtool", file, b, fixed, round);
    }
}

}  // namespace

// extract's files byte for byte: the RIFF layout of 8-bit unsigned mono
// PCM at the entry's rate in whole Hz, the data padded to an even size, on
// any build (the writer needs no library).
TEST_F(SndtoolFiles, ExtractWritesEachEntryAsAPlainEightBitWav) {
    // The bank is written byte by byte, so the test needs neither audpack nor sox. The first entry
    // has an odd number of samples and the second an even one, to cover both paddings.
    Bytes bank(SND_SIGNATURE, SND_SIGNATURE + SIGNATURE_SIZE);
    bank.push_back(2);
    for (uint8_t b : {3, 0, 0xA5, 0x80, 0x81, 0x82, 2, 0, 0x83, 0x10, 0xF0}) bank.push_back(b);
    write_file(dir / "two.snd", bank);
    const ProcessResult r = sndtool({"extract", (dir / "two.snd").string(), "-o", (dir / "wav").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto le32 = [](uint32_t v) {
        return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)};
    };
    const auto wav = [&](uint32_t rate, const Bytes& samples) {
        const auto size = static_cast<uint32_t>(samples.size());
        Bytes w = {'R', 'I', 'F', 'F'};
        // The RIFF size is what follows it: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data
        // head, then the samples and their padding. Three samples give 36 + 3 + 1 = 40, while the
        // data size stays 3. The rate appears twice because 8-bit mono uses one byte per sample,
        // which makes the byte rate the same number.
        for (const Bytes& part : {le32(36 + size + (size & 1)), Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
                                  le32(16), Bytes{1, 0, 1, 0}, le32(rate), le32(rate), Bytes{1, 0, 8, 0},
                                  Bytes{'d', 'a', 't', 'a'}, le32(size), samples})
            w.insert(w.end(), part.begin(), part.end());
        if (size & 1) w.push_back(0);
        return w;
    };
    // The time constant 0xA5 is 165 and gives 10,989.01 Hz, stored as 10989. The second entry's
    // 0x83 gives 8,000 Hz exactly, and its two samples need no padding.
    EXPECT_EQ(read_file(dir / "wav" / "001.wav"), wav(10989, {0x80, 0x81, 0x82}));
    EXPECT_EQ(read_file(dir / "wav" / "002.wav"), wav(8000, {0x10, 0xF0}));
}
