// What a crash during an append can leave, for group files and sound banks:
// the fourth append cut short at every byte (with the header's count still
// old, or already new), and the header rewrite torn at every byte. In every
// state the earlier items read back as they were, and the next append either
// goes directly after the last counted item or is refused with the file
// unchanged, through the library and through the converters. And what a
// crash during a create over such a file can leave, in the order the create
// writes and syncs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "media/snd/snd.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

// One container format: its header, and its items through the library.
struct Format {
    size_t header_size;
    // Every counted item, or nothing when the file does not open for reading
    // or one of the first `needed` items does not read back whole.
    std::vector<Bytes> (*read)(const fs::path& path, size_t needed);
    // Appends the item; false when the open or the write is refused.
    bool (*append)(const fs::path& path, const Bytes& item, uint8_t palette_value);
};

// ---- group files: an item is an ImageBlock ---------------------------------

std::vector<Bytes> grp_items(const fs::path& path, size_t needed) {
    std::vector<Bytes> out;
    GroupFile* f = grp_open(path.string().c_str(), MODE_READ);
    if (!f) return out;
    for (unsigned i = 0; i < f->count && i < needed; ++i) {
        Bytes b(grp_image_size(f));
        if (b.empty() || grp_read_image(f, b.data()) != 1) {
            out.clear();
            break;
        }
        out.push_back(b);
    }
    grp_close(f);
    return out;
}

bool grp_append(const fs::path& path, const Bytes& block, uint8_t palette_value) {
    GroupFile* f = grp_open(path.string().c_str(), MODE_APPEND);
    if (!f) return false;
    std::memset(f->palette, palette_value, PALETTE_SIZE);
    const bool wrote = grp_write_image(f, block.data()) == 1;
    if (wrote) ++f->count;
    return grp_close(f) == 1 && wrote;
}

Bytes image(uint16_t w, uint16_t h, uint8_t salt) {
    Bytes b = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8)};
    // Runs, single pixels and values that need a pair each.
    for (uint32_t i = 0; i < uint32_t{w} * h; ++i)
        b.push_back(static_cast<uint8_t>((i / 5) % 3 == 0 ? 200 + salt : i * salt));
    return b;
}

// ---- sound banks: an item is a SoundEntry ----------------------------------

std::vector<Bytes> snd_items(const fs::path& path, size_t needed) {
    std::vector<Bytes> out;
    SoundBank* b = snd_open(path.string().c_str(), MODE_READ);
    if (!b) return out;
    for (unsigned i = 0; i < b->count && i < needed; ++i) {
        Bytes e(snd_entry_size(b));
        if (e.empty() || snd_read_entry(b, e.data()) != 1) {
            out.clear();
            break;
        }
        out.push_back(e);
    }
    snd_close(b);
    return out;
}

bool snd_append(const fs::path& path, const Bytes& entry, uint8_t) {
    SoundBank* b = snd_open(path.string().c_str(), MODE_APPEND);
    if (!b) return false;
    const bool wrote = snd_write_entry(b, sound_entry_samples(entry.data()), sound_entry_length(entry.data()),
                                       sound_entry_time_constant(entry.data())) == 1;
    return snd_close(b) == 1 && wrote;
}

Bytes entry(uint16_t n, uint8_t time_constant, uint8_t salt) {
    Bytes e = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), time_constant};
    for (uint32_t i = 0; i < n; ++i) e.push_back(static_cast<uint8_t>(128 + (i * salt) % 97));
    return e;
}

const Format grp_format{GRP_HEADER_SIZE, grp_items, grp_append};
const Format snd_format{SND_HEADER_SIZE, snd_items, snd_append};

// ---- the states a crash can leave --------------------------------------------

struct History {
    Bytes three;             // the file holding three items, as closed
    Bytes four;              // the same after the fourth append, as closed
    std::vector<Bytes> items;  // the four items
};

class AppendCrash : public ::testing::Test {
protected:
    void SetUp() override { zl::platform::reset_machine(); }

    History history(const Format& format, const std::vector<Bytes>& items, bool (*create)(const fs::path&)) {
        History h;
        h.items = items;
        const fs::path path = dir / "history";
        EXPECT_TRUE(create(path));
        for (size_t i = 1; i < 3; ++i) EXPECT_TRUE(format.append(path, items[i], static_cast<uint8_t>(i)));
        h.three = read_file(path);
        EXPECT_TRUE(format.append(path, items[3], 3));
        h.four = read_file(path);
        EXPECT_EQ(format.read(path, 4), items);
        return h;
    }

