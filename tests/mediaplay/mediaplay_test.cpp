// mediaplay as users run it: on group files made by imgpack from ImageMagick
// and sample pictures, and banks made by audpack from sox sounds; headless
// into PNG and WAV files, and on a window of an Xvfb server of the test's own,
// whose picture is taken from the X server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/grp/grp.h"
#include "media/snd/snd.h"
#include "platform/display.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using zl::test::Bytes;
using zl::test::ProcessOptions;
using zl::test::ProcessResult;
using zl::test::run_process;

namespace {

// Runs the mediaplay program as a child process and judges it by its exit status, its messages,
// the PNG and WAV files it writes and the pixels on an X server. The main fixture builds a group
// file and a sound bank in a temporary folder, and images() and sounds() read them back through
// the library to give the expected data. Window tests first take headless screenshots, then wait
// until the server shows the same pixels. The sound tests run a longer show, one of them recording
// the device's samples to compare with the bank's entries.
struct Rgb {
    int width = 0, height = 0;
    Bytes pixels;  // r, g, b
};

// A binary PPM (P6, maxval 255) as netpbm and ImageMagick write it.
bool parse_ppm(const std::string& data, Rgb& out) {
    size_t at = 0;
    // Gives the next word of the header and moves the shared position past it, skipping blanks and
    // # comments. At the end of the data the word is empty; atoi makes 0 of it, which the size
    // check refuses.
    auto token = [&]() {
        while (at < data.size()) {
            if (data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
                ++at;
            } else {
                break;
            }
        }
        const size_t start = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        return data.substr(start, at - start);
    };
    out = Rgb{};
    if (token() != "P6") return false;
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    if (token() != "255" || w <= 0 || h <= 0) return false;
    // Exactly one blank parts the maxval from the pixels. Skipping more would eat pixel bytes that
    // happen to have the value of a blank.
    ++at;
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    // Three bytes a pixel, so 320 x 200 needs 192,000. Cut data is refused, while bytes after the
    // picture are ignored.
    if (data.size() < at + size) return false;
    out.width = w;
    out.height = h;
    out.pixels.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + size));
    return true;
}

