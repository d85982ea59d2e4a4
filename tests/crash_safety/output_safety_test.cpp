// What the programs' outputs survive, run as processes on real files: a
// file replaced while an append waits for its lock, outputs named as the
// run's own inputs, a link swapped in for a file being written, a device as
// the output, a sound file whose header promises more than it holds, and
// runs killed midway.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "media/snd/snd.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

// Runs of each writer that the link-swapping and killing tests make; a
// long local run sets ZL_SAFETY_RUNS (the closing figures used 100).
int runs_per_writer(int ci_default) {
    // atoi gives 0 for text that is not a number, so an unset, unreadable, zero or negative
    // setting falls back to the default: "100" gives 100 runs, "abc" gives ci_default.
    const char* v = std::getenv("ZL_SAFETY_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : ci_default;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- inputs -----------------------------------------------------------------

uint8_t picture_salt = 0;
uint16_t picture_width = 1;
// pcx_save is handed a plain function with only x and y, so the salt and width reach it through
// the globals above. Dividing x by 3 gives runs of three equal pixels, and the result wraps at
// 256: with width 40 and salt 1, pixel (4, 2) is (1 + 80) * 7 + 1 = 568, stored as 56.
uint8_t picture_pixel(int16_t x, int16_t y) {
    return static_cast<uint8_t>((x / 3 + y * picture_width) * 7 + picture_salt);
}

// A w x h PCX picture and the ImageBlock it packs as.
Bytes make_pcx(const fs::path& path, uint16_t w, uint16_t h, uint8_t salt) {
    // Both globals have to be set before pcx_save and must stay put until the block below is
    // filled, since both call picture_pixel and have to see the same picture.
    picture_salt = salt;
    picture_width = w;
    Palette palette;
    for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(i & 63);
    // The corners are inclusive, so a 40 x 30 picture is saved as 0, 0 to 39, 29.
    EXPECT_EQ(pcx_save(path.c_str(), 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), picture_pixel,
                       palette),
              1);
    // Width and height come first, low byte first (40 is 0x28, 0x00), then the pixels row by row.
    Bytes block = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                   static_cast<uint8_t>(h >> 8)};
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w; ++x) block.push_back(picture_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    return block;
}

// A VOC file of `n` 8-bit samples and the SoundEntry it packs as.
Bytes make_voc(const fs::path& path, uint16_t n, uint8_t salt) {
    // By the Sound Blaster formula, 165 stands for 1,000,000 / (256 - 165), about 10,989 samples a
    // second.
    const uint8_t tc = 165;
    Bytes samples;
    // The samples stay between 96 and 159, around the 8-bit midpoint of 128. Adding 3 to the salt
    // keeps the step from being 0 when the salt is 0; with salt 1, sample 20 is 128 + (80 % 64) -
    // 32 = 112.
    for (uint16_t i = 0; i < n; ++i) samples.push_back(static_cast<uint8_t>(128 + ((i * (salt + 3)) % 64) - 32));
    write_file(path, voc_file(samples, tc));
    // The entry's head is the sample count, low byte first, and the time constant: 300 samples
    // give 0x2C, 0x01, 165.
    Bytes entry = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), tc};
    entry.insert(entry.end(), samples.begin(), samples.end());
    return entry;
}

// Every item a file holds through the library, or nothing when it does not open.
std::vector<Bytes> grp_items(const fs::path& path) {
    std::vector<Bytes> out;
    GroupFile* f = grp_open(path.c_str(), MODE_READ);
    if (!f) return out;
    for (unsigned i = 0; i < f->count; ++i) {
        Bytes b(grp_image_size(f));
        // An empty buffer means no size came back, and the test for it comes first so that nothing
        // is read into it. Stopping here keeps the items already read, so a damaged file shows up
        // as a shorter list in the caller's comparison.
        if (b.empty() || grp_read_image(f, b.data()) != 1) break;
        out.push_back(b);
    }
    grp_close(f);
    return out;
}

// The counterpart of grp_items for sound banks, with the same signature so that either can fill
// the items pointer of a Format row below.
std::vector<Bytes> snd_items(const fs::path& path) {
    std::vector<Bytes> out;
    SoundBank* b = snd_open(path.c_str(), MODE_READ);
    if (!b) return out;
    for (unsigned i = 0; i < b->count; ++i) {
        Bytes e(snd_entry_size(b));
        if (e.empty() || snd_read_entry(b, e.data()) != 1) break;
        out.push_back(e);
    }
    snd_close(b);
    return out;
}

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {}) {
    return run_process(argv, options);
}

std::string tool(const char* name) { return program(name).string(); }