    // A file in this state: the earlier items read back, and the next append
    // goes directly after the last counted item or changes nothing.
    void check_state(const Format& format, const History& h, const Bytes& state, const std::string& what) {
        SCOPED_TRACE(what);
        const fs::path path = dir / "state";
        write_file(path, state);
        const uint8_t count = state[SIGNATURE_SIZE];
        const std::vector<Bytes> earlier(h.items.begin(), h.items.begin() + 3);
        std::vector<Bytes> back = format.read(path, 3);
        ASSERT_GE(back.size(), 3u);
        back.resize(3);
        EXPECT_EQ(back, earlier);

        const Bytes next = format.header_size == GRP_HEADER_SIZE ? image(6, 3, 9) : entry(40, 0xA5, 3);
        const bool appended = format.append(path, next, 0x2A);
        if (!appended) {
            EXPECT_EQ(read_file(path), state) << "a refused append changed the file";
            // Refused only when the counted items do not all lie in the file.
            EXPECT_EQ(count, 4) << "an append after three whole items was refused";
            EXPECT_LT(state.size(), h.four.size());
            return;
        }
        std::vector<Bytes> expected(h.items.begin(), h.items.begin() + count);
        expected.push_back(next);
        EXPECT_EQ(format.read(path, expected.size()), expected);
        // Everything before the new item is as it was in the state.
        const Bytes after = read_file(path);
        const size_t kept = (count == 3 ? h.three.size() : h.four.size()) - format.header_size;
        ASSERT_GE(after.size(), format.header_size + kept);
        EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(format.header_size),
                               after.begin() + static_cast<long>(format.header_size + kept),
                               state.begin() + static_cast<long>(format.header_size)));
    }

    void check_every_state(const Format& format, const History& h) {
        const size_t H = format.header_size;
        ASSERT_GT(h.four.size(), h.three.size());
        ASSERT_TRUE(std::equal(h.three.begin() + static_cast<long>(H), h.three.end(),
                               h.four.begin() + static_cast<long>(H)))
            << "the fourth append moved earlier items";
        // The fourth item cut at every byte, under the old header and the new one.
        for (size_t cut = h.three.size(); cut <= h.four.size(); ++cut) {
            Bytes old_header(h.four.begin(), h.four.begin() + static_cast<long>(cut));
            std::copy(h.three.begin(), h.three.begin() + static_cast<long>(H), old_header.begin());
            check_state(format, h, old_header, "cut at " + std::to_string(cut) + ", old header");
            const Bytes new_header(h.four.begin(), h.four.begin() + static_cast<long>(cut));
            check_state(format, h, new_header, "cut at " + std::to_string(cut) + ", new header");
        }
        // The header rewrite torn at every byte: the new header up to it, the old one after.
        for (size_t torn = 0; torn <= H; ++torn) {
            Bytes state = h.four;
            std::copy(h.three.begin() + static_cast<long>(torn), h.three.begin() + static_cast<long>(H),
                      state.begin() + static_cast<long>(torn));
            check_state(format, h, state, "header torn at " + std::to_string(torn));
        }
    }

    TempDir dir;
};

bool grp_create(const fs::path& path, const Bytes& first) {
    GroupFile* f = grp_open(path.string().c_str(), MODE_CREATE);
    if (!f) return false;
    std::memset(f->palette, 7, PALETTE_SIZE);
    const bool wrote = grp_write_image(f, first.data()) == 1;
    if (wrote) ++f->count;
    return grp_close(f) == 1 && wrote;
}

const std::vector<Bytes> grp_history_items = {image(10, 4, 1), image(33, 7, 3), image(1, 1, 5), image(20, 9, 7)};
const std::vector<Bytes> snd_history_items = {entry(5, 0x9C, 1), entry(300, 0xA5, 3), entry(1, 0x83, 5),
                                              entry(150, 0xD2, 7)};

