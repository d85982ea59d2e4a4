// The music module: the songs of samples/music played through the chip's
// ports on the virtual clock, from IRQ 0 and from a program's own timer,
// against libadplug's own players driving a recording chip of the test's.
#include <gtest/gtest.h>

#include <adplug/imf.h>
#include <adplug/mid.h>
#include <adplug/opl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "media/music/music.h"
#include "platform/fm/fm.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using namespace zl::platform;
using Write = std::tuple<int, int, int>;  // bank, register, value

const std::string songs = ZL_SONGS_DIR;

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A chip that only keeps what it is told.
class RecordingOpl final : public Copl {
public:
    void write(int reg, int val) override { writes.emplace_back(currChip, reg, val); }
    void init() override {}
    std::vector<Write> writes;
};

// What libadplug's player for the song writes, from its load to its end.
std::vector<Write> reference_writes(const std::string& path) {
    RecordingOpl opl;
    std::unique_ptr<CPlayer> player(path.ends_with(".imf") ? CimfPlayer::factory(&opl) : CmidPlayer::factory(&opl));
    EXPECT_TRUE(player->load(path, CProvider_Filesystem()));
    player->rewind(0);
    for (int ticks = 0; player->update() && ticks < 1'000'000; ++ticks) {
    }
    return opl.writes;
}

// The register writes of a DRO 0.1 file, and its length in milliseconds of
// delays.
std::vector<Write> dro_writes(const std::vector<uint8_t>& dro, uint64_t* delay_ms) {
    std::vector<Write> out;
    *delay_ms = 0;
    if (dro.size() < 24) return out;
    int bank = 0;
    for (size_t i = 24; i < dro.size();) {
        const uint8_t c = dro[i++];
        if (c == 0x00 && i < dro.size()) {
            *delay_ms += dro[i++] + 1u;
        } else if (c == 0x01 && i + 1 < dro.size()) {
            *delay_ms += (dro[i] | dro[i + 1] << 8) + 1u;
            i += 2;
        } else if (c == 0x02 || c == 0x03) {
            bank = c - 2;
        } else {
            const uint8_t reg = c == 0x04 ? dro[i++] : c;
            if (i < dro.size()) out.emplace_back(bank, reg, dro[i++]);
        }
    }
    return out;
}

struct SongRun {
    std::vector<uint8_t> wav, dro;
    uint64_t early_writes;
};

// Plays the song to its end through the module on a fresh machine, the ticks
// from IRQ 0 (tick_hz 0) or from the test's own timer at tick_hz.
SongRun play(const std::string& song, uint32_t tick_hz) {
    reset_machine();
    audio_sink_clear();
    SongRun run{};
    // Named for this process: the cases run side by side.
    const std::string stem = ::testing::TempDir() + "music_run_" + std::to_string(getpid());
    const std::string wav = stem + ".wav", dro = stem + ".dro";
    EXPECT_TRUE(music_set_tick_rate(tick_hz));
    EXPECT_TRUE(opl_log_start(dro));
    EXPECT_TRUE(music_open(song.c_str()));
    EXPECT_TRUE(music_play(0));
    EXPECT_TRUE(music_is_playing());
    const uint64_t step = tick_hz ? 1'000'000'000u / tick_hz : 10'000'000u;
    for (int i = 0; music_is_playing() && i < 60'000'000'000 / static_cast<int64_t>(step); ++i) {
        advance_clock_by(step);
        if (tick_hz) music_tick();
    }
    EXPECT_FALSE(music_is_playing()) << "the song ends";
    advance_clock_by(100'000'000);
    music_close();
    EXPECT_TRUE(opl_log_stop());
    EXPECT_TRUE(audio_sink_write_wav(wav));
    run.wav = file_bytes(wav);
    run.dro = file_bytes(dro);
    run.early_writes = opl_state().early_writes;
    std::remove(wav.c_str());
    std::remove(dro.c_str());
    music_set_tick_rate(0);
    return run;
}

class MusicTest : public ::testing::TestWithParam<std::tuple<const char*, uint32_t>> {};

TEST_P(MusicTest, PlaysTheSameTwiceAndWritesWhatLibadplugsPlayerWrites) {
    const std::string song = songs + "/" + std::get<0>(GetParam());
    const uint32_t tick_hz = std::get<1>(GetParam());
    const SongRun first = play(song, tick_hz);
    const SongRun second = play(song, tick_hz);
    ASSERT_GT(first.wav.size(), 44u + 2u * 49716u) << "more than a second of sound";
    EXPECT_EQ(first.wav[34], 16);
    EXPECT_TRUE(first.wav == second.wav) << "two runs, identical WAVs";
    EXPECT_TRUE(first.dro == second.dro);
    EXPECT_EQ(first.early_writes, 0u);

    uint64_t delay_ms = 0;
    std::vector<Write> logged = dro_writes(first.dro, &delay_ms);
    // The module's detection first: the timers' registers.
    const std::vector<Write> detection = {{0, 4, 0x60}, {0, 4, 0x80}, {0, 2, 0xFF},
                                          {0, 4, 0x21}, {0, 4, 0x60}, {0, 4, 0x80}};
    ASSERT_GE(logged.size(), detection.size());
    EXPECT_TRUE(std::equal(detection.begin(), detection.end(), logged.begin()));
    logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(detection.size()));
    const std::vector<Write> expected = reference_writes(song);
    ASSERT_GE(logged.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), logged.begin())) << "the player's writes, in order";
    // After the song the module keys off what still sounds, nothing else.
    for (size_t i = expected.size(); i < logged.size(); ++i) {
        EXPECT_GE(std::get<1>(logged[i]), 0xB0);
        EXPECT_LE(std::get<1>(logged[i]), 0xB8);
        EXPECT_EQ(std::get<2>(logged[i]) & 0x20, 0);
    }
    EXPECT_GT(delay_ms, 4000u) << "the writes spread over the song's seconds";
}