// Waits until some process waits for the write lock on `path`
// (/proc/locks shows it as "->"); false after `seconds`.
bool someone_waits_for_lock(const fs::path& path, double seconds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // /proc/locks writes a file as major:minor:inode followed by a space. The colon and the space
    // keep inode 12 from matching 112 or 123.
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (contains(line, "->") && contains(line, inode)) return true;
        // The table can only be polled, so the wait is cut into 5 ms steps until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Every file name in `dir`, hidden ones too.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives names in no set order; sorting lets callers compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files.
class OutputSafety : public ::testing::Test {
protected:
    TempDir dir;
};

// ---- 1: a file replaced while an append waits for the lock ------------------

TEST_F(OutputSafety, AnAppendThatWaitedForTheLockGoesIntoTheFileNowAtThePath) {
    // One row for each container format, so that the same race is run on both with their own
    // programs and readers.
    struct Format {
        const char* name;
        std::function<Bytes(const fs::path&, uint8_t)> item;  // makes an input, gives its stored item
        const char* converter;
        const char* tool;
        std::vector<Bytes> (*items)(const fs::path&);
        // The two converters differ in the capital of the last word, so each row carries its own
        // text.
        const char* completed;
    };
    const std::vector<Format> formats = {
        {"group file", [](const fs::path& p, uint8_t salt) { return make_pcx(p, 40, 30, salt); }, "imgpack", "grptool",
         grp_items, "Converting completed."},
        {"sound bank", [](const fs::path& p, uint8_t salt) { return make_voc(p, 300, salt); }, "audpack", "sndtool",
         snd_items, "Converting Completed."},
    };
    for (const Format& f : formats) {
        for (const std::string how : {"pack --force", "repair --force", "mv"}) {
            SCOPED_TRACE(std::string(f.name) + ", replaced by " + how);
            // The folder takes the first word of the way, as in grptool-pack or sndtool-repair.
            // For "mv" find returns npos and substr keeps the whole string.
            const fs::path work = dir / (std::string(f.tool) + "-" + how.substr(0, how.find(' ')));
            fs::create_directories(work);
            const fs::path target = work / "target", input_a = work / "a", input_b = work / "b",
                           input_c = work / "c", input_d = work / "d";
            f.item(input_a, 1);
            // Input a is only ever in the first target, b and c make up the replacement, and d is
            // what the append brings. The final list therefore tells which file the append went
            // into.
            const Bytes b = f.item(input_b, 2), c = f.item(input_c, 3), d = f.item(input_d, 4);
            ASSERT_EQ(run({tool(f.converter), "C", target.string(), input_a.string()}).exit_code, 0);
            // The replacement, made beside it where the way needs a file first.
            const fs::path made = work / "made";
            if (how != "pack --force") {
                ASSERT_EQ(run({tool(f.tool), "pack", made.string(), input_b.string(), input_c.string()}).exit_code, 0);
                if (how == "repair --force") {  // a copy with junk after the last item
                    Bytes junk = read_file(made);
                    // The three extra bytes give repair something to drop, while b and c before
                    // them stay whole.
                    junk.insert(junk.end(), {1, 2, 3});
                    write_file(made, junk);
                }
            }

            // A reader's lock: it holds off the append as a writer's would,
            // and lets the replace (which waits for writers only) through.
            const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            // Zero start and length cover the whole file, and F_OFD_SETLK requires the zero l_pid
            // that the braces give.
            struct flock shared {};
            shared.l_type = F_RDLCK;
            shared.l_whence = SEEK_SET;
            // An open-file-description lock belongs to this open and goes when its last descriptor
            // is closed. O_CLOEXEC above keeps the programs started below from holding a copy,
            // which would leave the lock in place after the close here.
            ASSERT_EQ(fcntl(held, F_OFD_SETLK, &shared), 0);
            StartedProcess append({tool(f.converter), "A", target.string(), input_d.string()});
            // The replacement must not start until the append is blocked on the old file.
            // Otherwise the append could open the new file from the beginning, and the test would
            // pass without trying the race.
            ASSERT_TRUE(someone_waits_for_lock(target, 30)) << "the append never waited for the lock";
            if (how != "mv") {
                const ProcessResult replaced =
                    how == "pack --force"
                        ? run({tool(f.tool), "pack", target.string(), input_b.string(), input_c.string(), "--force"})
                        : run({tool(f.tool), "repair", made.string(), "-o", target.string(), "--force"});
                ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
            } else {
                // The rename puts another inode at the path; the old one lives on through the
                // descriptors that this test and the append hold.
                fs::rename(made, target);
            }
            // This lets the append go on with a lock on a file that is no longer at the path.
            // Items written there would be lost, and the list read from the path below would lack
            // d.
            ASSERT_EQ(close(held), 0);
            const ProcessResult r = append.wait();
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, f.completed)) << r.out;
            // Every item a run reported is in the file at the path.
            EXPECT_EQ(f.items(target), (std::vector<Bytes>{b, c, d}));
        }
    }
}

// ---- 2: no output of a run is one of its inputs -------------------------------