// Lets pngtopnm decode the file and parses its output. On a failure the test is marked failed and
// the picture comes back with width and height 0.
Rgb read_png(const fs::path& path) {
    Rgb rgb;
    const ProcessResult r = run_process({"pngtopnm", path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(parse_ppm(r.out, rgb)) << path;
    return rgb;
}

// A picture as the group file stores it: a byte per pixel, each an index into the palette that
// images() hands over separately.
struct Image {
    int width, height;
    Bytes pixels;
};

// Cases that need no file of a peer tool: they always run.
class MediaplayCommandLine : public ::testing::Test {
protected:
    static ProcessResult mediaplay(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        std::vector<std::string> argv{MEDIAPLAY_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, options);
    }
    zl::test::TempDir dir_;
    fs::path grp_ = dir_ / "show.grp", snd_ = dir_ / "show.snd";  // never made: the command line is refused first
};

// Sets up a two-image show and a two-entry bank anew for each test. Derived fixtures run this
// SetUp first and build on its files.
class Mediaplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zl::platform::png_supported()) GTEST_SKIP() << "built without libpng";
        for (const char* tool : {"convert", "sox", "pngtopnm"})
            if (!zl::test::have_command(tool)) ZL_PEER_MISSING(tool << " is not installed");
        grp_ = dir_ / "show.grp";
        snd_ = dir_ / "show.snd";
        // A small ImageMagick picture, then the sample picture: the file keeps
        // the last one's palette, through which both are shown.
        const fs::path small = dir_ / "small.pcx";
        ProcessResult r = run_process({"convert", "-size", "96x60", "gradient:red-blue", "-colors", "64", "-type",
                                       "Palette", small.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The order matters to the tests: image 0 is the 96 x 60 gradient, image 1 the 320 x 200
        // sample that reaches under the caption.
        pack(grp_, {small, fs::path(ZL_SAMPLES_DIR) / "pictures/sunset.pcx"});
        const fs::path voc1 = dir_ / "a.voc", voc2 = dir_ / "b.voc";
        // A quarter of a second at 11025 Hz is about 2756 samples. The two pitches differ, so that
        // swapped entries would not pass for each other.
        for (const auto& [voc, hz] : {std::pair{voc1, "440"}, std::pair{voc2, "660"}}) {
            r = run_process({"sox", "-n", "-r", "11025", "-b", "8", "-e", "unsigned-integer", "-c", "1",
                             voc.string(), "synth", "0.25", "sine", hz});
            ASSERT_EQ(r.exit_code, 0) << r.err;
        }
        // C starts the bank with the first sound and A adds the second, which fixes the order that
        // sounds() returns.
        r = run_process({zl::test::program("audpack").string(), "C", snd_.string(), voc1.string()});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        r = run_process({zl::test::program("audpack").string(), "A", snd_.string(), voc2.string()});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }

    // Puts the pictures into grp in the order given: C for the first, A for the rest, as with the
    // bank.
    void pack(const fs::path& grp, const std::vector<fs::path>& pictures) {
        bool first = true;
        for (const fs::path& p : pictures) {
            const ProcessResult r =
                run_process({zl::test::program("imgpack").string(), first ? "C" : "A", grp.string(), p.string()});
            ASSERT_EQ(r.exit_code, 0) << r.out;
            first = false;
        }
    }

    static ProcessResult mediaplay(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        std::vector<std::string> argv{MEDIAPLAY_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, options);
    }

    // Reads the show through the library, as the expected side of the comparisons. palette must
    // have room for 768 bytes; it is left unset if the file does not open.
    std::vector<Image> images(uint8_t* palette) const {
        std::vector<Image> out;
        GroupFile* f = grp_open(grp_.c_str(), MODE_READ);
        EXPECT_NE(f, nullptr);
        if (!f) return out;
        std::memcpy(palette, f->palette, 768);
        for (unsigned i = 0; i < f->count; ++i) {
            // The size is asked for before each read, since the images differ in size and the
            // buffer has to fit the one that comes next.
            Bytes block(grp_image_size(f));
            EXPECT_EQ(grp_read_image(f, block.data()), 1);
            // The block opens with width and height, two bytes each, low byte first: 64 and 1 give
            // 64 | 1 << 8 = 320. The pixels follow from byte 4.
            out.push_back({block[0] | block[1] << 8, block[2] | block[3] << 8, Bytes(block.begin() + 4, block.end())});
        }
        grp_close(f);
        return out;
    }

    // The samples of each entry in bank order, for comparison with what was played.
    std::vector<Bytes> sounds() const {
        std::vector<Bytes> out;
        SoundBank* b = snd_open(snd_.c_str(), MODE_READ);
        EXPECT_NE(b, nullptr);
        if (!b) return out;
        for (unsigned i = 0; i < b->count; ++i) {
            Bytes e(snd_entry_size(b));
            EXPECT_EQ(snd_read_entry(b, e.data()), 1);
            // Three bytes come before the samples. They are dropped here; MediaplaySound derives
            // the playing rate from the last of them.
            out.emplace_back(e.begin() + 3, e.end());
        }
        snd_close(b);
        return out;
    }

    zl::test::TempDir dir_;
    fs::path grp_, snd_;
};

TEST_F(Mediaplay, HeadlessWritesEachImageAsShownAndWhatTheCardPlayed) {
    const fs::path out = dir_ / "out";
    const ProcessResult r = mediaplay({"--headless", out.string(), grp_.string(), snd_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    uint8_t palette[768];
    const std::vector<Image> imgs = images(palette);
    ASSERT_EQ(imgs.size(), 2u);
    for (size_t i = 0; i < imgs.size(); ++i) {
        // Screenshots are numbered from 1, so image 0 is in 001.png.
        const Rgb shot = read_png(out / ("00" + std::to_string(i + 1) + ".png"));
        ASSERT_EQ(shot.width, 320);
        ASSERT_EQ(shot.height, 200);
        // The image, centred above the caption (or from the top when taller),
        // through the file's palette as the DAC shows it.
        const Image& im = imgs[i];
        const int x0 = (320 - im.width) / 2;
        // 164 rows lie above the caption. The 96 x 60 image starts at x = (320 - 96) / 2 = 112 and
        // y = (164 - 60) / 2 = 52; the 200-row sample starts at 0.
        const int y0 = im.height <= 164 ? (164 - im.height) / 2 : 0;
        // Differences are counted and checked once per image, so that a wrong picture gives one
        // message and not thousands.
        size_t differ = 0;
        // Rows under the caption are left out: the sample picture is compared from row 0 to 163.
        for (int y = 0; y < std::min(im.height, 164 - y0); ++y)
            for (int x = 0; x < im.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint8_t want = zl::platform::dac_to_8bit(palette[im.pixels[static_cast<size_t>(y * im.width + x)] * 3 + c]);
                    if (shot.pixels[(static_cast<size_t>(y0 + y) * 320 + static_cast<size_t>(x0 + x)) * 3 + static_cast<size_t>(c)] != want)
                        ++differ;
                }
        EXPECT_EQ(differ, 0u) << "image " << i + 1;
    }
    EXPECT_FALSE(fs::exists(out / "003.png"));

    // The WAV: the first entry, the silence while the second image came in,
    // the second entry, at their rate.
    const Bytes wav = zl::test::read_file(out / "sound.wav");
    ASSERT_GT(wav.size(), 44u);
    // In the 44-byte WAV header the sample rate is at byte 24 and the length of the data at byte
    // 40, both low byte first. The cast keeps the top byte's shift out of the sign bit.
    const uint32_t rate = wav[24] | wav[25] << 8 | wav[26] << 16 | static_cast<uint32_t>(wav[27]) << 24;
    const std::vector<Bytes> s = sounds();
    ASSERT_EQ(s.size(), 2u);
    const Bytes data(wav.begin() + 44, wav.begin() + 44 + (wav[40] | wav[41] << 8 | wav[42] << 16));
    // The card's rates are 1000000 divided by a whole number, so 11025 cannot be met exactly:
    // 1000000 / 91 gives 10989 and 1000000 / 90 gives 11111, both within 120.
    EXPECT_NEAR(rate, 11025, 120);
    // Also needed by the checks below: with less data the stretch between the two entries would
    // end before it began.
    ASSERT_GE(data.size(), s[0].size() + s[1].size());
    EXPECT_TRUE(std::equal(s[0].begin(), s[0].end(), data.begin()));
    // The second entry is compared backwards from the end, because the length of the silence
    // before it is not fixed.
    EXPECT_TRUE(std::equal(s[1].rbegin(), s[1].rend(), data.rbegin()));
    // 0x80 is the middle of unsigned 8-bit samples and so stands for silence.
    EXPECT_TRUE(std::all_of(data.begin() + static_cast<long>(s[0].size()), data.end() - static_cast<long>(s[1].size()),
                            [](uint8_t v) { return v == 0x80; }));
    // sox reads it as what it is.
    const ProcessResult info = run_process({"soxi", "-c", (out / "sound.wav").string()});
    // soxi may be absent or unable to run; the channel count is then not checked.
    if (info.exit_code == 0) {
        EXPECT_EQ(info.out, "1\n");
    }
}

TEST_F(Mediaplay, CaptionOffShowsAFullScreenPictureWhole) {
    // The sample picture is 320 x 200: the caption would cover its bottom 32 rows.
    const fs::path out = dir_ / "out";
    // Both runs write to the same folder, so 002.png has to be read before the next run replaces
    // it.
    for (const char* caption : {"on", "off"}) {
        const ProcessResult r = mediaplay({"--headless", out.string(), "--caption", caption, grp_.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        uint8_t palette[768];
        const Image im = images(palette)[1];
        ASSERT_EQ(im.height, 200);
        const Rgb shot = read_png(out / "002.png");
        size_t differ = 0;
        // Rows 164 to 199. The picture is as wide as the screen, so one index serves both: the
        // first is 164 * 320 = 52,480.
        for (size_t i = 164 * 320; i < 200 * 320; ++i)
            for (size_t c = 0; c < 3; ++c)
                differ += shot.pixels[i * 3 + c] != zl::platform::dac_to_8bit(palette[im.pixels[i] * 3 + c]);
        // The 36 rows hold 34,560 colour components. Without the caption all must match; with it
        // more than 1000 must differ, which shows that the caption was drawn.
        if (std::string(caption) == "off")
            EXPECT_EQ(differ, 0u);
        else
            EXPECT_GT(differ, 1000u);
    }
}

TEST_F(MediaplayCommandLine, HelpVersionAndUsageErrors) {
    ProcessResult r = mediaplay({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage: mediaplay"), std::string::npos);
    EXPECT_EQ(r.err, "");
    r = mediaplay({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "mediaplay (zorlam media toolkit) " ZL_VERSION "\n");

    const std::string g = grp_.string();
    // Refused values stand just outside the range where there is one, such as 17 for --scale,
    // whose largest value is 16. The last row has one file too many.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--bogus", g},
        {"--scale", "0", g},
        {"--scale", "17", g},
        {"--scale", "2x", g},
        {"--display", "x11", g},
        {"--audio", "alsa", g},
        {"--hold", "-1", g},
        {"--latency", "0", g},
        {"--latency", "1001", g},
        {"--caption", "no", g},
        {"--headless"},
        {"--headless", (dir_ / "o").string(), "--display", "sdl", g},
        {"--display", "none", g},
        {g, snd_.string(), g},
    };
    for (const auto& args : wrong) {
        r = mediaplay(args);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(r.exit_code, 2) << line;
        EXPECT_NE(r.err.find("usage: mediaplay"), std::string::npos) << line;
        EXPECT_EQ(r.out, "") << line;
    }
    // A refused command line must not have made the folder named by --headless.
    EXPECT_FALSE(fs::exists(dir_ / "o"));
}

// The first fault on the line is the one reported, in the player's words,
// whatever comes after it.
TEST_F(MediaplayCommandLine, TheFirstFaultOnTheLineIsTheOneReported) {
    const std::string g = grp_.string();
    // Two rows hold the same faults in both orders: --scale 0 before --bogus is reported as a bad
    // scale, after it as an unknown option. A lone -- ends the options, so the three words behind
    // it count as files, which is too many. After a file name, --help is no longer known.
    const struct {
        std::vector<std::string> args;
        const char* first_line;
    } cases[] = {
        {{"--bogus", g}, "mediaplay: unknown option --bogus"},
        {{"--bogus=3", g}, "mediaplay: unknown option --bogus"},
        {{"--scale", "0", "--bogus", g}, "mediaplay: --scale takes a whole number from 1 to 16"},
        {{"--bogus", "--scale", "0", g}, "mediaplay: unknown option --bogus"},
        {{"--scale", "2", "--scale", "3", g}, "mediaplay: --scale given twice"},
        {{"--scale", "2", "--scale"}, "mediaplay: --scale given twice"},
        {{g, "--hold"}, "mediaplay: --hold needs a value"},
        {{"--caption=", g}, "mediaplay: --caption takes on or off"},
        {{"--fonts=", g}, "mediaplay: --fonts needs a folder"},
        {{"--", "--scale", "--hold", "x"}, "mediaplay: too many files: one group file and at most one sound bank"},
        {{g, "--help"}, "mediaplay: unknown option --help"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = mediaplay(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.exit_code, 2) << line;
        // Takes the text up to the first newline, or all of it if there is none.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line) << line;
        // The newline in front requires the usage text to start a line of its own, below the
        // message.
        EXPECT_NE(r.err.find("\nusage: mediaplay"), std::string::npos) << line;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST_F(Mediaplay, BadFilesAndFoldersFailWithAMessageAndLeaveFilesAlone) {
    const fs::path out = dir_ / "out";
    const Bytes grp = zl::test::read_file(grp_);
    // 900 bytes must be enough for the file to open, since the expected message already names
    // image 1 of 2.
    zl::test::write_file(dir_ / "cut.grp", Bytes(grp.begin(), grp.begin() + 900));
    zl::test::write_file(dir_ / "text.grp", std::string("not a group file\n"));
    zl::test::write_file(dir_ / "afile", std::string("x"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--headless", out.string(), (dir_ / "missing.grp").string()}, "missing.grp"},
        {{"--headless", out.string(), (dir_ / "text.grp").string()}, "not a group file"},
        {{"--headless", out.string(), (dir_ / "cut.grp").string()}, "image 1 of 2"},
        {{"--headless", out.string(), grp_.string(), grp_.string()}, "not a sound bank"},
        {{"--headless", out.string(), "--fonts", dir_.path().string(), grp_.string()}, "english.fnt"},
        {{"--headless", (dir_ / "afile").string(), grp_.string()}, "not a folder"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = mediaplay(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // No failing case may leave a first picture behind, not even the one that fails on the image
    // itself.
    EXPECT_FALSE(fs::exists(out / "001.png"));
    EXPECT_EQ(zl::test::read_file(grp_), grp);

    // No window system to open a window on.
    ProcessOptions no_x;
    // SDL_VIDEODRIVER goes too, since a driver set there, such as dummy, could give SDL a window
    // without any window system.
    no_x.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const ProcessResult windowless = mediaplay({grp_.string()}, no_x);
    EXPECT_EQ(windowless.exit_code, 1);
    EXPECT_NE(windowless.err.find("cannot open a window"), std::string::npos) << windowless.err;

    // A write that fails (a file-size limit) keeps the picture already there.
    fs::create_directory(out);
    zl::test::write_file(out / "001.png", std::string("earlier"));
    ProcessOptions limited;
    // The limit in bytes has to be smaller than the first PNG, so that writing it breaks off in
    // the middle.
    limited.file_size_limit = 1000;
    const ProcessResult r = mediaplay({"--headless", out.string(), grp_.string()}, limited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(zl::test::read_file(out / "001.png"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    // The old picture must also be alone in the folder: a half-written file beside it would fail
    // here.
    for (const auto& e : fs::directory_iterator(out)) EXPECT_EQ(e.path().filename(), "001.png");
}

#if defined(MEDIAPLAY_HAS_SDL) && defined(MEDIAPLAY_XSEND)

// Undoes the scaling by taking the top left pixel of each scale x scale square: at scale 3, screen
// pixel (10, 5) comes from (x0 + 30, y0 + 15). It checks no bounds, so the caller makes sure that
// the region lies inside the picture.
Rgb crop_and_shrink(const Rgb& in, int x0, int y0, int w, int h, int scale) {
    Rgb out;
    out.width = w;
    out.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.pixels.push_back(
                    in.pixels[(static_cast<size_t>(y0 + y * scale) * static_cast<size_t>(in.width) +
                               static_cast<size_t>(x0 + x * scale)) * 3 + static_cast<size_t>(c)]);
    return out;
}

// Whether every pixel of the window region equals the screen pixel it shows.
bool window_shows(const Rgb& root, int x0, int y0, int scale, const Rgb& screen) {
    for (int y = 0; y < screen.height * scale; ++y)
        for (int x = 0; x < screen.width * scale; ++x)
            for (int c = 0; c < 3; ++c) {
                // w is the byte in the grab of the whole X screen, s the byte in the small screen
                // picture. Integer division maps back: at scale 3, window columns 30 to 32 all
                // show column 10.
                const size_t w = (static_cast<size_t>(y0 + y) * static_cast<size_t>(root.width) +
                                  static_cast<size_t>(x0 + x)) * 3 + static_cast<size_t>(c);
                const size_t s = (static_cast<size_t>(y / scale) * static_cast<size_t>(screen.width) +
                                  static_cast<size_t>(x / scale)) * 3 + static_cast<size_t>(c);
                // A window that reaches below the grab counts as not showing the screen, instead
                // of reading past the pixels.
                if (w >= root.pixels.size() || root.pixels[w] != screen.pixels[s]) return false;
            }
    return true;
}

// An Xvfb server on a display number nobody uses, for the test's life.
class Xvfb {
public:
    Xvfb() {
        // The search starts at 70 to 119 depending on the process id, so that tests running side
        // by side tend to begin apart: process 1234 starts at 70 + 34 = 104.
        for (int n = 70 + getpid() % 50; n < 200; ++n) {
            // A lock file or a socket marks the number as taken.
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            pid_ = fork();
            if (pid_ == 0) {
                // Not the test's output: a pipe reading it would wait for the server.
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                const std::string display = ":" + std::to_string(n);
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                // Reached just when Xvfb could not be started. _exit leaves without running the
                // exit handlers or flushing the buffers copied from the test process.
                _exit(127);
            }
            // The socket appears once the server takes connections; the wait is at most about 100
            // x 50 ms = 5 s.
            for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A server that another test started on the same number at the
            // same moment keeps it; ours then ends, and the next number is tried.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // With WNOHANG, 0 means that the child still runs. Otherwise it has ended, and pid_ is
            // cleared so that the destructor signals no process that is gone.
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                continue;
            }
            // If the server runs but made no socket, display_ stays empty, which the fixtures take
            // as a failed start. The destructor still stops the server.
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) display_ = ":" + std::to_string(n);
            return;
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            // SIGTERM lets the server remove its lock and socket, and waiting for it leaves no
            // zombie process.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Starts a program without waiting for it, so that the test can watch its window and send it keys.
// The caller must reap the returned process.
pid_t start(const std::vector<std::string>& argv, const std::string& display, const fs::path& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the variables change in the child alone and the test process
        // keeps its own.
        setenv("DISPLAY", display.c_str(), 1);
        // The dummy driver lets the player open a sound device on machines that have none.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LSAN_OPTIONS", "suppressions=" MEDIAPLAY_LSAN_SUPPRESSIONS, 1);  // sanitizer builds
        if (FILE* f = std::freopen(err.c_str(), "w", stderr)) (void)f;
        std::vector<char*> args;
        // execv takes pointers to non-const characters but does not change them. The strings
        // belong to argv, which lives until the program is replaced.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The player on a window of its own Xvfb server, seen through the X server.
class MediaplayWindow : public Mediaplay {
protected:
    void SetUp() override {
        Mediaplay::SetUp();
        // GTEST_SKIP leaves just the function it stands in, so a skip in the base SetUp comes back
        // here. Going on would use files that were never made.
        if (IsSkipped()) return;
        if (!zl::test::have_command("Xvfb") || !zl::test::have_command("import") ||
            !zl::test::have_command("xwininfo"))
            ZL_PEER_MISSING("Xvfb, ImageMagick's import or xwininfo is missing");
        x_ = std::make_unique<Xvfb>();
        if (x_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
        on_x_.env["DISPLAY"] = x_->display();
        const fs::path out = dir_ / "out";
        // The headless pictures of the same show are what the window has to look like, caption
        // included.
        ASSERT_EQ(mediaplay({"--headless", out.string(), grp_.string()}).exit_code, 0);
        screens_ = {read_png(out / "001.png"), read_png(out / "002.png")};
    }
    void TearDown() override {
        // Catches a player still running, for instance after a failed ASSERT. ended() sets pid_ to
        // -1 once it has reaped one. The kill comes before x_ is destroyed, so the server outlives
        // the player.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Overwrites pid_, so a player started earlier must have been waited for with ended() first.
    void play(const std::vector<std::string>& args) {
        std::vector<std::string> argv{MEDIAPLAY_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = start(argv, x_->display(), dir_ / "err.txt");
    }

    // Waits until the window shows the screen pixel for pixel at the scale;
    // on a timeout reports how many colour components differ.
    bool shows(const Rgb& screen, int scale) {
        Rgb root;
        // 200 tries with 100 ms before each wait at least 20 s, plus the time the tools take. The
        // picture may be late because of a slow start or a transition still running.
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const ProcessResult info = run_process({"xwininfo", "-name", "mediaplay"}, on_x_);
            // xwininfo fails until there is a window of that name.
            if (info.exit_code != 0) continue;
            // Reads the number after a label in xwininfo's output. atoi skips the blanks between
            // them, and a missing label gives -1.
            auto field = [&](const char* name) {
                const size_t at = info.out.find(name);
                return at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + std::strlen(name));
            };
            left_ = field("Absolute upper-left X:");
            top_ = field("Absolute upper-left Y:");
            width_ = field("Width:");
            height_ = field("Height:");
            // The grab takes the whole X screen and not the window, which is why the position of
            // the window was read first.
            const ProcessResult grab = run_process({"import", "-window", "root", "-depth", "8", "ppm:-"}, on_x_);
            if (grab.exit_code != 0 || !parse_ppm(grab.out, root)) continue;
            if (width_ == 320 * scale && height_ == 200 * scale && window_shows(root, left_, top_, scale, screen))
                return true;
        }
        // The differences can be counted only if the region lies inside the last grab. If no grab
        // succeeded, root is empty and the function returns false without a count.
        if (root.width >= left_ + 320 * scale && root.height >= top_ + 200 * scale && left_ >= 0 && top_ >= 0) {
            const Rgb seen = crop_and_shrink(root, left_, top_, 320, 200, scale);
            size_t differ = 0;
            for (size_t i = 0; i < seen.pixels.size(); ++i) differ += seen.pixels[i] != screen.pixels[i];
            ADD_FAILURE() << differ << " of 192,000 colour components differ; window " << width_ << "x" << height_;
        }
        return false;
    }

    // Passes an event to the window called mediaplay through the helper program. True means that
    // the helper succeeded, not that the player has reacted, so the tests follow it with shows()
    // or ended().
    bool send(const std::vector<std::string>& what) {
        std::vector<std::string> argv{MEDIAPLAY_XSEND, "mediaplay"};
        argv.insert(argv.end(), what.begin(), what.end());
        return run_process(argv, on_x_).exit_code == 0;
    }

    // The player's exit status once it ends by itself (-1: it did not, within 20 s).
    int ended() {
        for (int i = 0; i < 400; ++i) {
            int status = 0;
            // waitpid returns 0 while the player runs. Once it returns the process id the player
            // is reaped, and pid_ is cleared so that TearDown leaves it alone.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                const Bytes err = zl::test::read_file(dir_ / "err.txt");
                EXPECT_TRUE(WIFEXITED(status)) << std::string(err.begin(), err.end());
                // An end by a signal becomes 128 plus its number, as in a shell: signal 9 gives
                // 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // pid_ is kept here, so that TearDown kills the player that did not end.
        return -1;
    }

    std::unique_ptr<Xvfb> x_;
    ProcessOptions on_x_;
    std::vector<Rgb> screens_;
    pid_t pid_ = -1;
    // Filled in by shows(), so they mean something only after it has found the window.
    int left_ = -1, top_ = -1, width_ = 0, height_ = 0;
};

TEST_F(MediaplayWindow, ShowsEachScreenThroughTheDacAtTheLargestScaleThatFitsAndTakesKeys) {
    play({grp_.string(), snd_.string()});  // no --scale: 3 on 1024 x 768
    ASSERT_TRUE(shows(screens_[0], 3));
    // 1024 / 320 is 3.2 and 768 / 200 is 3.84, so 3 is the largest whole scale at which both sides
    // fit.
    EXPECT_EQ(width_, 960);
    EXPECT_EQ(height_, 600);
    ASSERT_TRUE(send({"key", "space"}));
    ASSERT_TRUE(shows(screens_[1], 3));
    ASSERT_TRUE(send({"key", "Escape"}));
    EXPECT_EQ(ended(), 0);
}

TEST_F(MediaplayWindow, RightGoesOnAndTheShowEndsAfterTheLastImage) {
    play({"--scale", "2", grp_.string()});
    ASSERT_TRUE(shows(screens_[0], 2));
    ASSERT_TRUE(send({"key", "Right"}));
    ASSERT_TRUE(shows(screens_[1], 2));
    // The show has two images, so this second key goes past the last one and the player ends
    // without Escape.
    ASSERT_TRUE(send({"key", "Right"}));
    EXPECT_EQ(ended(), 0);
}

TEST_F(MediaplayWindow, CTakesTheCaptionAwayAndBringsItBack) {
    const fs::path out = dir_ / "bare";
    ASSERT_EQ(mediaplay({"--headless", out.string(), "--caption", "off", grp_.string()}).exit_code, 0);
    // The second image is used because it is full height: the rows under the caption change
    // visibly when the caption goes.
    const Rgb bare = read_png(out / "002.png");
    play({"--scale", "1", grp_.string()});
    ASSERT_TRUE(shows(screens_[0], 1));
    ASSERT_TRUE(send({"key", "Right"}));
    ASSERT_TRUE(shows(screens_[1], 1));
    ASSERT_TRUE(send({"key", "c"}));
    ASSERT_TRUE(shows(bare, 1));
    ASSERT_TRUE(send({"key", "c"}));
    ASSERT_TRUE(shows(screens_[1], 1));
    ASSERT_TRUE(send({"key", "Escape"}));
    EXPECT_EQ(ended(), 0);
}

TEST_F(MediaplayWindow, ClosingTheWindowOrATermSignalQuitsCleanly) {
    play({"--scale", "1", grp_.string()});
    ASSERT_TRUE(shows(screens_[0], 1));
    ASSERT_TRUE(send({"close"}));
    // The first player has to be gone before the next starts, as both windows would carry the same
    // name and play() reuses pid_.
    EXPECT_EQ(ended(), 0);
    // The hold of 5 s keeps the show running on its own time when the signal arrives.
    play({"--scale", "1", "--hold", "5000", grp_.string(), snd_.string()});
    ASSERT_TRUE(shows(screens_[0], 1));
    kill(pid_, SIGTERM);  // SDL makes it a quit request
    EXPECT_EQ(ended(), 0);
}

// A show of three images and a bank of three entries at three rates, each
// longer than a second, as the sound device gets it while the player fades
// and runs its transitions on a window.
class MediaplaySound : public Mediaplay {
protected:
    struct Entry {
        Bytes samples;
        uint32_t rate;  // what the card plays it at
    };

    void SetUp() override {
        Mediaplay::SetUp();
        if (IsSkipped()) return;
        if (!zl::test::have_command("Xvfb")) ZL_PEER_MISSING("Xvfb is missing");
        x_ = std::make_unique<Xvfb>();
        if (x_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
        const fs::path second = dir_ / "second.pcx";
        ProcessResult r = run_process({"convert", "-size", "140x90", "gradient:green-yellow", "-colors", "48", "-type",
                                       "Palette", second.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        show_ = dir_ / "three.grp";
        // small.pcx is left over from the base SetUp. The three pictures differ in size, so the
        // transitions run between unlike images.
        pack(show_, {dir_ / "small.pcx", second, fs::path(ZL_SAMPLES_DIR) / "pictures/sunset.pcx"});
        bank_ = dir_ / "three.snd";
        // Rate, length in seconds and pitch for sox; 300-3000 is a sweep. With three different
        // rates, an entry played at the rate of another would come out with the wrong length.
        const char* sounds[][3] = {{"22050", "1.2", "440"}, {"8000", "1.1", "300-3000"}, {"10989", "1.0", "660"}};
        for (size_t i = 0; i < 3; ++i) {
            const fs::path voc = dir_ / ("e" + std::to_string(i) + ".voc");
            r = run_process({"sox", "-n", "-r", sounds[i][0], "-b", "8", "-e", "unsigned-integer", "-c", "1",
                             voc.string(), "synth", sounds[i][1], "sine", sounds[i][2], "vol", "0.8"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            r = run_process({zl::test::program("audpack").string(), i == 0 ? "C" : "A", bank_.string(), voc.string()});
            ASSERT_EQ(r.exit_code, 0) << r.out;
        }
        SoundBank* b = snd_open(bank_.c_str(), MODE_READ);
        ASSERT_NE(b, nullptr);
        for (unsigned i = 0; i < b->count; ++i) {
            Bytes e(snd_entry_size(b));
            ASSERT_EQ(snd_read_entry(b, e.data()), 1);
            // Byte 2 holds the rate as 256 minus the divisor of 1000000: 131 gives 1000000 / 125 =
            // 8000 Hz.
            entries_.push_back({Bytes(e.begin() + 3, e.end()), 1000000u / (256u - e[2])});
        }
        snd_close(b);
        on_x_.env["DISPLAY"] = x_->display();
        // Sanitizer builds: the system libraries' known leaks, not listed on stderr.
        on_x_.env["LSAN_OPTIONS"] = "suppressions=" MEDIAPLAY_LSAN_SUPPRESSIONS ":print_suppressions=0";
    }

    std::unique_ptr<Xvfb> x_;
    ProcessOptions on_x_;
    fs::path show_, bank_;
    std::vector<Entry> entries_;
};

// The raw file has no header that tells its rate, so all times and conversions below rest on this
// number of samples a second.
constexpr uint32_t device_rate = 48000;

std::vector<int32_t> read_s16(const fs::path& path) {
    const Bytes raw = zl::test::read_file(path);
    std::vector<int32_t> out(raw.size() / 2);
    // Low byte first; the cast to 16 bits restores the sign: 0x00 and 0xFF make 65,280, which
    // becomes -256. An odd last byte is dropped.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return out;
}

// Pearson's correlation of b with the stretch of a that starts at the given sample. 1 means the
// same shape whatever the volume or offset, and values near 0 mean unrelated signals.
double correlation(const std::vector<int32_t>& a, size_t at, const Bytes& b) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const auto n = static_cast<double>(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
        // Samples past the end of the stream count as silence, so an entry that was cut off scores
        // lower.
        const double x = at + i < a.size() ? a[at + i] : 0.0;
        // Brings the unsigned 8-bit samples to the signed 16-bit scale: 128 becomes 0, 0 becomes
        // -32,768 and 255 becomes 32,512.
        const double y = (b[i] - 128.0) * 256.0;
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    const double cov = sab - sa * sb / n;
    const double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
    // A constant stretch has no variance; it scores 0 instead of dividing by zero.
    return var > 0 ? cov / std::sqrt(var) : 0.0;
}

TEST_F(MediaplaySound, EveryEntryReachesTheDeviceWholeAndInOrderThroughFadesAndTransitions) {
    // SDL's disk driver takes the samples at its own real-time pace. The
    // latency is generous for a busy machine; the entries play while the
    // first fade-in, a dissolve and a wipe run.
    const fs::path device = dir_ / "device.raw";
    ProcessOptions o = on_x_;
    o.env["SDL_AUDIODRIVER"] = "disk";
    o.env["SDL_DISKAUDIOFILE"] = device.string();
    o.unset_env = {"SDL_DISKAUDIODELAY"};
    const ProcessResult r =
        mediaplay({"--scale", "2", "--hold", "1500", "--latency", "250", show_.string(), bank_.string()}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<int32_t> stream = read_s16(device);

    // The sounds: loud stretches apart by at least 50 ms of silence.
    constexpr int32_t quiet = 256;  // one step of the card's 8 bits
    std::vector<std::pair<size_t, size_t>> sounds;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (std::abs(stream[i]) <= quiet) continue;
        // second is one past the last loud sample, and 48000 / 20 = 2400 samples are the 50 ms.
        // Shorter pauses, such as a sine passing through zero, stay within the same sound.
        if (sounds.empty() || i - sounds.back().second > device_rate / 20)
            sounds.push_back({i, i + 1});
        else
            sounds.back().second = i + 1;
    }
    std::string found;
    for (const auto& [b, e] : sounds) found += " " + std::to_string(b) + "+" + std::to_string(e - b);
    // The later loop pairs sound k with entry k, so the counts have to agree first. The message
    // lists where each sound was found.
    ASSERT_EQ(sounds.size(), entries_.size()) << "sounds on the device at sample+length:" << found;
    for (size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        const auto [begin, end] = sounds[k];
        // No dropout: no millisecond of silence inside the sound.
        size_t run = 0, longest = 0;
        for (size_t i = begin; i < end; ++i) {
            // Counts quiet samples in a row and starts again at a loud one. A sine is quiet for a
            // moment at each zero crossing, so the limit is a run of 48 samples and not a single
            // one.
            run = std::abs(stream[i]) <= quiet ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LT(longest, device_rate / 1000) << "entry " << k + 1 << ": silence inside it";
        // The length on the device in samples of the entry's own rate: 48,000 device samples at
        // 10989 Hz are 10,989. One per cent of leeway allows for quiet samples at the edges.
        const double length = static_cast<double>(end - begin) * e.rate / device_rate;
        EXPECT_NEAR(length, static_cast<double>(e.samples.size()), 0.01 * static_cast<double>(e.samples.size()))
            << "entry " << k + 1;
        // Converted back to the card's rate by sox, it is the card's output.
        const fs::path back = dir_ / ("back" + std::to_string(k) + ".raw");
        // The whole recording is converted anew for each entry, since the entries have different
        // rates. Just the part with this entry is then compared.
        const ProcessResult c = run_process({"sox", "-t", "raw", "-r", std::to_string(device_rate), "-e", "signed-integer",
                                             "-b", "16", "-c", "1", "-L", device.string(), "-t", "raw", "-e",
                                             "signed-integer", "-b", "16", "-L", back.string(), "rate", "-v",
                                             std::to_string(e.rate)});
        ASSERT_EQ(c.exit_code, 0) << c.err;
        const std::vector<int32_t> at_rate = read_s16(back);
        // The start in samples of the new rate: a sound beginning at device sample 96,000 is
        // expected at 16,000 for 8000 Hz.
        const auto guess = static_cast<long>(static_cast<double>(begin) * e.rate / device_rate);
        double best = 0;
        // The first loud sample need not be the entry's first one, so 40 offsets to either side
        // are tried and the best match counts. A position before the start of the stream is left
        // out, as it would wrap round in the cast.
        for (long lag = -40; lag <= 40; ++lag)
            if (guess + lag >= 0) best = std::max(best, correlation(at_rate, static_cast<size_t>(guess + lag), e.samples));
        EXPECT_GE(best, 0.99) << "entry " << k + 1 << " at " << e.rate << " Hz";
        std::printf("entry %zu at %u Hz: %zu samples, %.0f on the device, longest silence inside %zu device "
                    "samples, correlation %.5f\n",
                    k + 1, e.rate, e.samples.size(), length, longest, best);
    }
}

TEST_F(MediaplaySound, WithoutASoundDeviceOneLineSaysSoAndTheShowGoesOn) {
    if (fs::exists("/dev/snd")) GTEST_SKIP() << "this machine has a sound card";
    ProcessOptions o = on_x_;
    // ALSA is named outright, so that SDL has to try for a card that is not there and the opening
    // fails.
    o.env["SDL_AUDIODRIVER"] = "alsa";
    const ProcessResult r = mediaplay({"--scale", "1", "--hold", "100", show_.string(), bank_.string()}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
    // The reason in the brackets depends on the system, so the text before it and the text after
    // it are looked for separately.
    EXPECT_NE(r.err.find("mediaplay: no sound device ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): the show is silent\n"), std::string::npos) << r.err;
}

#else

// Keeps the missing window tests visible in the results as a skipped test, in place of having them
// vanish from the build.
TEST_F(Mediaplay, ShowsOnAWindow) { GTEST_SKIP() << "built without SDL2 or X11: mediaplay has no window here"; }

#endif

}  // namespace
