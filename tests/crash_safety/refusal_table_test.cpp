// What the programs refuse at their edges, run as processes: a single-value
// option given twice, key-script times that are not decimal milliseconds,
// indexed PNG pixels beyond their palette or transparent, the same file as
// the input and the bank, a --force over a container of the other kind; and
// what they make: a missing output folder. Then the key script's size bound:
// a device, a folder and a file past the bound are refused at once, in
// little memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "media/snd/snd.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A built program by name: the samples and mediaplay from where the build put them.
std::string built(const std::string& name) {
    if (name == "mediaplay") return MEDIAPLAY_PROGRAM;
    if (name == "sbplay") return SBPLAY_PROGRAM;
    if (name == "gfx_showcase") return SHOWCASE_PROGRAM;
    if (name == "breakout") return BREAKOUT_PROGRAM;
    return program(name).string();
}

// ---- a small indexed PNG, written byte by byte (stored deflate blocks) ----

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Works one bit at a time, lowest bit first. The subtraction turns a set low bit into a
        // mask of all ones and a clear one into zero, so the polynomial is folded in without a
        // branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // Returned without the final inversion that PNG asks for; chunk() applies it.
    return crc;
}

// Highest byte first, the order PNG uses for its lengths, sizes and checksums: 10 is written as 00
// 00 00 0A.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Appends one chunk as length, type, data, checksum. The type must have at least four characters,
// since exactly four are taken.
void chunk(Bytes& png, const char* type, const Bytes& data) {
    // The length counts the data alone, while the checksum below covers the type as well; that is
    // why the two are joined in body first.
    put32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

// A w x h picture of 8-bit indices with `colours` palette entries and the
// tRNS alphas given (none: no tRNS chunk).
Bytes indexed_png(uint32_t w, uint32_t h, const Bytes& indices, unsigned colours, const Bytes& alpha) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // Eight bits per index and colour type 3 (palette), then the standard compression, filtering
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    Bytes plte;
    // The entries only need to differ from one another. Four colours give first components of 0,
    // 40, 80 and 120; up to seven entries fit before the values wrap in a byte.
    for (unsigned i = 0; i < colours; ++i)
        plte.insert(plte.end(), {static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i * 40), 100});
    chunk(png, "PLTE", plte);
    // The alphas may be fewer than the colours: PNG takes palette entries past the end of tRNS as
    // opaque, so {0} makes index 0 alone transparent.
    if (!alpha.empty()) chunk(png, "tRNS", alpha);
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row starts with its filter byte, 0 for none. A 4 x 2 picture so becomes 10 bytes,
        // and indices must hold at least w * h values.
        raw.push_back(0);
        raw.insert(raw.end(), indices.begin() + y * w, indices.begin() + (y + 1) * w);
    }
    // The zlib header, then one final stored block with its length and the complement of that
    // length, low byte first. For 10 bytes these are 0A 00 F5 FF. The length has 16 bits, so rows
    // and filter bytes together must stay within 65535 bytes.
    Bytes z = {0x78, 0x01, 0x01, static_cast<uint8_t>(raw.size()), static_cast<uint8_t>(raw.size() >> 8),
               static_cast<uint8_t>(~raw.size()), static_cast<uint8_t>(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    // The Adler-32 checksum that ends a zlib stream. It runs over the uncompressed bytes, without
    // the block header, and is stored highest byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

void make_voc(const fs::path& path) {
    Bytes samples;
    for (int i = 0; i < 10; ++i) samples.push_back(static_cast<uint8_t>(120 + i));
    write_file(path, voc_file(samples));
}

uint8_t stripes(int16_t x, int16_t y) { return static_cast<uint8_t>((x + y) % 7); }

// The pixels of the first image of a group file, or nothing.
Bytes first_image(const fs::path& path) {
    GroupFile* g = grp_open(path.c_str(), MODE_READ);
    if (!g) return {};
    Bytes b(grp_image_size(g));
    // A failed read empties the buffer instead of returning, so that the file is closed on that
    // path too.
    if (b.empty() || grp_read_image(g, b.data()) != 1) b.clear();
    grp_close(g);
    // The block starts with a head of IMAGE_BLOCK_HEAD bytes; it is cut off so that callers
    // compare pixels alone.
    return b.empty() ? b : Bytes(b.begin() + IMAGE_BLOCK_HEAD, b.end());
}

struct Case {
    const char* what;
    std::vector<std::string> argv;  // "@" stands for the case's folder
    int status;
    const char* says;                      // in its standard output or error
    // May be left out: the runner calls it only when it is set.
    std::function<void(const fs::path&)> check = nullptr;  // of the files afterwards
};

class RefusalTable : public ::testing::Test {
protected:
    // Makes the input files afresh for each test. A failed ASSERT here keeps the test's body from
    // running, so no case works on files that are missing.
    void SetUp() override {
        Palette palette;
        for (size_t i = 0; i < PALETTE_SIZE; ++i) palette[i] = static_cast<uint8_t>(i % 64);
        // The corners are inclusive, so this is an 8 x 4 picture. stripes() fills it with 0 to 6;
        // the pixel at (7, 3) is 10 % 7 = 3.
        ASSERT_EQ(pcx_save((dir / "p.pcx").c_str(), 0, 0, 7, 3, stripes, palette), 1);
        make_voc(dir / "t.voc");
        // 4 x 2 pixels; the indices as each case needs them.
        write_file(dir / "beyond.png", indexed_png(4, 2, {0, 1, 2, 3, 7, 7, 1, 0}, 4, {}));
        // Alpha 0 for index 0, which occurs three times in the picture: the 3 pixels the refusal
        // must count.
        write_file(dir / "clear.png", indexed_png(4, 2, {0, 1, 2, 0, 0, 3, 3, 1}, 4, {0}));
        // Index 0 is opaque and index 1 has alpha 128. Index 1 occurs twice, hence the 2 partly
        // transparent pixels in the message.
        write_file(dir / "partly.png", indexed_png(4, 2, {0, 1, 2, 0, 0, 3, 3, 1}, 4, {255, 128}));
        write_file(dir / "opaque.png", indexed_png(4, 2, {0, 1, 2, 0, 0, 3, 3, 1}, 4, {255, 255, 255, 255}));
        ASSERT_EQ(run_process({program("grptool").string(), "pack", (dir / "x.grp").string(), (dir / "p.pcx").string()})
                      .exit_code,
                  0);
        ASSERT_EQ(run_process({program("sndtool").string(), "pack", (dir / "x.snd").string(), (dir / "t.voc").string()})
                      .exit_code,
                  0);
        ASSERT_EQ(run_process({program("audpack").string(), "C", (dir / "s.snd").string(), (dir / "t.voc").string()})
                      .exit_code,
                  0);
        write_file(dir / "hex.keys", std::string("0x100 down left\n"));
        write_file(dir / "sign.keys", std::string("+100 down left\n"));
        write_file(dir / "exp.keys", std::string("1e3 down left\n"));
        // A time with a fraction is a valid decimal, so this script must be accepted; the three
        // before it differ from it in how the time is spelt.
        write_file(dir / "good.keys", std::string("100 down left\n250.5 up left\n"));
    }
    TempDir dir;
};

TEST_F(RefusalTable, EachProgramRefusesOrMakesAsItShould) {
    const auto unchanged = [this](const char* name) {
        // Read when unchanged() is called, which is while the table is being built and so before
        // the first program runs. The returned check carries its own copy of these bytes and
        // compares the file with them after its case.
        const Bytes before = read_file(dir / name);
        return [before, name](const fs::path& d) { EXPECT_EQ(read_file(d / name), before) << name; };
    };
    // The cases run in this order in one shared folder. Status 2 goes with an option given twice,
    // 1 with an input or output that is refused, 0 with a run that succeeds. Those whose pixels
    // are checked write to names of their own, k.grp and n.grp, so the check cannot read a file
    // left by another case.
    const std::vector<Case> cases = {
        {"grptool: --key twice", {"grptool", "pack", "@/o.grp", "@/p.pcx", "--key", "5", "--key", "6"}, 2,
         "'--key' given twice"},
        {"sndtool: -o twice", {"sndtool", "repair", "@/x.snd", "-o", "@/a.snd", "-o", "@/b.snd"}, 2, "'-o' given twice"},
        {"mediaplay: --scale twice", {"mediaplay", "--headless", "@/m", "--scale", "2", "--scale", "3", "@/x.grp"}, 2,
         "--scale given twice"},
        {"breakout: --seconds twice", {"breakout", "--headless", "@/b", "--seconds", "1", "--seconds", "2"}, 2,
         "--seconds given twice"},
        {"sbplay: -a twice", {"sbplay", "-a", "1", "-a", "2", "@/x.snd", "@/o.wav"}, 2, "-a given twice"},
        {"breakout: a hexadecimal time", {"breakout", "--headless", "@/b", "--keys", "@/hex.keys"}, 1,
         "bad time \"0x100\""},
        {"breakout: a signed time", {"breakout", "--headless", "@/b", "--keys", "@/sign.keys"}, 1, "bad time \"+100\""},
        {"breakout: a time with an exponent", {"breakout", "--headless", "@/b", "--keys", "@/exp.keys"}, 1,
         "bad time \"1e3\""},
#if ZL_TOOLS_PNG
        {"grptool: indices beyond the palette", {"grptool", "pack", "@/o.grp", "@/beyond.png"}, 1,
         "2 pixels use colour indices beyond the 4 colours of its palette"},
        {"grptool: transparent entries without --key", {"grptool", "pack", "@/o.grp", "@/clear.png"}, 1,
         "3 pixels are fully transparent; --key INDEX"},
        {"grptool: transparent entries with --key", {"grptool", "pack", "@/k.grp", "@/clear.png", "--key", "9"}, 0,
         "1 image",
         [](const fs::path& d) { EXPECT_EQ(first_image(d / "k.grp"), (Bytes{9, 1, 2, 9, 9, 3, 3, 1})); }},
        {"grptool: an entry partly transparent", {"grptool", "pack", "@/o.grp", "@/partly.png", "--key", "9"}, 1,
         "2 pixels are partly transparent"},
        {"grptool: opaque entries keep their indices", {"grptool", "pack", "@/n.grp", "@/opaque.png"}, 0, "1 image",
         [](const fs::path& d) { EXPECT_EQ(first_image(d / "n.grp"), (Bytes{0, 1, 2, 0, 0, 3, 3, 1})); }},
#endif
        {"audpack: the bank as its own VOC file", {"audpack", "C", "@/s.snd", "@/s.snd"}, 1,
         "VOC file and SND file are the same file.", unchanged("s.snd")},
        {"breakout: a missing folder is made", {"breakout", "--headless", "@/new/frames", "--keys", "@/good.keys",
                                                "--seconds", "1"},
         0, "score", [](const fs::path& d) { EXPECT_TRUE(fs::is_regular_file(d / "new/frames/frames.txt")); }},
        {"gfx_showcase: a missing folder is made", {"gfx_showcase", "@/x.grp", "@/shown/here"}, 0, "",
         [](const fs::path& d) {
             std::error_code missing;
             // With an error code is_empty returns false for a folder that does not exist, just as
             // for one with files in it. Looking at the code afterwards tells the two apart: a
             // missing folder gives false || true and fails.
             EXPECT_FALSE(fs::is_empty(d / "shown/here", missing) || missing);
         }},
        {"grptool: --force over a sound bank", {"grptool", "pack", "@/x.snd", "@/p.pcx", "--force"}, 1,
         "x.snd is a sound bank, not a group file", unchanged("x.snd")},
        {"grptool: repair --force over a sound bank", {"grptool", "repair", "@/x.grp", "-o", "@/x.snd", "--force"}, 1,
         "x.snd is a sound bank, not a group file", unchanged("x.snd")},
        {"sndtool: --force over a group file", {"sndtool", "pack", "@/x.grp", "@/t.voc", "--force"}, 1,
         "x.grp is a group file, not a sound bank", unchanged("x.grp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv;
        for (const std::string& a : c.argv) {
            std::string arg = a;
            // Only a leading "@" is replaced: "@/o.grp" becomes the folder's path followed by
            // "/o.grp".
            if (arg.rfind('@', 0) == 0) arg = dir.path().string() + arg.substr(1);
            // The first word is a bare program name and is turned into its path; argv is empty
            // only for that one.
            argv.push_back(argv.empty() ? built(arg) : arg);
        }
        const ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
        // Both streams are searched as one text, so a case need not say which of them carries the
        // message.
        EXPECT_TRUE(contains(r.out + r.err, c.says)) << r.out << r.err;
        if (c.check) c.check(dir.path());
    }
}

// A run and what it cost: its status, its messages, its peak memory.
struct Measured {
    // Stays -1 when the fork fails or the program is ended by a signal, so neither can be taken
    // for an exit status.
    int status = -1;
    // Holds standard output as well, since both go to the same log.
    std::string err;
    long peak_kib = 0;
    double seconds = 0;
};

// Starts the program by hand because the peak memory of this one child is wanted, which wait4()
// reports along with its status.
Measured run_measured(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which outlive the call. The list is built before
    // the fork, so the child allocates nothing before execv(), and it ends with the null pointer
    // execv() requires.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY), out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
#if !defined(__SANITIZE_ADDRESS__)
        // A program that reads the script whole after all runs out of
        // memory here, not on the machine.
        const struct rlimit room {rlim_t{2} << 30, rlim_t{2} << 30};
        // The limit is set in the child alone and carries over through execv(). It is left out
        // under AddressSanitizer, which reserves far more address space than this for its shadow
        // memory.
        setrlimit(RLIMIT_AS, &room);
#endif
        execv(args[0], args.data());
        // Reached only if execv() fails. Without it the child would go on as a second copy of the
        // test; 127 then shows up as a wrong status.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) m.status = WEXITSTATUS(status);
    // In KiB on Linux. Usage is kept across execv(), so the child's time as a copy of this process
    // counts too.
    m.peak_kib = usage.ru_maxrss;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Bytes text = read_file(log);
    m.err.assign(text.begin(), text.end());
    return m;
}

TEST_F(RefusalTable, AKeyScriptPastItsBoundIsRefusedAtOnce) {
    const fs::path huge = dir / "huge.keys", folder = dir / "keys.d";
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes next to no disk space. 1 << 30
        // is the 1073741824 bytes the message below must name.
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // 1 GB, sparse
        close(fd);
    }
    fs::create_directories(folder);
    // The device is here because its size says nothing: it reports 0 bytes and yet never stops
    // giving data, so a test of the size alone would let it through.
    const struct {
        fs::path script;
        const char* says;
    } cases[] = {
        {"/dev/zero", "/dev/zero is not a regular file"},
        {huge, "huge.keys is 1073741824 bytes, more than the 1048576 bytes"},
        {folder, "keys.d is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.string());
        const Measured m = run_measured(
            {built("breakout"), "--headless", (dir / "out").string(), "--keys", c.script.string()},
            dir / "log");
        EXPECT_EQ(m.status, 1) << m.err;
        EXPECT_TRUE(contains(m.err, c.says)) << m.err;
        // The script must be checked before the output folder is made. The cases share this path
        // and nothing removes it, so a folder made by one fails the later ones too.
        EXPECT_FALSE(fs::exists(dir / "out")) << "no folder made for a refused run";
#if !defined(__SANITIZE_ADDRESS__)
        // 64 MiB, a sixteenth of the sparse file: reading that file whole would go far past it.
        // Not checked under AddressSanitizer, whose own memory would count.
        EXPECT_LT(m.peak_kib, 64 * 1024) << "peak memory in KiB";
#endif
        std::printf("%s: status %d in %.3f s, peak %ld KiB\n", c.script.filename().c_str(), m.status, m.seconds,
                    m.peak_kib);
    }
}

}  // namespace