bool snd_create(const fs::path& path) {
    SoundBank* b = snd_open(path.string().c_str(), MODE_CREATE);
    if (!b) return false;
    const Bytes& e = snd_history_items[0];
    const bool wrote = snd_write_entry(b, sound_entry_samples(e.data()), sound_entry_length(e.data()),
                                       sound_entry_time_constant(e.data())) == 1;
    return snd_close(b) == 1 && wrote;
}

TEST_F(AppendCrash, GroupFileKeepsEveryEarlierImage) {
    const History h = history(grp_format, grp_history_items,
                              [](const fs::path& p) { return grp_create(p, grp_history_items[0]); });
    check_every_state(grp_format, h);
}

TEST_F(AppendCrash, SoundBankKeepsEveryEarlierEntry) {
    const History h = history(snd_format, snd_history_items, snd_create);
    check_every_state(snd_format, h);
}

// ---- the converters on such states -------------------------------------------

ProcessResult run(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program(name).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions o;
    o.env["ZL_CLOCK"] = "virtual";
    return run_process(argv, o);
}

// The cut offsets the converters are run on: the ends, one byte in and out, the middle.
std::vector<size_t> some_cuts(const History& h) {
    const size_t a = h.three.size(), b = h.four.size();
    return {a, a + 1, a + 2, (a + b) / 2, b - 1};
}

// `program A STATE input` on the fourth append cut at some offsets. Under the
// new header (a counted item cut short) the run is refused with `refusal` and
// the file stays as it was; under the old one `next` goes after the third item.
void check_converter(const Format& format, const History& h, const std::string& name, const fs::path& input,
                     const std::string& refusal, const Bytes& next) {
    const fs::path file = input.parent_path() / ("state-" + name);
    for (const size_t cut : some_cuts(h)) {
        for (const bool new_header : {false, true}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + (new_header ? ", new header" : ", old header"));
            Bytes state(h.four.begin(), h.four.begin() + static_cast<long>(cut));
            if (!new_header)
                std::copy(h.three.begin(), h.three.begin() + static_cast<long>(format.header_size), state.begin());
            write_file(file, state);
            const ProcessResult r = run(name, {"A", file.string(), input.string()});
            if (new_header) {
                EXPECT_EQ(r.exit_code, 1);
                EXPECT_EQ(r.out, refusal);
                EXPECT_EQ(read_file(file), state);
                continue;
            }
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            std::vector<Bytes> expected(h.items.begin(), h.items.begin() + 3);
            expected.push_back(next);
            EXPECT_EQ(format.read(file, 4), expected);
        }
    }
}

const Bytes* source_block;
uint8_t block_pixel(int16_t x, int16_t y) {
    return (*source_block)[IMAGE_BLOCK_HEAD + static_cast<size_t>(y) * image_block_width(source_block->data()) +
                           static_cast<size_t>(x)];
}

TEST_F(AppendCrash, ImgpackAppendsAfterTheLastCountedImageOrRefuses) {
    const History h = history(grp_format, grp_history_items,
                              [](const fs::path& p) { return grp_create(p, grp_history_items[0]); });
    const Bytes next = image(6, 3, 9);
    source_block = &next;
    const fs::path pcx = dir / "next.pcx";
    Palette palette;
    std::memset(palette, 0x2A, sizeof palette);
    ASSERT_EQ(pcx_save(pcx.string().c_str(), 0, 0, 5, 2, block_pixel, palette), 1);

    check_converter(grp_format, h, "imgpack", pcx, "\r\nGRP file open error.\r\n", next);
}

TEST_F(AppendCrash, AudpackAppendsAfterTheLastCountedEntryOrRefuses) {
    const History h = history(snd_format, snd_history_items, snd_create);
    // A VOC file: the 26-byte header, then one sound block of 40 samples.
    const Bytes next = entry(40, 0xA5, 3);
    const fs::path voc_path = dir / "next.voc";
    write_file(voc_path, voc_file(Bytes(next.begin() + SND_ENTRY_HEAD, next.end()), 0xA5));

    check_converter(snd_format, h, "audpack", voc_path, "\r\nSND file not found.\r\n", next);
}

// ---- a create over a file of three items ---------------------------------------

