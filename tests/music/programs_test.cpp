// The programs that play music, as users run them: breakout headless with
// its songs (on the title screen and in the game, M turning them off), and
// mediaplay --music under a show of three images, with its DRO log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using zl::test::Bytes;
using zl::test::run_process;

namespace {

struct Wav {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

Wav read_s16(const Bytes& wav) {
    Wav out;
    EXPECT_GT(wav.size(), 44u);
    if (wav.size() <= 44) return out;
    EXPECT_EQ(wav[34], 16) << "16-bit: the FM chip sounded";
    out.rate = static_cast<uint32_t>(wav[24] | wav[25] << 8 | wav[26] << 16);
    for (size_t i = 44; i + 1 < wav.size(); i += 2) out.samples.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    return out;
}

// Root mean square of each 100 ms.
std::vector<double> energy(const Wav& w) {
    std::vector<double> out;
    const size_t n = w.rate / 10;
    for (size_t at = 0; n > 0 && at + n <= w.samples.size(); at += n) {
        double sum = 0;
        for (size_t i = at; i < at + n; ++i) sum += static_cast<double>(w.samples[i]) * w.samples[i];
        out.push_back(std::sqrt(sum / static_cast<double>(n)));
    }
    return out;
}

TEST(BreakoutMusic, HeadlessTheSongsPlayBetweenTheEffectsTheSameEveryRun) {
    zl::test::TempDir dir;
    // Title 1.5 s, a game served and left to its balls, Esc at 9 s.
    zl::test::write_file(dir / "keys.txt", std::string("1500 press space\n2500 press space\n9000 press esc\n"));
    std::vector<Bytes> wavs;
    for (const char* name : {"a", "b"}) {
        fs::create_directory(dir / name);
        const auto r = run_process({zl::test::program("breakout").string(), "--headless", (dir / name).string(),
                                    "--keys", (dir / "keys.txt").string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        wavs.push_back(zl::test::read_file(dir / name / "sound.wav"));
    }
    EXPECT_TRUE(wavs[0] == wavs[1]) << "two runs, the same sound";
    const Wav w = read_s16(wavs[0]);
    const std::vector<double> e = energy(w);
    ASSERT_GE(e.size(), 85u) << "about 9 s";
    // Every 100 ms from the first tune to Esc holds sound.
    for (size_t i = 1; i < 88; ++i) EXPECT_GT(e[i], 150.0) << "at " << i * 100 << " ms";
}

TEST(BreakoutMusic, MTurnsTheMusicOffAndOn) {
    zl::test::TempDir dir;
    zl::test::write_file(dir / "keys.txt", std::string("500 press m\n2500 press m\n4000 press esc\n"));
    const auto r = run_process({zl::test::program("breakout").string(), "--headless", dir.path().string(), "--keys",
                                (dir / "keys.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<double> e = energy(read_s16(zl::test::read_file(dir / "sound.wav")));
    ASSERT_GE(e.size(), 38u);
    EXPECT_GT(e[3], 150.0) << "the title tune";
    // Off: the notes keyed off die away within their release.
    for (size_t i = 15; i < 25; ++i) EXPECT_LT(e[i], 20.0) << "off, at " << i * 100 << " ms";
    for (size_t i = 27; i < 38; ++i) EXPECT_GT(e[i], 150.0) << "on again, at " << i * 100 << " ms";
}

TEST(MediaplayMusic, ASongPlaysUnderAShowOfThreeImagesAndItsWritesGoToTheLog) {
    zl::test::TempDir dir;
    const fs::path grp = dir / "three.grp", picture = fs::path(ZL_SAMPLES_DIR) / "pictures/sunset.pcx";
    for (const char* option : {"C", "A", "A"}) {
        const auto r = run_process({zl::test::program("imgpack").string(), option, grp.string(), picture.string()});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    std::vector<Bytes> wavs;
    for (const char* name : {"a", "b"}) {
        const fs::path out = dir / name;
        const auto r = run_process({MEDIAPLAY_PROGRAM, "--headless", out.string(), "--music",
                                    (fs::path(ZL_SAMPLES_DIR) / "music/title.mid").string(), "--opl-log",
                                    (dir / (std::string(name) + ".dro")).string(), grp.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const char* png : {"001.png", "002.png", "003.png"}) EXPECT_TRUE(fs::exists(out / png)) << png;
        wavs.push_back(zl::test::read_file(out / "sound.wav"));
    }
    EXPECT_TRUE(wavs[0] == wavs[1]);
    const std::vector<double> e = energy(read_s16(wavs[0]));
    ASSERT_GE(e.size(), 10u) << "the show's transitions last seconds";
    size_t loud = 0;
    for (double v : e) loud += v > 150.0;
    EXPECT_GE(loud, e.size() * 8 / 10) << "the song under most of the show";
    const Bytes dro = zl::test::read_file(dir / "a.dro");
    ASSERT_GT(dro.size(), 100u);
    EXPECT_EQ(std::string(dro.begin(), dro.begin() + 8), "DBRAWOPL");
    EXPECT_TRUE(dro == zl::test::read_file(dir / "b.dro"));

    // A song that is none: a message and status 1, no files.
    const fs::path bad = dir / "c";
    const auto r = run_process({MEDIAPLAY_PROGRAM, "--headless", bad.string(), "--music", picture.string(), grp.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot play"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(bad / "sound.wav"));
}

#ifdef MEDIAPLAY_HAS_SDL
// On a window of an Xvfb server, SDL's disk driver taking the sound at the
// device's real-time pace: the song reaches the device under the whole show.
TEST(MediaplayMusic, InAWindowTheSongReachesTheSoundDevice) {
    if (!zl::test::have_command("xvfb-run") || !zl::test::have_command("Xvfb"))
        ZL_PEER_MISSING("xvfb-run or Xvfb is missing");
    zl::test::TempDir dir;
    const fs::path grp = dir / "three.grp", picture = fs::path(ZL_SAMPLES_DIR) / "pictures/sunset.pcx";
    for (const char* option : {"C", "A", "A"}) {
        const auto r = run_process({zl::test::program("imgpack").string(), option, grp.string(), picture.string()});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const fs::path device = dir / "device.raw";
    zl::test::ProcessOptions o;
    o.env["SDL_AUDIODRIVER"] = "disk";
    o.env["SDL_DISKAUDIOFILE"] = device.string();
    o.env["LSAN_OPTIONS"] = "suppressions=" LSAN_SUPPRESSIONS;  // the X and SDL libraries' own (sanitizer builds)
    o.unset_env = {"SDL_DISKAUDIODELAY", "ZL_CLOCK"};
    const auto r = run_process({"xvfb-run", "-a", MEDIAPLAY_PROGRAM, "--scale", "1", "--hold", "1200", "--latency",
                                "150", "--music", (fs::path(ZL_SAMPLES_DIR) / "music/title.imf").string(), grp.string()},
                               o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Wav w;
    w.rate = 48000;
    const Bytes raw = zl::test::read_file(device);
    for (size_t i = 0; i + 1 < raw.size(); i += 2) w.samples.push_back(static_cast<int16_t>(raw[i] | raw[i + 1] << 8));
    size_t first = 0;
    while (first < w.samples.size() && w.samples[first] == 0) ++first;
    w.samples.erase(w.samples.begin(), w.samples.begin() + static_cast<std::ptrdiff_t>(first));
    const std::vector<double> e = energy(w);
    ASSERT_GE(e.size(), 30u) << "three images held 1.2 s each, and their transitions";
    size_t loud = 0;
    for (size_t i = 0; i + 3 < e.size(); ++i) loud += e[i] > 150.0;
    // Generous: a loaded machine may starve the device now and then.
    EXPECT_GE(loud, (e.size() - 3) * 9 / 10) << loud << " of " << e.size() - 3 << " stretches of 100 ms hold the song";
    std::printf("the window's device: %zu of %zu stretches of 100 ms hold the song\n", loud, e.size() - 3);
}
#endif

}  // namespace