TEST_F(OutputSafety, NoOutputIsOneOfTheRunsInputsWhateverItsName) {
    const fs::path pic = dir / "pic.pcx", voc = dir / "s.voc";
    make_pcx(pic, 32, 20, 9);
    make_voc(voc, 200, 9);
    const fs::path grp = dir / "g.grp", snd = dir / "s.snd";
    ASSERT_EQ(run({tool("imgpack"), "C", grp.string(), pic.string()}).exit_code, 0);
    ASSERT_EQ(run({tool("audpack"), "C", snd.string(), voc.string()}).exit_code, 0);
    const fs::path fonts = dir / "fonts";
    fs::create_directories(fonts);
    // The tests work on copies because one case below aims an output at english.fnt, and a failing
    // run should not damage the fonts of the build folder.
    for (const char* font : {"english.fnt", "hangul.fnt"})
        fs::copy_file(fs::path(ZL_BINARY_DIR) / "fonts" / font, fonts / font);

    // Each case gets a fresh folder: prepare sets up the clash there, and then "{}" in argv is
    // replaced by its path. An empty input means that the file to keep is the copy prepare makes,
    // whose path is not known yet and is taken from argv later.
    struct Case {
        std::string what;
        fs::path input;                                  // what must stay as it is
        std::function<void(const fs::path&)> prepare;   // makes the clash in a fresh folder
        std::vector<std::string> argv;                   // "{}" stands for that folder
    };
    // The inner lambda runs long after copy_as has returned, so it captures the path and the name
    // by value. The two link makers below do the same.
    auto copy_as = [](const fs::path& from, const std::string& name) {
        return [from, name](const fs::path& at) { fs::copy_file(from, at / name); };
    };
    // A hard link shares the inode but no part of the name, so comparing paths cannot show that
    // the two are one file.
    auto hard_link_as = [](const fs::path& from, const std::string& name) {
        return [from, name](const fs::path& at) { fs::create_hard_link(from, at / name); };
    };
    auto symlink_as = [](const fs::path& from, const std::string& name) {
        return [from, name](const fs::path& at) { fs::create_symlink(from, at / name); };
    };
    // For cases where the command line itself already names the input as the output.
    auto nothing = [](const fs::path&) {};
    std::vector<Case> cases;
    // Without --force a run may refuse merely because the output name exists. With it that reason
    // is gone, and the refusal has to come from the output being an input.
    for (const bool force : {false, true}) {
        const std::string f = force ? "--force" : "--";
        auto with = [&](std::vector<std::string> argv) {
            if (force) argv.push_back("--force");
            return argv;
        };
        cases.push_back({"grptool extract of the group file named 001.pcx " + f, {}, copy_as(grp, "001.pcx"),
                         with({tool("grptool"), "extract", "{}/001.pcx", "--format", "pcx", "-o", "{}"})});
        cases.push_back({"grptool extract into a hard link " + f, grp, hard_link_as(grp, "001.pcx"),
                         with({tool("grptool"), "extract", grp.string(), "--format", "pcx", "-o", "{}"})});
        cases.push_back({"grptool extract into a symbolic link " + f, grp, symlink_as(grp, "001.png"),
                         with({tool("grptool"), "extract", grp.string(), "-o", "{}"})});
        cases.push_back({"sndtool extract of the bank named 001.wav " + f, {}, copy_as(snd, "001.wav"),
                         with({tool("sndtool"), "extract", "{}/001.wav", "-o", "{}"})});
        cases.push_back({"sndtool extract into a hard link " + f, snd, hard_link_as(snd, "001.wav"),
                         with({tool("sndtool"), "extract", snd.string(), "-o", "{}"})});
        cases.push_back({"grptool pack over a link to its picture " + f, pic, hard_link_as(pic, "out.grp"),
                         with({tool("grptool"), "pack", "{}/out.grp", pic.string()})});
        cases.push_back({"grptool repair over a link to the file " + f, grp, symlink_as(grp, "out.grp"),
                         with({tool("grptool"), "repair", grp.string(), "-o", "{}/out.grp"})});
        cases.push_back({"sndtool pack over a link to its sound " + f, voc, symlink_as(voc, "out.snd"),
                         with({tool("sndtool"), "pack", "{}/out.snd", voc.string()})});
        cases.push_back({"sndtool repair over a link to the bank " + f, snd, hard_link_as(snd, "out.snd"),
                         with({tool("sndtool"), "repair", snd.string(), "-o", "{}/out.snd"})});
    }
    // From here on the programs take no --force, so these cases are added once.
    cases.push_back({"mediaplay headless with the group file as 001.png", {}, copy_as(grp, "001.png"),
                     {MEDIAPLAY_PROGRAM, "--headless", "{}", "--fonts", fonts.string(), "{}/001.png"}});
    cases.push_back({"mediaplay headless with the bank as sound.wav", snd, hard_link_as(snd, "sound.wav"),
                     {MEDIAPLAY_PROGRAM, "--headless", "{}", "--fonts", fonts.string(), grp.string(), snd.string()}});
    cases.push_back({"mediaplay headless writing over a font", fonts / "english.fnt",
                     symlink_as(fonts / "english.fnt", "001.png"),
                     {MEDIAPLAY_PROGRAM, "--headless", "{}", "--fonts", fonts.string(), grp.string()}});
    // The bank is named twice here, as what to play and as where to write, so no link is needed to
    // make the clash.
    cases.push_back({"sbplay with the bank as the WAV file", snd, nothing, {SBPLAY_PROGRAM, snd.string(), snd.string()}});
    cases.push_back({"sbplay into a link to the bank", snd, symlink_as(snd, "x.wav"),
                     {SBPLAY_PROGRAM, snd.string(), "{}/x.wav"}});
    cases.push_back({"text_sample over its font", fonts / "hangul.fnt", nothing,
                     {TEXT_SAMPLE_PROGRAM, (fonts / "hangul.fnt").string(), fonts.string()}});
    cases.push_back({"gfx_showcase over its group file", grp, hard_link_as(grp, "primitives.png"),
                     {SHOWCASE_PROGRAM, grp.string(), "{}"}});

    ProcessOptions options;
    options.env["ZL_SOUND_CARD"] = "0x220,5,1";
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = dir / ("case" + std::to_string(n++));
        fs::create_directories(at);
        c.prepare(at);
        // The search starts over after each replacement until no "{}" is left, so an argument may
        // hold several. It ends because the folder's own path has no "{}" in it.
        for (std::string& a : c.argv)
            for (size_t p; (p = a.find("{}")) != std::string::npos;) a.replace(p, 2, at.string());
        // This has to follow the replacement above, since it reads a finished path from argv. With
        // an empty input the file is argument 2 in the extract cases, and argument 5 in the
        // mediaplay case, after --headless, the folder, --fonts and the font folder.
        const fs::path kept = c.input.empty() ? fs::path(c.argv[c.argv[1] == "--headless" ? 5 : 2]) : c.input;
        const Bytes before = read_file(kept);
        // Taken after prepare, so the clashing copy or link is in the list and anything the run
        // adds stands out.
        const auto names = names_in(at);
        const ProcessResult r = run(c.argv, options);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err, "");
        EXPECT_EQ(read_file(kept), before) << kept;
        // gfx_showcase is excused from the list of names only; it must still fail, and its group
        // file must still be unchanged.
        if (!contains(c.what, "gfx_showcase")) {
            EXPECT_EQ(names_in(at), names) << "a run that refuses writes nothing";
        }
    }
}