// A create over an old file puts the old count to 0 on the device first,
// then writes the header counting nothing and the new item over the old
// bytes and syncs them, then cuts the file and rewrites the header, and
// syncs. A crash leaves one of the states below; in each the header counts
// the old items, whole and under their own header, or nothing, or the new
// item whole, and a create over it makes exactly what a create of a new
// file makes.
void check_create_states(const Format& format, const History& h, bool (*create)(const fs::path&, const Bytes&)) {
    const TempDir dir;
    const size_t H = format.header_size;
    const Bytes& item = h.items[3];
    ASSERT_TRUE(create(dir.path() / "fresh", item));
    const Bytes fresh = read_file(dir.path() / "fresh");
    const Bytes& old = h.three;
    ASSERT_LT(fresh.size(), old.size()) << "the new file must be shorter, for the cut";
    Bytes empty_header = fresh;  // as the create's open writes it: no count, the handle's first palette
    empty_header.resize(H);
    empty_header[SIGNATURE_SIZE] = 0;
    std::fill(empty_header.begin() + SIGNATURE_SIZE + 1, empty_header.end(), uint8_t{0});

    std::vector<std::pair<std::string, Bytes>> states = {{"nothing written", old}};
    Bytes uncounted = old;
    uncounted[SIGNATURE_SIZE] = 0;
    states.push_back({"old count set to 0", uncounted});
    // Before the item's sync: any of its bytes written over the old ones,
    // under the old header counting nothing or the header counting nothing.
    for (size_t cut = H; cut <= fresh.size(); cut += 7) {
        for (const bool header_written : {false, true}) {
            Bytes state = uncounted;
            std::copy(fresh.begin() + static_cast<long>(H), fresh.begin() + static_cast<long>(cut),
                      state.begin() + static_cast<long>(H));
            if (header_written) std::copy(empty_header.begin(), empty_header.end(), state.begin());
            states.push_back({"item written to " + std::to_string(cut) + (header_written ? ", header" : ""), state});
        }
    }
    // After it: the file cut or not, the header rewrite torn at every byte.
    for (const bool cut : {false, true}) {
        for (size_t torn = 0; torn <= H; ++torn) {
            Bytes state = cut ? fresh : old;
            std::copy(fresh.begin() + static_cast<long>(H), fresh.end(), state.begin() + static_cast<long>(H));
            std::copy(fresh.begin(), fresh.begin() + static_cast<long>(torn), state.begin());
            std::copy(empty_header.begin() + static_cast<long>(torn), empty_header.end(),
                      state.begin() + static_cast<long>(torn));
            states.push_back({"header torn at " + std::to_string(torn) + (cut ? ", cut" : ""), state});
        }
    }

    const fs::path path = dir.path() / "state";
    for (const auto& [what, state] : states) {
        SCOPED_TRACE(what);
        write_file(path, state);
        switch (state[SIGNATURE_SIZE]) {
        case 0: EXPECT_TRUE(format.read(path, 1).empty()); break;
        case 3:
            EXPECT_TRUE(std::equal(old.begin(), old.begin() + static_cast<long>(H), state.begin()))
                << "the old count over another header";
            EXPECT_EQ(format.read(path, 3), std::vector<Bytes>(h.items.begin(), h.items.begin() + 3));
            break;
        case 1: EXPECT_EQ(format.read(path, 1), std::vector<Bytes>{item}); break;
        default: ADD_FAILURE() << "a count of " << int{state[SIGNATURE_SIZE]};
        }
        ASSERT_TRUE(create(path, item));
        EXPECT_EQ(read_file(path), fresh);
    }
}

TEST_F(AppendCrash, ACreateOverAGroupFileCountsTheOldImagesTheNewOneOrNothing) {
    const History h = history(grp_format, grp_history_items,
                              [](const fs::path& p) { return grp_create(p, grp_history_items[0]); });
    check_create_states(grp_format, h, grp_create);
}

TEST_F(AppendCrash, ACreateOverASoundBankCountsTheOldEntriesTheNewOneOrNothing) {
    const History h = history(snd_format, snd_history_items, snd_create);
    check_create_states(snd_format, h, [](const fs::path& p, const Bytes& e) {
        SoundBank* b = snd_open(p.string().c_str(), MODE_CREATE);
        if (!b) return false;
        const bool wrote = snd_write_entry(b, sound_entry_samples(e.data()), sound_entry_length(e.data()),
                                           sound_entry_time_constant(e.data())) == 1;
        return snd_close(b) == 1 && wrote;
    });
}

}  // namespace
