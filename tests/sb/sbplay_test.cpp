// End to end: sox writes VOC files, audpack packs them into a bank, sbplay
// plays the bank on the stand-in card into a WAV file, and sox reads it back.
// Every case runs as well on VOC files the test writes and on the WAV file's
// bytes as they stand, so that none needs sox to run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/snd/snd.h"
#include "tests/grptool/plain_files.h"
#include "tests/support/test_support.h"

namespace {

using zl::test::Bytes;
using zl::test::FileSource;
using zl::test::ProcessOptions;
using zl::test::ProcessResult;
using zl::test::run_process;

struct Entry {
    uint8_t time_constant;
    Bytes samples;
};

class SbPlayProgram : public ::testing::TestWithParam<FileSource> {
protected:
    void SetUp() override {
        if (GetParam() == FileSource::peers && !zl::test::have_command("sox")) ZL_PEER_MISSING("sox is not installed");
        bank_ = (dir_ / "bank.snd").string();
    }

    // A sine of `seconds` at `rate`, written as a VOC file (by sox, or by the
    // test) and packed.
    void add_tone(int rate, double seconds, int hertz) {
        const std::string voc = (dir_ / ("tone" + std::to_string(tones_++) + ".voc")).string();
        if (GetParam() == FileSource::own) {
            const auto r = static_cast<unsigned>(rate);
            zl::test::write_file(voc, zl::test::plain_voc(r, zl::test::plain_samples(r, seconds, zl::test::Wave::sine,
                                                                                     hertz)));
        } else {
            const ProcessResult made = run_process({"sox", "-n", "-r", std::to_string(rate), "-b", "8", "-e",
                                                    "unsigned-integer", "-c", "1", voc, "synth",
                                                    std::to_string(seconds), "sine", std::to_string(hertz)});
            ASSERT_EQ(made.exit_code, 0) << made.err;
        }
        const ProcessResult packed =
            run_process({zl::test::program("audpack").string(), tones_ == 1 ? "C" : "A", bank_, voc});
        ASSERT_EQ(packed.exit_code, 0) << packed.out;
    }

    std::vector<Entry> read_bank() const {
        std::vector<Entry> out;
        SoundBank* bank = snd_open(bank_.c_str(), MODE_READ);
        EXPECT_NE(bank, nullptr);
        if (!bank) return out;
        for (unsigned i = 0; i < bank->count; ++i) {
            Bytes entry(snd_entry_size(bank));
            EXPECT_EQ(snd_read_entry(bank, entry.data()), 1);
            out.push_back({sound_entry_time_constant(entry.data()),
                           Bytes(sound_entry_samples(entry.data()),
                                 sound_entry_samples(entry.data()) + sound_entry_length(entry.data()))});
        }
        snd_close(bank);
        return out;
    }

    ProcessResult sbplay(const std::vector<std::string>& args, const std::string& card = "") {
        std::vector<std::string> argv = {std::string(SBPLAY_PROGRAM)};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env["ZL_CLOCK"] = "virtual";
        if (!card.empty()) options.env["ZL_SOUND_CARD"] = card;
        return run_process(argv, options);
    }

    // The WAV's samples and rate, as sox reads them, or as the file holds
    // them (8-bit mono).
    struct Wav {
        Bytes samples;
        long rate = 0;
    };
    Wav read_wav(const std::string& path) const {
        Wav w;
        if (GetParam() == FileSource::own) {
            const auto plain = zl::test::read_plain_wav(zl::test::read_file(path));
            EXPECT_TRUE(plain && plain->channels == 1 && plain->bits == 8) << path;
            if (plain) {
                w.samples = plain->samples;
                w.rate = plain->rate;
            }
            return w;
        }
        const ProcessResult raw = run_process({"sox", path, "-t", "raw", "-e", "unsigned-integer", "-b", "8", "-"});
        EXPECT_EQ(raw.exit_code, 0) << raw.err;
        w.samples.assign(raw.out.begin(), raw.out.end());
        const ProcessResult info = run_process({"sox", "--i", "-r", path});
        EXPECT_EQ(info.exit_code, 0) << info.err;
        w.rate = std::strtol(info.out.c_str(), nullptr, 10);
        return w;
    }