// ---- 3: memory bounded by the entry, whatever a header says --------------------

// Runs argv under an address-space limit (none under the sanitizers, which
// reserve far more); its result and its peak resident memory in KiB.
ProcessResult run_limited(const std::vector<std::string>& argv, long limit_kib, long& peak_kib) {
    // The child's streams go to files, not pipes, so the parent can simply wait for it without
    // having to drain anything meanwhile.
    TempDir streams;
    const fs::path out = streams / "out", err = streams / "err";
    const pid_t pid = fork();
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The limit is set in the child and carried through execv, so the test process itself
        // stays unlimited.
        rlimit limit{static_cast<rlim_t>(limit_kib) * 1024, static_cast<rlim_t>(limit_kib) * 1024};
        setrlimit(RLIMIT_AS, &limit);
#endif
        (void)limit_kib;
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        // execv wants pointers to non-const char but does not change the strings. They belong to
        // argv, which the child keeps until the exec.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child; getrusage for children would give the largest
    // peak among those already waited for, earlier runs included. Linux counts ru_maxrss in KiB.
    wait4(pid, &status, 0, &usage);
    peak_kib = usage.ru_maxrss;
    ProcessResult r;
    // A child ended by a signal has no exit code, so it gets -1 here and its signal number on the
    // next line.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const Bytes o = read_file(out), e = read_file(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

// The FLAC file's STREAMINFO made to claim 8 channels at 1,048,575 Hz and
// 18,000,000 frames; with `keep_frames` 0 the audio after the metadata is
// cut to 300 bytes, so no frame decodes.
Bytes lying_flac(const Bytes& real, bool keep_frames) {
    Bytes b = real;
    // STREAMINFO packs 20 bits of sample rate, 3 of channels less one, 5 of bits per sample less
    // one and 36 of frame count into 64 bits. So 7 means 8 channels, 15 means 16 bits, and
    // 1,048,575 is the largest rate that fits.
    uint64_t v = (uint64_t{1048575} << 44) | (uint64_t{7} << 41) | (uint64_t{15} << 36) | 18000000u;
    // The field is stored high byte first at offset 18: 4 bytes of file marker, 4 of block header,
    // and 10 of block and frame sizes come before it.
    for (int i = 0; i < 8; ++i) b[18 + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    // Walks the metadata blocks to find where the audio starts. Each has a 4-byte header: a byte
    // whose top bit marks the last block, then a 24-bit length, high byte first. A STREAMINFO of
    // 34 bytes takes p from 4 to 42.
    size_t p = 4;
    for (;;) {
        // The flag is read before p moves on, but acted on after it, so that p ends past the last
        // block and not at its start.
        const bool last = b[p] & 0x80;
        p += 4 + (size_t{b[p + 1]} << 16 | size_t{b[p + 2]} << 8 | b[p + 3]);
        if (last) break;
    }
    // Without the min, a file with less than 300 bytes of audio would be padded with zeros instead
    // of cut.
    if (!keep_frames) b.resize(std::min(b.size(), p + 300));
    return b;
}

TEST_F(OutputSafety, AHeaderThatClaimsTooMuchCostsNoMoreMemoryThanAnEntry) {
    if (!have_command("sox")) ZL_PEER_MISSING("needs sox");
    const fs::path real = dir / "real.flac";
    // The real file already has 8 channels of 16 bits, as the altered header claims, so its frames
    // still fit the header. Only the rate and the frame count are untrue: 0.01 seconds at 48,000
    // Hz is 480 frames.
    ASSERT_TRUE(run({"/bin/sh", "-c", "sox -n -r 48000 -c 8 -b 16 '" + real.string() + "' synth 0.01 sine 440 2>/dev/null"})
                    .exit_code == 0);
    struct Case {
        const char* name;
        bool keep_frames;
        int status;
        const char* message;
    };
    for (const Case& c : {Case{"cut.flac", false, 1, "not a sound file that libsndfile reads"},
                          Case{"short.flac", true, 0, "warning: the header announces 18000000 frames"}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        write_file(file, lying_flac(read_file(real), c.keep_frames));
        long peak = 0;
        // Holding all that the header announces would take 18,000,000 x 8 x 2 bytes, about 281,250
        // KiB, which is over the 200,000 KiB limit given here. A run that reserved memory by the
        // header would therefore fail.
        const ProcessResult r =
            run_limited({tool("sndtool"), "pack", (dir / "out.snd").string(), file.string(), "--force"}, 200000, peak);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
#if !defined(__SANITIZE_ADDRESS__)
        // 64 MiB is far below what the header announces. The check is left out under
        // AddressSanitizer, whose own bookkeeping counts towards the peak.
        EXPECT_LT(peak, 64 * 1024) << "KiB at the peak";
#endif
    }
}

TEST_F(OutputSafety, SoundLengthIsWhatTheFileHoldsAndAShortWavIsWarnedOf) {
    if (!have_command("sox")) ZL_PEER_MISSING("needs sox");
    const fs::path ogg = dir / "whole.ogg", wav = dir / "whole.wav";
    // Four seconds at 11,025 Hz are 44,100 frames, the upper bound used below.
    ASSERT_EQ(run({"/bin/sh", "-c", "sox -n -r 11025 -c 1 '" + ogg.string() + "' synth 4 whitenoise 2>/dev/null"}).exit_code, 0);
    ASSERT_EQ(run({"/bin/sh", "-c", "sox -n -r 11025 -c 1 -b 16 '" + wav.string() + "' synth 0.5 sine 440 2>/dev/null"})
                  .exit_code,
              0);
    // The Ogg file cut in the middle: its length is unknown until read.
    Bytes cut = read_file(ogg);
    cut.resize(cut.size() / 2);
    write_file(dir / "cut.ogg", cut);
    // The WAV file's last 1,000 frames cut off, its header left as it was.
    Bytes short_wav = read_file(wav);
    // A frame is one 16-bit sample, so 1,000 frames are 2,000 bytes. Half a second at 11,025 Hz is
    // 5,512 frames, which leaves the 4,512 the warning must name.
    short_wav.resize(short_wav.size() - 2000);
    write_file(dir / "short.wav", short_wav);

    ProcessResult r = run({tool("sndtool"), "pack", (dir / "ogg.snd").string(), (dir / "cut.ogg").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<Bytes> entries = snd_items(dir / "ogg.snd");
    ASSERT_EQ(entries.size(), 1u);
    // The entry starts with its sample count, low byte first.
    const uint16_t got = static_cast<uint16_t>(entries[0][0] | entries[0][1] << 8);
    // How many frames decode from half the file depends on where the cut falls in the Ogg pages,
    // so the count is only held between bounds: well above nothing and below the whole 44,100.
    EXPECT_GT(got, 5000u);
    EXPECT_LT(got, 44100u);

    r = run({tool("sndtool"), "pack", (dir / "wav.snd").string(), (dir / "short.wav").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "short.wav: warning: the WAV header announces 5512 frames, the file holds 4512"))
        << r.err;
    entries = snd_items(dir / "wav.snd");
    ASSERT_EQ(entries.size(), 1u);
    // The 16-bit frames are stored as 8-bit samples, one byte each, so the entry is the frames
    // really held plus its head.
    EXPECT_EQ(entries[0].size(), 4512u + SND_ENTRY_HEAD);
}

// ---- 4: a link swapped in for a file being written -----------------------------

// Watches a folder and puts a symbolic link to `victim` in the place of
// every file made there whose name is not one of `outputs`, as whoever can
// write in the folder could.
class LinkSwapper {
public:
    LinkSwapper(const fs::path& folder, const fs::path& victim, std::vector<std::string> outputs)
        : folder_(folder), victim_(victim), outputs_(std::move(outputs)) {
        // Reads must not block, or the thread would sit in read when the folder is quiet and not
        // see stop_.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_CREATE reports new files and links, IN_MOVED_TO names that arrive by rename. The
        // watch is in place before the constructor returns, so a run started afterwards cannot
        // make a file unseen.
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        // The thread starts in the body, not in the initialiser list, because stop_ and swapped_
        // are declared after thread_ and would not exist yet when watch first used them.
        thread_ = std::thread([this] { watch(); });
    }
    ~LinkSwapper() {
        // The order matters: the thread has to be told to stop before the join, or the join would
        // not end, and the descriptor may be closed only when nobody reads from it.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int swapped() const { return swapped_; }

private:
    void watch() {
        // The kernel fills the buffer with inotify_event records that are read in place, so it
        // needs their alignment.
        alignas(inotify_event) char buffer[8192];
        while (!stop_) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                // Yielding instead of sleeping keeps the reaction short; a file being written may
                // exist under its name for an instant only.
                std::this_thread::yield();
                continue;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Records vary in size: the fixed part is followed by len bytes of padded name. e
                // still points at the current record after at has moved on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                // An event without a name, such as a queue overflow, gives nothing to swap.
                if (e->len == 0) continue;
                const std::string name = e->name;
                if (std::find(outputs_.begin(), outputs_.end(), name) != outputs_.end()) continue;
                const fs::path p = folder_ / name;
                struct stat st {};
                // lstat looks at the name itself, not at what it leads to. The links made below
                // raise IN_CREATE events of their own, and without the S_ISLNK test the thread
                // would keep replacing them.
                if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
                // The writer may rename or remove the file first, so a swap counts only when both
                // calls succeed.
                if (unlink(p.c_str()) == 0 && symlink(victim_.c_str(), p.c_str()) == 0) ++swapped_;
            }
        }
    }
    fs::path folder_, victim_;
    std::vector<std::string> outputs_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swapped_{0};
};

// Every writer, each run with a watcher in its output folder that swaps
// every new name but the outputs for a link to a victim outside it; the
// runs go through `launcher` when it is given (a program that runs the
// rest of the line).
void expect_no_link_is_followed(const fs::path& dir, const std::string& launcher) {
    const fs::path pic = dir / "pic.pcx", voc = dir / "s.voc", grp = dir / "g.grp", snd = dir / "s.snd";
    make_pcx(pic, 64, 48, 5);
    make_voc(voc, 400, 5);
    ASSERT_EQ(run({tool("imgpack"), "C", grp.string(), pic.string()}).exit_code, 0);
    ASSERT_EQ(run({tool("audpack"), "C", snd.string(), voc.string()}).exit_code, 0);
    const fs::path victim = dir / "victim";
    const std::string kept = "a file of someone else's, never to be written\n";
    write_file(victim, kept);
    const fs::path fonts = fs::path(ZL_BINARY_DIR) / "fonts";

    struct Writer {
        std::string name;
        std::vector<std::string> argv;  // "{}" stands for the output folder
        std::vector<std::string> outputs;
    };
    // outputs lists the final names, which the watcher leaves alone. A name missing there would
    // have its finished file replaced by a link and counted as a swap.
    const std::vector<Writer> writers = {
        {"grptool pack", {tool("grptool"), "pack", "{}/out.grp", pic.string(), "--force"}, {"out.grp"}},
        {"grptool repair", {tool("grptool"), "repair", grp.string(), "-o", "{}/out.grp", "--force"}, {"out.grp"}},
        {"grptool extract --format pcx",
         {tool("grptool"), "extract", grp.string(), "--format", "pcx", "-o", "{}", "--force"},
         {"001.pcx"}},
        {"sndtool pack", {tool("sndtool"), "pack", "{}/out.snd", voc.string(), "--force"}, {"out.snd"}},
        {"sndtool repair", {tool("sndtool"), "repair", snd.string(), "-o", "{}/out.snd", "--force"}, {"out.snd"}},
        {"mediaplay --headless",
         {MEDIAPLAY_PROGRAM, "--headless", "{}", "--fonts", fonts.string(), grp.string(), snd.string()},
         {"001.png", "sound.wav"}},
        {"text_sample", {TEXT_SAMPLE_PROGRAM, "{}/text.png", fonts.string()}, {"text.png"}},
        {"sbplay", {SBPLAY_PROGRAM, snd.string(), "{}/out.wav"}, {"out.wav"}},
    };
    ProcessOptions options;
    options.env["ZL_SOUND_CARD"] = "0x220,5,1";
    const int runs = runs_per_writer(5);
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // The writer's position in the vector numbers its folder, out-0, out-1 and so on, so no
        // run meets another writer's files.
        const fs::path out = dir / ("out-" + std::to_string(&w - writers.data()));
        fs::create_directories(out);
        std::vector<std::string> argv = w.argv;
        for (std::string& a : argv)
            for (size_t p; (p = a.find("{}")) != std::string::npos;) a.replace(p, 2, out.string());
        // The launcher becomes the program, and the writer with its arguments moves up by one
        // place.
        if (!launcher.empty()) argv.insert(argv.begin(), launcher);
        int written = 0, swaps = 0;
        {
            // The inner scope ends the watcher's thread before the next writer starts. The count
            // has to be fetched before that, as it goes with the object.
            LinkSwapper swapper(out, victim, w.outputs);
            for (int i = 0; i < runs; ++i) {
                // The exit status is left unchecked, because a run whose file was swapped away may
                // rightly fail. What counts is the victim.
                run(argv, options);
                if (read_file(victim) != Bytes(kept.begin(), kept.end())) {
                    ++written;
                    // The victim is put back, so that one write through a link counts for one run
                    // and not for those after it.
                    write_file(victim, kept);
                }
            }
            swaps = swapper.swapped();
        }
        // The swap count shows how often the race was really met; with unnamed files there may be
        // no name to swap, and 0 written then goes with 0 swaps.
        std::printf("%s: the victim written in %d of %d runs (%d files swapped for links)\n", w.name.c_str(), written,
                    runs, swaps);
        EXPECT_EQ(written, 0) << "the victim was written through a link in " << written << " of " << runs << " runs";
    }
}

TEST_F(OutputSafety, ALinkSwappedInForTheFileBeingWrittenIsNeverFollowed) { expect_no_link_is_followed(dir.path(), ""); }

// Where the file system has no unnamed files, the writers make a hidden
// name with O_EXCL|O_NOFOLLOW instead: the same outputs, nothing left
// behind, and a link swapped in for that name is never followed either.
TEST_F(OutputSafety, WithoutUnnamedFilesTheHiddenNameIsSafeToo) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "no_tmpfile's filter is for x86-64";
#endif
    const fs::path pic = dir / "pic.pcx";
    make_pcx(pic, 64, 48, 9);
    // Packed with unnamed files left available, as the reference that the other way's output must
    // match byte for byte.
    ASSERT_EQ(run({tool("grptool"), "pack", (dir / "plain.grp").string(), pic.string()}).exit_code, 0);
    fs::create_directories(dir / "out");
    std::vector<std::string> seen;
    {
        const int fd = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The watch has to be there before the run. The kernel queues the events meanwhile, so
        // they can be read once the run has ended, without a thread.
        inotify_add_watch(fd, (dir / "out").c_str(), IN_CREATE);
        const ProcessResult r = run({NO_TMPFILE_PROGRAM, tool("grptool"), "pack", (dir / "out" / "g.grp").string(),
                                     pic.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        alignas(inotify_event) char buffer[4096];
        // With the run over, no more events will come. A blocking read would hang after the last
        // one, while this one fails and ends the loop.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                // Names are gathered even when the file is already gone, which is how a hidden
                // name that lived only during the run can still be found.
                if (e->len) seen.emplace_back(e->name);
            }
        close(fd);
    }
    // The hidden name was made (the other way was taken), and is gone.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& n) { return n.rfind(".g.grp.part-", 0) == 0; }))
        << "no hidden name was made: the run still had unnamed files";
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"g.grp"});
    EXPECT_EQ(read_file(dir / "out" / "g.grp"), read_file(dir / "plain.grp"));

    fs::create_directories(dir / "swap");
    // A folder of its own keeps the inputs, victim and out-N folders of this second round apart
    // from the files checked above.
    expect_no_link_is_followed(dir / "swap", NO_TMPFILE_PROGRAM);
}

// ---- 5: a device as the output ----------------------------------------------------

TEST_F(OutputSafety, ADeviceAsTheOutputIsWrittenIntoNeverReplaced) {
    const fs::path pic = dir / "pic.pcx", voc = dir / "s.voc", grp = dir / "g.grp", snd = dir / "s.snd";
    make_pcx(pic, 16, 16, 2);
    make_voc(voc, 100, 2);
    ASSERT_EQ(run({tool("imgpack"), "C", grp.string(), pic.string()}).exit_code, 0);
    ASSERT_EQ(run({tool("audpack"), "C", snd.string(), voc.string()}).exit_code, 0);
    // Private twins of /dev/full (1, 7) and /dev/null (1, 3).
    const fs::path full = dir / "full", null = dir / "null";
    // Making device nodes takes a privilege that ordinary users lack, hence the skip. Private
    // nodes are used so that a run which did replace its output would not destroy the system's own
    // /dev/full or /dev/null.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 || mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    const fs::path fonts = fs::path(ZL_BINARY_DIR) / "fonts";
    struct Case {
        std::vector<std::string> argv;
        fs::path device;
        int status;
    };
    // Writes to the full device fail for lack of space, so those runs must report it and end with
    // 1. The null device takes everything, so those must succeed, which shows that a device is
    // written to and not just refused.
    const std::vector<Case> cases = {
        {{tool("grptool"), "pack", full.string(), pic.string(), "--force"}, full, 1},
        {{tool("grptool"), "repair", grp.string(), "-o", full.string(), "--force"}, full, 1},
        {{tool("sndtool"), "pack", full.string(), voc.string(), "--force"}, full, 1},
        {{tool("sndtool"), "repair", snd.string(), "-o", full.string(), "--force"}, full, 1},
        {{tool("grptool"), "pack", null.string(), pic.string(), "--force"}, null, 0},
        {{TEXT_SAMPLE_PROGRAM, full.string(), fonts.string()}, full, 1},
        {{TEXT_SAMPLE_PROGRAM, null.string(), fonts.string()}, null, 0},
        {{SBPLAY_PROGRAM, snd.string(), full.string()}, full, 1},
        {{SBPLAY_PROGRAM, snd.string(), null.string()}, null, 0},
    };
    ProcessOptions options;
    options.env["ZL_SOUND_CARD"] = "0x220,5,1";
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.argv) line += fs::path(a).filename().string() + " ";
        SCOPED_TRACE(line);
        const ProcessResult r = run(c.argv, options);
        EXPECT_EQ(r.exit_code, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(contains(r.err, "No space left on device") || contains(r.err, "cannot write")) << r.err;
        }
        struct stat st {};
        // lstat sees what now stands at the name, so a regular file or a link put in the device's
        // place is noticed.
        ASSERT_EQ(lstat(c.device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
    // The complete list also shows that no temporary name was left beside the devices.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"full", "g.grp", "null", "pic.pcx", "s.snd", "s.voc"}));
}

// ---- 6: the file on the disk before its name, the name before the end ------

TEST_F(OutputSafety, EveryProgramSyncsTheFileBeforeNamingItAndTheFolderAfter) {
    if (!have_command("strace")) GTEST_SKIP() << "needs strace";
    const fs::path pic = dir / "pic.pcx", voc = dir / "s.voc", grp = dir / "g.grp", snd = dir / "s.snd";
    make_pcx(pic, 16, 16, 3);
    make_voc(voc, 100, 3);
    ASSERT_EQ(run({tool("imgpack"), "C", grp.string(), pic.string()}).exit_code, 0);
    ASSERT_EQ(run({tool("audpack"), "C", snd.string(), voc.string()}).exit_code, 0);
    const fs::path fonts = fs::path(ZL_BINARY_DIR) / "fonts", out = dir / "out";
    fs::create_directories(out);
    struct Writer {
        std::vector<std::string> argv;
        std::string output;  // the name it gives the file
    };
    const std::vector<Writer> writers = {
        {{MEDIAPLAY_PROGRAM, "--headless", out.string(), "--fonts", fonts.string(), grp.string()}, "001.png"},
        {{TEXT_SAMPLE_PROGRAM, (out / "text.png").string(), fonts.string()}, "text.png"},
        {{SBPLAY_PROGRAM, snd.string(), (out / "out.wav").string()}, "out.wav"},
        {{SHOWCASE_PROGRAM, grp.string(), out.string()}, "primitives.png"},
        {{tool("grptool"), "pack", (out / "p.grp").string(), pic.string()}, "p.grp"},
        {{tool("sndtool"), "extract", snd.string(), "-o", out.string()}, "001.wav"},
    };
    ProcessOptions options;
    options.env["ZL_SOUND_CARD"] = "0x220,5,1";
    // The leak checker of a sanitizer build cannot run under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and the new one is joined with a colon: "a=1" becomes
    // "a=1:detect_leaks=0", while an empty or unset value gets no leading colon.
    options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.output);
        const fs::path log = dir / "trace.log";
        // -f follows threads and child processes too, and the filter leaves just the sync and
        // naming calls, so their order can be read straight from the lines of the log.
        std::vector<std::string> argv = {"strace", "-f", "-o", log.string(), "-e",
                                         "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2"};
        argv.insert(argv.end(), w.argv.begin(), w.argv.end());
        const ProcessResult r = run(argv, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The call that gives the output its name, and the syncs around it.
        size_t named = lines.size();
        // lines.size() stands for "not found yet" and ends the search at the first match. The
        // slash before the name and the quote after it tie the match to the end of a path, so a
        // hidden name that merely contains the output's name does not count.
        for (size_t i = 0; i < lines.size() && named == lines.size(); ++i)
            if ((contains(lines[i], "link") || contains(lines[i], "rename")) && contains(lines[i], "/" + w.output + "\"") &&
                contains(lines[i], "= 0"))
                named = i;
        ASSERT_LT(named, lines.size()) << "no call gave the file its name";
        // A sync that failed is no sync, so the line must also show the result 0.
        auto is_sync = [](const std::string& line) {
            return (contains(line, "fsync(") || contains(line, "fdatasync(")) && contains(line, "= 0");
        };
        // The order is what is tested: at least one successful sync must come before the naming
        // call, for the file's contents, and at least one after it, for the folder entry.
        bool before = false, after = false;
        for (size_t i = 0; i < named; ++i) before = before || is_sync(lines[i]);
        for (size_t i = named + 1; i < lines.size(); ++i) after = after || is_sync(lines[i]);
        EXPECT_TRUE(before) << "the file was named before it reached the disk";
        EXPECT_TRUE(after) << "the folder was not synchronised after the name";
    }
}

// ---- 7: killed runs leave nothing; extract's help says what it does -------------

// A run killed between naming its new file and renaming it over the target
// can leave the hidden name (an instant, where the system has unnamed files);
// the next write of that target removes what no writer holds any more.
TEST_F(OutputSafety, KilledPackRunsLeaveNoHiddenFiles) {
    // Forty pictures of 320 x 200 are 2,560,000 pixels to pack, which makes a run long enough to
    // be killed partway.
    std::vector<std::string> argv = {tool("grptool"), "pack", (dir / "out" / "big.grp").string()};
    for (int i = 0; i < 40; ++i) {
        const fs::path p = dir / ("p" + std::to_string(i) + ".pcx");
        make_pcx(p, 320, 200, static_cast<uint8_t>(i));
        argv.push_back(p.string());
    }
    // The first run leaves big.grp in place, so the later ones need --force to get as far as
    // writing.
    argv.push_back("--force");
    fs::create_directories(dir / "out");
    // How long a whole run takes, to kill the others somewhere inside it.
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult first = run(argv);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const auto whole = std::chrono::steady_clock::now() - start;
    // The fixed seed repeats the same fractions of the run time on each execution; where a kill
    // lands still depends on the machine.
    std::mt19937 pick(17);
    const int runs = runs_per_writer(10);
    int left = 0;
    // Lists what lies beside the target, hidden names included, read afresh at each call.
    auto others = [&] {
        std::vector<std::string> found;
        for (const std::string& name : names_in(dir / "out"))
            if (name != "big.grp") found.push_back(name);
        return found;
    };
    for (int i = 0; i < runs; ++i) {
        {
            StartedProcess p(argv);  // killed (SIGKILL) as it goes out of scope
            // Waits between 20 and 100 percent of the measured time: if a whole run took 500 ms,
            // the kill falls between 100 and 500 ms after the start.
            std::this_thread::sleep_for(whole * (std::uniform_real_distribution<double>(0.2, 1.0)(pick)));
        }
        // Adds 1 when something was left beside the target. This is printed and not asserted,
        // since a kill in the instant between naming and renaming can leave a name behind.
        left += !others().empty();
    }
    std::printf("grptool pack killed %d times: %d left a hidden file at once\n", runs, left);
    // What a writer at work holds is kept, and so is a name not of that form.
    const fs::path held = dir / "out" / ".big.grp.part-Held01", odd = dir / "out" / ".big.grp.part-x";
    write_file(held, Bytes(16, 1));
    write_file(odd, Bytes(16, 2));
    // This one has the form of a hidden name and no lock on it, like the remains of a killed
    // writer, so the next run has to remove it.
    write_file(dir / "out" / ".big.grp.part-Gone01", Bytes(16, 3));
    // The lock is held across the whole next run, standing in for a writer still at work on that
    // file.
    const int lock = lock_for_writing(held);
    ASSERT_GE(lock, 0);
    const ProcessResult again = run(argv);
    EXPECT_TRUE(release_lock(lock));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // Gone01 and whatever the killed runs left must have disappeared. The expected names are in
    // sorted order, as names_in returns them.
    EXPECT_EQ(others(), (std::vector<std::string>{".big.grp.part-Held01", ".big.grp.part-x"}));
    const ProcessResult help = run({tool("grptool"), "help", "extract"});
    // The help must not promise all or nothing: when extract stops at an image, the files written
    // before it remain, and the text has to say so.
    EXPECT_FALSE(contains(help.out, "nothing is written unless every image can be")) << help.out;
    EXPECT_TRUE(contains(help.out, "keeps the files written before it")) << help.out;
}

}  // namespace