INSTANTIATE_TEST_SUITE_P(Songs, MusicTest,
                         ::testing::Values(std::make_tuple("title.imf", 0u), std::make_tuple("title.mid", 0u),
                                           std::make_tuple("loop.imf", 70u), std::make_tuple("loop.mid", 70u)),
                         [](const auto& song) {
                             std::string name = std::get<0>(song.param);
                             name[name.find('.')] = '_';
                             return name + (std::get<1>(song.param) ? "_own_timer" : "_irq0");
                         });

// The log of a song, played as a song: DRO through libadplug's reader gives
// the same register writes again, at the same milliseconds.
TEST(MusicModule, ADroLogPlaysBackAsTheSongItLogged) {
    const SongRun imf = play(songs + "/title.imf", 0);
    const std::string dro = ::testing::TempDir() + "music_log_" + std::to_string(getpid()) + ".dro";
    {
        std::FILE* f = std::fopen(dro.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(imf.dro.data(), 1, imf.dro.size(), f);
        std::fclose(f);
    }
    const SongRun again = play(dro, 0);
    std::remove(dro.c_str());
    uint64_t first_ms = 0, second_ms = 0;
    std::vector<Write> first = dro_writes(imf.dro, &first_ms), second = dro_writes(again.dro, &second_ms);
    ASSERT_GT(first.size(), 100u);
    // The second run: its detection, the DRO player's reset of the chip's
    // registers, then every write of the first run's log, in order.
    const auto found = std::search(second.begin(), second.end(), first.begin(), first.end());
    EXPECT_NE(found, second.end()) << "the logged writes, in order";
    for (auto w = second.begin() + 6; w < found; ++w) EXPECT_EQ(std::get<2>(*w), 0) << "only the reset before them";
    EXPECT_NEAR(static_cast<double>(second_ms), static_cast<double>(first_ms), first_ms * 0.02);
}

TEST(MusicModule, TheBiosClockKeepsItsTimeWhileASongPlaysFromIrq0) {
    reset_machine();
    ASSERT_TRUE(music_open((songs + "/title.imf").c_str()));
    // The BIOS's tick count (0040:006C) as the system's handler keeps it.
    uint8_t h0, m0, s0, c0, h1, m1, s1, c1;
    dos_get_time(&h0, &m0, &s0, &c0);
    ASSERT_TRUE(music_play(1));
    advance_clock_by(5'000'000'000);
    dos_get_time(&h1, &m1, &s1, &c1);
    const int elapsed_cs = ((h1 * 60 + m1) * 60 + s1) * 100 + c1 - (((h0 * 60 + m0) * 60 + s0) * 100 + c0);
    EXPECT_NEAR(elapsed_cs, 500, 12);
    EXPECT_TRUE(music_is_playing()) << "looping";
    music_close();
    EXPECT_EQ(dos_get_vector(0x08), system_vector(0x08));
    EXPECT_EQ(timer_channel_state(0).divisor, 65536u);
}

TEST(MusicModule, RefusesWhatItCannotPlay) {
    reset_machine();
    EXPECT_FALSE(music_open(nullptr));
    EXPECT_FALSE(music_open("/nonexistent.imf"));
    EXPECT_FALSE(music_open((songs + "/notes.txt").c_str()));
    EXPECT_FALSE(music_play(0));
    EXPECT_FALSE(music_pause(1));
    EXPECT_FALSE(music_set_volume(101));
    EXPECT_FALSE(music_set_volume(-1));
    EXPECT_TRUE(music_set_volume(MUSIC_VOLUME_MAX));
    remove_fm_chip();
    EXPECT_FALSE(music_detect());
    EXPECT_FALSE(music_open((songs + "/title.imf").c_str())) << "no chip";
    install_fm_chip();
    EXPECT_TRUE(music_detect());
}

TEST(MusicModule, VolumeAndPauseScaleTheOperatorLevels) {
    reset_machine();
    ASSERT_TRUE(music_set_tick_rate(70));
    ASSERT_TRUE(music_open((songs + "/title.imf").c_str()));
    ASSERT_TRUE(music_play(1));
    for (int i = 0; i < 10; ++i) {
        advance_clock_by(1'000'000'000 / 70);
        music_tick();
    }
    const uint8_t carrier = opl_register(0x43) & 0x3F;  // channel 0's carrier
    ASSERT_TRUE(music_set_volume(50));                  // -6 dB: 8 steps
    EXPECT_EQ(opl_register(0x43) & 0x3F, std::min(63, carrier + 8));
    ASSERT_TRUE(music_pause(1));
    EXPECT_EQ(opl_register(0x43) & 0x3F, 63);
    const uint64_t writes = opl_state().writes;
    for (int i = 0; i < 10; ++i) music_tick();
    EXPECT_EQ(opl_state().writes, writes) << "no ticks while paused";
    ASSERT_TRUE(music_pause(0));
    EXPECT_EQ(opl_register(0x43) & 0x3F, std::min(63, carrier + 8));
    ASSERT_TRUE(music_set_volume(MUSIC_VOLUME_MAX));
    EXPECT_EQ(opl_register(0x43) & 0x3F, carrier);
    music_close();
    EXPECT_FALSE(music_is_playing());
    music_set_tick_rate(0);
}

}  // namespace