    static long rate_of(uint8_t time_constant) { return 1000000L / (256 - time_constant); }
    static uint8_t mix(uint8_t a, uint8_t b) {
        const int s = a + b - 128;
        return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
    }

    zl::test::TempDir dir_;
    std::string bank_;
    int tones_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Sounds, SbPlayProgram, ::testing::Values(FileSource::own, FileSource::peers),
                         zl::test::source_param_name);

TEST_P(SbPlayProgram, EntryPlaysAtItsRate) {
    add_tone(11025, 0.3, 440);
    add_tone(8000, 0.2, 300);
    const std::vector<Entry> entries = read_bank();
    ASSERT_EQ(entries.size(), 2u);
    for (size_t n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string wav = (dir_ / ("entry" + std::to_string(n) + ".wav")).string();
        // Detected on the default card, and on one set up elsewhere.
        for (const char* card : {"", "0x260,2,3"}) {
            const ProcessResult run = sbplay({bank_, wav, std::to_string(n + 1)}, card);
            ASSERT_EQ(run.exit_code, 0) << run.out;
            const Wav got = read_wav(wav);
            EXPECT_EQ(got.rate, rate_of(entries[n].time_constant));
            EXPECT_EQ(got.samples, entries[n].samples);
        }
    }
}

TEST_P(SbPlayProgram, OverlappingSoundsAreMixed) {
    add_tone(11025, 0.3, 440);
    add_tone(11025, 0.25, 660);
    const std::vector<Entry> e = read_bank();
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(e[0].time_constant, e[1].time_constant);
    const Bytes& a = e[0].samples;
    const Bytes& b = e[1].samples;
    const std::string wav = (dir_ / "mix.wav").string();
    const ProcessResult run = sbplay({"-a", "100", bank_, wav, "1", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const Wav got = read_wav(wav);
    EXPECT_EQ(got.rate, rate_of(e[0].time_constant));

    // The second sound starts k samples into the first: a[0..k), then both
    // mixed while a lasts, then the rest of b. One byte of a may be heard
    // twice, when the card fetched it between the position read and the halt.
    bool matched = false;
    size_t k_found = 0;
    for (size_t repeat = 0; repeat <= 1 && !matched; ++repeat) {
        if (got.samples.size() < b.size() + repeat) break;
        const size_t k = got.samples.size() - b.size() - repeat;
        if (k > a.size()) continue;
        Bytes expected(a.begin(), a.begin() + static_cast<long>(k));
        if (repeat) expected.push_back(a[k]);
        for (size_t i = 0; i < b.size(); ++i) expected.push_back(k + i < a.size() ? mix(a[k + i], b[i]) : b[i]);
        if (expected == got.samples) {
            matched = true;
            k_found = k;
        }
    }
    ASSERT_TRUE(matched) << "the WAV is not a[0..k) followed by the mix";
    // 100 ms at the entries' rate, give or take the start-up of the second.
    EXPECT_NEAR(static_cast<double>(k_found), 0.1 * static_cast<double>(rate_of(e[0].time_constant)), 3.0);
}

TEST_P(SbPlayProgram, SoundsAtTwoRatesShareOneFile) {
    add_tone(11025, 0.3, 440);
    add_tone(8000, 0.2, 300);
    const std::string wav = (dir_ / "both.wav").string();
    const ProcessResult run = sbplay({bank_, wav});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const Wav got = read_wav(wav);
    // Resampled to the faster rate; the length in time is kept.
    const std::vector<Entry> e = read_bank();
    EXPECT_EQ(got.rate, rate_of(e[0].time_constant));
    const double seconds = static_cast<double>(got.samples.size()) / static_cast<double>(got.rate);
    const double played = static_cast<double>(e[0].samples.size()) / rate_of(e[0].time_constant) +
                          static_cast<double>(e[1].samples.size()) / rate_of(e[1].time_constant);
    EXPECT_NEAR(seconds, played, 0.005);  // the gap between them is under a millisecond or two
    // The first sound comes through untouched.
    ASSERT_GE(got.samples.size(), e[0].samples.size());
    EXPECT_EQ(Bytes(got.samples.begin(), got.samples.begin() + static_cast<long>(e[0].samples.size())),
              e[0].samples);
}

TEST_P(SbPlayProgram, FailuresEndWithStatusOne) {
    add_tone(8000, 0.05, 300);
    const std::string wav = (dir_ / "x.wav").string();
    const std::string missing = (dir_ / "missing.snd").string(), nowhere = (dir_ / "no" / "dir.wav").string();
    struct Case {
        std::vector<std::string> args;
        std::string card;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{bank_, wav}, "none", "sbplay: no sound card found\n"},
        {{bank_, wav}, "0x280,5,1", "sbplay: no sound card found\n"},
        {{bank_, wav}, "0x220,3,1", "sbplay: no sound card found\n"},
        {{missing, wav}, "", "sbplay: cannot open the sound bank " + missing + "\n"},
        {{bank_, wav, "2"}, "", "sbplay: no entry 2 in the sound bank (it holds 1)\n"},
        {{bank_, nowhere}, "", "sbplay: cannot write " + nowhere + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ProcessResult run = sbplay(c.args, c.card);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(wav));
    // A card set up by hand is used without detection.
    const ProcessResult run = sbplay({"-c", "0x220,5,1", bank_, wav}, "0x220,5,1");
    EXPECT_EQ(run.exit_code, 0) << run.out;
}

TEST_P(SbPlayProgram, RealTimeClockPlaysTheSameSamples) {
    add_tone(8000, 0.05, 300);
    const std::vector<Entry> e = read_bank();
    ASSERT_EQ(e.size(), 1u);
    const std::string wav = (dir_ / "real.wav").string();
    ProcessOptions options;
    options.unset_env = {"ZL_CLOCK"};
    options.env["ZL_SOUND_CARD"] = "0x220,5,1";
    const ProcessResult run = run_process({std::string(SBPLAY_PROGRAM), "-c", "0x220,5,1", bank_, wav}, options);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(read_wav(wav).samples, e[0].samples);
}

TEST_P(SbPlayProgram, TooLittleMemoryIsReported) {
    add_tone(8000, 0.5, 300);  // 4,000 samples
    ProcessOptions options;
    options.env["ZL_CLOCK"] = "virtual";
    options.env["ZL_CONVENTIONAL_MEMORY"] = "2048";
    const ProcessResult run =
        run_process({std::string(SBPLAY_PROGRAM), bank_, (dir_ / "x.wav").string()}, options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "sbplay: not enough memory to play the sound\n");
}

TEST_P(SbPlayProgram, CommandLine) {
    add_tone(8000, 0.05, 300);
    const std::string wav = (dir_ / "x.wav").string();
    const std::string usage = "usage: sbplay [-c port,irq,dma] [-a ms] <bank.snd> <out.wav> [entry ...]\n";
    // Wrong command lines: status 2, the usage on standard error.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {bank_},
        {"-x", bank_, wav},
        {"-c", bank_, wav},
        {"-c", "0x220,8,1", bank_, wav},
        {"-c", "0x220,7", bank_, wav},
        {"-c", "0x220,7,1,0", bank_, wav},
        {"-c", "0,7,1", bank_, wav},
        {"-a", "-5", bank_, wav},
        {"-a", "60001", bank_, wav},
        {"-a", "1x", bank_, wav},
        {bank_, wav, "0"},
        {bank_, wav, "first"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult run = sbplay(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind(usage, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(wav));

    const ProcessResult help = sbplay({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 failed, 2 wrong command line."), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProcessResult version = sbplay({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "sbplay (zorlam media toolkit) " ZL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// A WAV file that cannot be written whole leaves the file of that name as it
// was; a file-size limit set by a shell (SIGXFSZ at its default) is reported.
TEST_P(SbPlayProgram, FailedWriteKeepsTheEarlierFile) {
    ZL_POSIX_ONLY("a shell's file-size limit");
    add_tone(8000, 0.5, 300);  // 4,000 samples
    const std::string wav = (dir_ / "x.wav").string();
    const std::string earlier = "an earlier recording";
    zl::test::write_file(wav, earlier);
    ProcessOptions options;
    options.env["ZL_CLOCK"] = "virtual";
    const ProcessResult run =
        run_process({"sh", "-c", "ulimit -f 2 && exec \"$0\" \"$@\"", std::string(SBPLAY_PROGRAM), bank_, wav}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "sbplay: cannot write " + wav + "\n");
    EXPECT_EQ(zl::test::read_file(wav), Bytes(earlier.begin(), earlier.end()));
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

}  // namespace
