// breakout as players and scripts run it: headless on the virtual clock with
// a key script (the same frames, sound and result on every run), its
// command line, and in a window of an Xvfb server with keys sent through the
// X server to its own keyboard interrupt handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using zl::test::Bytes;
using zl::test::ProcessOptions;
using zl::test::ProcessResult;
using zl::test::run_process;

namespace {

struct Summary {
    int score = -1, bricks = -1, lives = -1, scan_codes = -1, paddle = -1, ticks = -1, serves = -1;
};

Summary summary(const std::string& out) {
    Summary s;
    std::sscanf(out.c_str(), "score %d, bricks left %d, lives %d, scan codes %d, paddle at %d, %d ticks, %d serves",
                &s.score, &s.bricks, &s.lives, &s.scan_codes, &s.paddle, &s.ticks, &s.serves);
    return s;
}

// A headless run on a script; the result line's numbers.
Summary headless(const zl::test::TempDir& dir, const std::string& keys, std::string* out = nullptr) {
    zl::test::write_file(dir / "keys.txt", keys);
    const ProcessResult r =
        run_process({BREAKOUT_PROGRAM, "--headless", dir.path().string(), "--keys", (dir / "keys.txt").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (out) *out = r.out;
    return summary(r.out);
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The paddle starts in the middle of the field.
constexpr int paddle_start = (8 + 311 - 32) / 2;

TEST(Breakout, ScriptedRunIsTheSameEveryTimeAndItsHandlerSeesTheKeys) {
    zl::test::TempDir dir;
    // Title; a game: served, the paddle held right for 0.3 s, kept waiting
    // while the balls fall; then Esc.
    zl::test::write_file(dir / "keys.txt", std::string("1200 press space\n"
                                                       "2500 press space\n"
                                                       "2600 down right\n"
                                                       "2900 up right\n"
                                                       "9000 press space\n"
                                                       "16000 press space\n"
                                                       "21000 press esc\n"));
    std::vector<ProcessResult> runs;
    for (const char* name : {"a", "b"}) {
        fs::create_directory(dir / name);
        runs.push_back(run_process(
            {BREAKOUT_PROGRAM, "--headless", (dir / name).string(), "--keys", (dir / "keys.txt").string()}));
        ASSERT_EQ(runs.back().exit_code, 0) << runs.back().err;
    }
    EXPECT_EQ(runs[0].out, runs[1].out);
    const Summary s = summary(runs[0].out);
    // Every byte of the script's keys went through the game's own handler:
    // space, Esc two each, the arrow with its 0xE0 prefixes four.
    EXPECT_EQ(s.scan_codes, 4 * 2 + 4 + 2) << runs[0].out;
    // Held for 0.3 s at 4 pixels a 70 Hz tick.
    EXPECT_NEAR(s.paddle, paddle_start + 4 * 21, 4 * 2) << runs[0].out;
    EXPECT_EQ(s.lives, 0) << "three balls served, none caught by a paddle that stays away: " << runs[0].out;
    EXPECT_EQ(s.serves, 3) << runs[0].out;
    EXPECT_GT(s.score, 0) << runs[0].out;
    // About 70 ticks a second of machine time.
    EXPECT_NEAR(s.ticks, 21.0 * 70, 70) << runs[0].out;

    const std::set<std::string> files = names_in(dir / "a");
    ASSERT_EQ(files, names_in(dir / "b"));
    ASSERT_TRUE(files.count("sound.wav"));
    ASSERT_TRUE(files.count("frames.txt"));
    ASSERT_GE(files.size(), 30u);
    std::set<Bytes> different_frames;
    for (const std::string& f : files) {
        const Bytes a = zl::test::read_file(dir / "a" / f);
        EXPECT_EQ(a, zl::test::read_file(dir / "b" / f)) << f;
        if (f.ends_with(".png")) different_frames.insert(a);
    }
    EXPECT_GE(different_frames.size(), 10u) << "the screen changes as the game goes on";
    // A hash of each screen: one line a picture, as many different as the pictures.
    const Bytes hashes = zl::test::read_file(dir / "a" / "frames.txt");
    const std::string text(hashes.begin(), hashes.end());
    std::set<std::string> distinct;
    size_t lines = 0;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines)
        distinct.insert(text.substr(at + 11, end - at - 11));
    EXPECT_EQ(lines, files.size() - 2);
    EXPECT_EQ(distinct.size(), different_frames.size());

    // The sound: the card's effects and the speaker's beeps, mixed at 44.1 kHz
    // (16-bit at the FM chip's 49,716 Hz where the build plays music on it).
    const Bytes wav = zl::test::read_file(dir / "a" / "sound.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, wav[34] == 16 ? 49716 : 44100);
    size_t loud = 0;
    if (wav[34] == 16) {
        for (size_t i = 44; i + 1 < wav.size(); i += 2) loud += std::abs(static_cast<int16_t>(wav[i] | wav[i + 1] << 8)) > 28 * 256;
    } else {
        for (size_t i = 44; i < wav.size(); ++i) loud += wav[i] < 100 || wav[i] > 156;
    }
    EXPECT_GT(loud, 44100u / 10) << "a tenth of a second at least is not near silence";
}

TEST(Breakout, TheMouseMovesThePaddleAndAClickServes) {
    zl::test::TempDir dir;
    zl::test::write_file(dir / "keys.txt", std::string("1200 press space\n"
                                                       "2500 pointer 250 100 1\n"
                                                       "2600 pointer 250 100 0\n"
                                                       "4000 press esc\n"));
    const ProcessResult r =
        run_process({BREAKOUT_PROGRAM, "--headless", dir.path().string(), "--keys", (dir / "keys.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Summary s = summary(r.out);
    EXPECT_EQ(s.paddle, 250 - 16) << r.out;  // centred under the pointer
    EXPECT_EQ(s.scan_codes, 4) << r.out;
    // Served by the click: the ball is away, and in 1.4 s it has reached the bricks.
    EXPECT_GT(s.score, 0) << r.out;
}

// Down and up at one time, as a window's event batch brings a quick click:
// the mouse driver's press count (function 5) still serves.
TEST(Breakout, AClickOfNoDurationServes) {
    zl::test::TempDir dir;
    const Summary s = headless(dir, "1200 press space\n"
                                    "2500 pointer 150 100 1\n"
                                    "2500 pointer 150 100 0\n"
                                    "4000 press esc\n");
    EXPECT_EQ(s.serves, 1);
    EXPECT_GT(s.score, 0) << "the ball reached the bricks";
    // A click on the title or before the game is not kept for the serve.
    const Summary early = headless(dir, "300 pointer 150 100 1\n"
                                        "300 pointer 150 100 0\n"
                                        "1200 press space\n"
                                        "4000 press esc\n");
    EXPECT_EQ(early.serves, 0);
}

// A joystick on the game port, read through the BIOS each tick: plugged in
// centred, A starts the game and serves, the stick held right moves the
// paddle as the arrow key does; unplugged, the keys go on working.
TEST(Breakout, FollowsAScriptedGamepad) {
    zl::test::TempDir dir;
    const std::string pad = "500 gamepad 0 0 0\n"
                            "1200 gamepad 0 0 1\n"
                            "1300 gamepad 0 0 0\n"
                            "2500 gamepad 0 0 1\n"
                            "2600 gamepad 100 0 0\n"
                            "2900 gamepad 0 0 0\n"
                            "3500 gamepad -100 0 0\n"
                            "3600 gamepad off\n"
                            "4500 press esc\n";
    std::string first, second;
    const Summary s = headless(dir, pad, &first);
    headless(dir, pad, &second);
    EXPECT_EQ(first, second) << "the same on every run";
    EXPECT_EQ(s.serves, 1) << first;
    EXPECT_EQ(s.scan_codes, 2) << "only Esc came from the keyboard: " << first;
    // Right for 0.3 s, then left for 0.1 s, 4 pixels a 70 Hz tick.
    EXPECT_NEAR(s.paddle, paddle_start + 4 * 21 - 4 * 7, 4 * 2) << first;
    // The keys' run of the same moves puts the paddle within a tick of it.
    const Summary keys = headless(dir, "1200 press space\n2500 press space\n2600 down right\n2900 up right\n"
                                       "3500 down left\n3600 up left\n4500 press esc\n");
    EXPECT_NEAR(s.paddle, keys.paddle, 4 * 2) << first;
}

TEST(Breakout, CommandLineAndScriptFaults) {
    zl::test::TempDir dir;
    zl::test::write_file(dir / "bad.txt", std::string("100 press space\n200 hold space\n"));
    const ProcessResult bad =
        run_process({BREAKOUT_PROGRAM, "--headless", dir.path().string(), "--keys", (dir / "bad.txt").string()});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("bad.txt: line 2: unknown event \"hold\""), std::string::npos) << bad.err;
    EXPECT_TRUE(names_in(dir.path()).size() == 1) << "nothing written";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--keys", "x.txt"}, {"--headless"}, {"--scale", "0"}, {"--frobnicate"}}) {
        std::vector<std::string> argv{BREAKOUT_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(run_process(argv).exit_code, 2) << args[0];
    }
    const ProcessResult help = run_process({BREAKOUT_PROGRAM, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: breakout"), std::string::npos);
}

#if defined(BREAKOUT_HAS_SDL) && defined(XSEND_PROGRAM)
// Keys typed on the X server's keyboard reach the game's IRQ 1 handler; Esc ends it.
TEST(Breakout, WindowTakesKeysThroughTheXServerAndEscQuits) {
    if (!zl::test::have_command("xvfb-run")) ZL_PEER_MISSING("xvfb-run is missing");
    zl::test::TempDir dir;
    // The first space doubles as the wait for the window: sent until one takes it.
    const std::string script = std::string("game='") + BREAKOUT_PROGRAM + "'; xsend='" + XSEND_PROGRAM + "'\n" +
                               "export LSAN_OPTIONS=suppressions='" LSAN_SUPPRESSIONS "'\n" +
                               R"(export XDG_DATA_HOME="$1/data"  # the best score, not the user's
SDL_AUDIODRIVER=dummy timeout 60 "$game" > "$1/out.txt" 2> "$1/err.txt" &
pid=$!
i=0
until "$xsend" breakout key space; do
  i=$((i + 1)); [ $i -gt 300 ] && { kill $pid; exit 3; }
  sleep 0.1
done
sleep 2
for k in space Right Right Right; do "$xsend" breakout key $k; sleep 0.3; done
sleep 0.5
"$xsend" breakout key Escape
wait $pid
status=$?
echo "status $status"
)";
    zl::test::write_file(dir / "run.sh", script);
    const ProcessResult r = run_process(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", (dir / "run.sh").string(), dir.path().string()});
    const Bytes out = zl::test::read_file(dir / "out.txt");
    const Bytes err = zl::test::read_file(dir / "err.txt");
    const std::string game_out(out.begin(), out.end()), game_err(err.begin(), err.end());
    ASSERT_NE(r.out.find("status 0"), std::string::npos) << r.out << r.err << game_err;
    const Summary s = summary(game_out);
    // The second space (2 codes) and three arrows (4 each); of the first
    // space, which may come while the window opens before the game's handler
    // is in, at least its release. Esc may end the window before its own
    // codes are taken.
    EXPECT_GE(s.scan_codes, 1 + 2 + 3 * 4) << game_out;
    EXPECT_GT(s.ticks, 70 * 3) << game_out;
}
#endif

#if defined(BREAKOUT_HAS_SDL)
// Runs a shell script under a fresh Xvfb server (1024 x 768) with openbox as
// the window manager (for the whole-screen requests) and xdotool to play the
// user: $game is breakout, $1 the test's folder, the best score kept there.
ProcessResult under_x(const zl::test::TempDir& dir, const std::string& body) {
    const std::string script = std::string("game='") + BREAKOUT_PROGRAM + "'\n" +
                               "export LSAN_OPTIONS=suppressions='" LSAN_SUPPRESSIONS "'\n" +
                               "dir=\"$1\"\n"
                               "export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=\"$dir/data\"\n" +
                               "openbox > /dev/null 2>&1 & wm=$!\n" +
                               "sleep 0.5\n"
                               "# Starts breakout in $dir and waits for its window: $pid, $id.\n"
                               "start() {\n"
                               "  (cd \"$dir\" && exec timeout 60 \"$game\" \"$@\") > \"$dir/out.txt\" 2>> \"$dir/err.txt\" &\n"
                               "  pid=$!\n"
                               "  id=$(timeout 20 xdotool search --sync --name '^breakout$' | head -1)\n"
                               "  [ -n \"$id\" ] || { echo 'no window'; kill $pid; exit 3; }\n"
                               "  xdotool mousemove --window $id 320 300\n"
                               "}\n" +
                               body + "\nkill $wm\n";
    zl::test::write_file(dir / "run.sh", script);
    return run_process({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", (dir / "run.sh").string(),
                        dir.path().string()});
}

bool have_x_tools() {
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "convert", "import", "xwininfo"})
        if (!zl::test::have_command(tool)) return false;
    return true;
}

// A click with no time between press and release (xdotool sends both in
// one go: they reach SDL in one event batch) serves the ball every time.
TEST(Breakout, WindowServesOnEveryQuickClick) {
    if (!have_x_tools()) ZL_PEER_MISSING("xvfb-run, xdotool, openbox or ImageMagick is missing");
    zl::test::TempDir dir;
    const ProcessResult r = under_x(dir, R"sh(served=0
for i in 1 2 3 4 5 6 7 8 9 10; do
  start
  sleep 1.5; xdotool key space       # the title's fade, then start
  sleep 1.5; xdotool click 1         # the dissolve, then one click
  sleep 0.3; xdotool key Escape
  wait $pid || echo "status $?"
  grep -q ', 1 serves$' "$1/out.txt" && served=$((served + 1))
  cat "$1/out.txt"
done
echo "served $served of 10"
)sh");
    EXPECT_NE(r.out.find("served 10 of 10"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("status"), std::string::npos) << r.out;
}

// The best score is kept in the user's data folder by a game in the window
// (a lower one replaced), and never read or written by a headless run.
TEST(Breakout, TheWindowKeepsTheBestScoreAndHeadlessRunsLeaveItAlone) {
    if (!have_x_tools()) ZL_PEER_MISSING("xvfb-run, xdotool, openbox or ImageMagick is missing");
    zl::test::TempDir dir;
    fs::create_directories(dir / "data" / "zorlam");
    const fs::path best = dir / "data" / "zorlam" / "breakout-best.txt";
    zl::test::write_file(best, std::string("best 5\n"));
    // Headless: the same frames with a best score there as without one.
    const std::string keys = "1200 press space\n2500 press space\n6000 press esc\n";
    zl::test::write_file(dir / "keys.txt", keys);
    std::vector<std::string> hashes;
    for (const char* data : {"data", "none"}) {
        fs::create_directories(dir / data / "out");
        ProcessOptions options;
        options.env["XDG_DATA_HOME"] = (dir / data).string();
        const ProcessResult r = run_process({BREAKOUT_PROGRAM, "--headless", (dir / data / "out").string(), "--keys",
                                             (dir / "keys.txt").string()},
                                            options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_GT(summary(r.out).score, 5) << r.out;
        const Bytes h = zl::test::read_file(dir / data / "out" / "frames.txt");
        hashes.emplace_back(h.begin(), h.end());
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_FALSE(fs::exists(dir / "none" / "zorlam")) << "a headless run writes no best score";
    Bytes kept = zl::test::read_file(best);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "best 5\n");

    // In the window: served, bricks hit, Esc.
    const ProcessResult r = under_x(dir, R"sh(start
sleep 1.5; xdotool key space
sleep 1.5; xdotool click 1
sleep 3; xdotool key Escape
wait $pid; echo "status $?"
)sh");
    ASSERT_NE(r.out.find("status 0"), std::string::npos) << r.out << r.err;
    const Bytes out = zl::test::read_file(dir / "out.txt");
    const Summary s = summary(std::string(out.begin(), out.end()));
    ASSERT_GT(s.score, 5) << std::string(out.begin(), out.end());
    kept = zl::test::read_file(best);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "best " + std::to_string(s.score) + "\n");
}

// F11 and Alt+Enter switch to the whole screen and back, F12 saves the
// screen as a PNG under the next free number; the program sees none of
// these keys. Resized, the window keeps whole square pixels between bars.
TEST(Breakout, WindowFullscreenScreenshotsAndResizing) {
    if (!have_x_tools()) ZL_PEER_MISSING("xvfb-run, xdotool, openbox or ImageMagick is missing");
    zl::test::TempDir dir;
    zl::test::write_file(dir / "breakout-0001.png", std::string("a file of the user's"));
    // Each step waits (10 s at most) for the window manager or the game to
    // get there, then shows where it got.
    const ProcessResult r = under_x(dir, R"sh(size() { xwininfo -id $id | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
until_size() { i=0; while [ "$(size)" != "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done; sleep 0.5; }
until_file() { i=0; while [ ! -s "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done; sleep 0.2; }
start --scale 2
until_size 640x400; sleep 1
echo "window $(size)"
xdotool key F11; until_size 1024x768
echo "full $(size)"
import -window root "$1/full.png"
echo "full corner $(pixel "$1/full.png" 10 10) middle $(pixel "$1/full.png" 512 420)"
xdotool key F12; until_file "$1/breakout-0002.png"
xdotool key alt+Return; until_size 640x400
echo "back $(size)"
xdotool windowsize $id 900 700; until_size 900x700
echo "resized $(size)"
import -window $id "$1/resized.png"
echo "resized corner $(pixel "$1/resized.png" 120 140) inside $(pixel "$1/resized.png" 140 160)"
xdotool key F12; until_file "$1/breakout-0003.png"
xdotool key Escape
wait $pid; echo "status $?"
)sh");
    const std::string& out = r.out;
    const Bytes err_bytes = zl::test::read_file(dir / "err.txt");
    const std::string err(err_bytes.begin(), err_bytes.end());
    ASSERT_NE(out.find("status 0"), std::string::npos) << out << r.err << err;
    EXPECT_NE(out.find("window 640x400"), std::string::npos) << out;
    EXPECT_NE(out.find("full 1024x768"), std::string::npos) << out;
    EXPECT_NE(out.find("back 640x400"), std::string::npos) << out;
    EXPECT_NE(out.find("resized 900x700"), std::string::npos) << out;
    // Whole screen: scale 3 (960 x 600) in the middle, black bars around it.
    EXPECT_NE(out.find("full corner srgb(0,0,0) middle"), std::string::npos) << out;
    EXPECT_EQ(out.find("middle srgb(0,0,0)"), std::string::npos) << out;
    // 900 x 700: scale 2 (640 x 400) from (130, 150).
    EXPECT_NE(out.find("resized corner srgb(0,0,0) inside"), std::string::npos) << out;
    EXPECT_EQ(out.find("inside srgb(0,0,0)"), std::string::npos) << out;
    // The user's file of the first number is left alone.
    const Bytes kept = zl::test::read_file(dir / "breakout-0001.png");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "a file of the user's");
    EXPECT_NE(err.find("breakout: screen saved as breakout-0002.png"), std::string::npos) << err;
    EXPECT_NE(err.find("breakout: screen saved as breakout-0003.png"), std::string::npos) << err;
    for (const char* name : {"breakout-0002.png", "breakout-0003.png"}) {
        const ProcessResult id = run_process({"identify", "-format", "%w %h", (dir / name).string()});
        EXPECT_EQ(id.out, "320 200") << name << id.err;
    }
    // Alt's two codes and Esc's (its break may come after the game ended)
    // reached the game; F11, F12 and Enter (two codes each) did not.
    const Bytes game_out = zl::test::read_file(dir / "out.txt");
    const Summary s = summary(std::string(game_out.begin(), game_out.end()));
    EXPECT_GE(s.scan_codes, 3) << std::string(game_out.begin(), game_out.end());
    EXPECT_LE(s.scan_codes, 4) << std::string(game_out.begin(), game_out.end());
}
#endif

}  // namespace
