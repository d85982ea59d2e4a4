// Group files: layout, image code, refused headers and images, appends after
// debris, write errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "media/common/byte_reader.h"
#include "media/common/file_map.h"
#include "media/grp/grp.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

using namespace zl::test;
using zl::platform::far_heap_block_count;
using zl::platform::far_heap_fail_after;
using zl::platform::far_heap_reset;

namespace {

Bytes make_block(uint16_t w, uint16_t h, const Bytes& pixels) {
    Bytes b = {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h & 0xFF),
               static_cast<uint8_t>(h >> 8)};
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes header(uint8_t count, uint8_t palette_fill = 0) {
    Bytes b(GRP_SIGNATURE, GRP_SIGNATURE + SIGNATURE_SIZE);  // the terminator included
    b.push_back(count);
    b.insert(b.end(), PALETTE_SIZE, palette_fill);
    return b;
}

class GrpTest : public ::testing::Test {
protected:
    void SetUp() override {
        far_heap_reset();
        grp_enable_mapped_walk();
    }
    void TearDown() override {
        EXPECT_EQ(far_heap_block_count(), 0u) << "a handle was not freed";
        far_heap_reset();
    }
    std::string path(const std::string& name = "test.grp") const { return (dir / name).string(); }

    // Creates a file holding the given blocks, with `count` set to their number.
    void create(const std::vector<Bytes>& blocks, uint8_t palette_fill = 0) { create_at(path(), blocks, palette_fill); }
    static void create_at(const std::string& target, const std::vector<Bytes>& blocks, uint8_t palette_fill) {
        GroupFile* f = grp_open(target.c_str(), MODE_CREATE);
        ASSERT_NE(f, nullptr);
        std::memset(f->palette, palette_fill, PALETTE_SIZE);
        for (const Bytes& b : blocks) {
            ASSERT_EQ(grp_write_image(f, b.data()), 1);
            ++f->count;
        }
        ASSERT_EQ(grp_close(f), 1);
    }

    std::vector<Bytes> read_all() {
        std::vector<Bytes> out;
        GroupFile* f = grp_open(path().c_str(), MODE_READ);
        if (!f) return out;
        for (unsigned i = 0; i < f->count; ++i) {
            const uint16_t size = grp_image_size(f);
            Bytes b(size);
            EXPECT_EQ(grp_read_image(f, b.data()), 1);
            out.push_back(b);
        }
        grp_close(f);
        return out;
    }

    // The code bytes after the header.
    Bytes code() const {
        const Bytes all = read_file(path());
        return Bytes(all.begin() + GRP_HEADER_SIZE, all.end());
    }

    TempDir dir;
};

TEST_F(GrpTest, WriterCodesRowsAsListed) {
    struct Case {
        const char* what;
        uint16_t w, h;
        Bytes pixels;
        Bytes code;
    };
    Bytes run63(64, 7);
    run63[0] = 1;
    Bytes run63_then(run63);
    run63_then.insert(run63_then.end(), {7, 7});
    const std::vector<Case> cases = {
        {"64 of value 5", 64, 1, Bytes(64, 5), {0xFF, 0x05, 0x05}},
        {"a run of 63 ending the row", 64, 1, run63, {0x01, 0xFF, 0x07}},
        {"the next row starts its own item", 64, 2, [&] {
             Bytes p(run63);
             p.insert(p.end(), 64, 7);
             return p;
         }(),
         {0x01, 0xFF, 0x07, 0xFF, 0x07, 0x07}},
        {"three of 200", 3, 1, {200, 200, 200}, {0xC1, 0xC8, 0xC1, 0xC8, 0xC1, 0xC8}},
        {"single 191", 1, 1, {191}, {0xBF}},
        {"single 192", 1, 1, {192}, {0xC1, 0xC0}},
        {"a run does not cross rows", 3, 2, {1, 9, 9, 9, 2, 2}, {0x01, 0xC2, 0x09, 0x09, 0xC2, 0x02}},
        {"height 0 is the head alone", 5, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes block = make_block(c.w, c.h, c.pixels);
        create({block});
        Bytes expected = make_block(c.w, c.h, {});
        expected.insert(expected.end(), c.code.begin(), c.code.end());
        EXPECT_EQ(code(), expected);  // nothing after the last row's code
        const auto images = read_all();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0], block);
    }
}

TEST_F(GrpTest, CreateWritesTheHeaderAndCloseRewritesIt) {
    GroupFile* f = grp_open(path().c_str(), MODE_CREATE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count, 0);
    EXPECT_EQ(f->mode, MODE_CREATE);
    for (uint8_t c : f->palette) ASSERT_EQ(c, 0);
    fflush(f->stream);
    EXPECT_EQ(read_file(path()), header(0));
    for (size_t i = 0; i < PALETTE_SIZE; ++i) f->palette[i] = static_cast<uint8_t>(i % 64);
    const Bytes block = make_block(2, 1, {3, 4});
    ASSERT_EQ(grp_write_image(f, block.data()), 1);
    EXPECT_EQ(f->count, 0) << "the caller counts";
    f->count = 1;
    ASSERT_EQ(grp_close(f), 1);

    const Bytes file = read_file(path());
    ASSERT_EQ(file.size(), GRP_HEADER_SIZE + 6u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 14), "zorlam GRP 1.0");
    EXPECT_EQ(file[14], 0);
    EXPECT_EQ(file[15], 1);
    for (size_t i = 0; i < PALETTE_SIZE; ++i) ASSERT_EQ(file[16 + i], i % 64);

    GroupFile* r = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 1);
    EXPECT_EQ(r->mode, MODE_READ);
    EXPECT_EQ(r->palette[100], 100 % 64);
    EXPECT_EQ(ftell(r->stream), static_cast<long>(GRP_HEADER_SIZE));
    EXPECT_EQ(grp_image_size(r), 6);
    EXPECT_EQ(ftell(r->stream), static_cast<long>(GRP_HEADER_SIZE)) << "the size is a peek";
    grp_close(r);
    EXPECT_EQ(read_file(path()), file) << "a read leaves the file alone";
}

TEST_F(GrpTest, ReaderAcceptsEmptyRunsAndCutsRunsAtTheRowEnd) {
    Bytes file = header(1);
    const Bytes image = {4, 0, 2, 0,              // 4 x 2
                         0xC0, 0x33,              // an empty run: no pixel
                         0x01, 0xC9, 0x05,        // 1, then a run of 9 cut after 3
                         0x02, 0xC0, 0x44, 0x03, 0x04, 0x06};
    file.insert(file.end(), image.begin(), image.end());
    file.push_back(0x77);  // a second image starts here
    write_file(path(), file);

    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    Bytes block(grp_image_size(f) + 4, 0xEE);
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(grp_read_image(f, block.data()), 1);
    EXPECT_EQ(block, (Bytes{4, 0, 2, 0, 1, 5, 5, 5, 2, 3, 4, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(fgetc(f->stream), 0x77) << "the reader stops after the image's last item";
    grp_close(f);

    // The skipper consumes the same bytes.
    f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    grp_skip_image(f);
    EXPECT_EQ(fgetc(f->stream), 0x77);
    grp_close(f);
}

TEST_F(GrpTest, OpenRefusesFilesWithoutAWholeSignedHeader) {
    struct Case {
        const char* what;
        Bytes file;
    };
    auto with = [](size_t at, uint8_t v) {
        Bytes h = header(1);
        h[at] = v;
        h.insert(h.end(), {1, 0, 1, 0, 9});
        return h;
    };
    Bytes short_palette = header(1);
    short_palette.resize(16 + 700);
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"signature only", Bytes(GRP_SIGNATURE, GRP_SIGNATURE + SIGNATURE_SIZE)},
        {"palette cut short", short_palette},
        {"15th byte not 0", with(14, ' ')},
        {"case differs", with(0, 'Z')},
        {"last character differs", with(13, '1')},
        {"count 0", header(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), c.file);
        EXPECT_EQ(grp_open(path().c_str(), MODE_READ), nullptr);
        EXPECT_EQ(grp_open(path().c_str(), MODE_APPEND), nullptr);
        EXPECT_EQ(read_file(path()), c.file);
    }
    EXPECT_EQ(grp_open(path("missing.grp").c_str(), MODE_READ), nullptr);
    EXPECT_EQ(grp_open(path("missing.grp").c_str(), MODE_APPEND), nullptr);
    EXPECT_EQ(grp_open((dir.path() / "no" / "such.grp").c_str(), MODE_CREATE), nullptr);

    create({make_block(1, 1, {1})});
    far_heap_fail_after(0);
    EXPECT_EQ(grp_open(path().c_str(), MODE_READ), nullptr);
    far_heap_fail_after(-1);
}

TEST_F(GrpTest, CheckHeaderNamesTheFirstFaultAndWhatItRead) {
    struct Case {
        const char* what;
        Bytes file;
        GrpStatus status;
        long header_bytes;
        uint8_t count;
    };
    Bytes whole = header(2);
    whole.insert(whole.end(), {1, 0, 1, 0, 9});
    Bytes short_palette = header(3);
    short_palette.resize(16 + 700);
    Bytes no_signature = whole;
    no_signature[0] = 'Z';
    const std::vector<Case> cases = {
        {"empty file", {}, GRP_NO_SIGNATURE, 0, 0},
        {"part of the signature", Bytes(GRP_SIGNATURE, GRP_SIGNATURE + 9), GRP_NO_SIGNATURE, 9, 0},
        {"another signature", no_signature, GRP_NO_SIGNATURE, GRP_HEADER_SIZE, 2},
        {"signature only", Bytes(GRP_SIGNATURE, GRP_SIGNATURE + SIGNATURE_SIZE), GRP_NO_COUNT, SIGNATURE_SIZE, 0},
        {"count 0", header(0), GRP_NO_IMAGES, GRP_HEADER_SIZE, 0},
        {"palette cut short", short_palette, GRP_PALETTE_CUT_SHORT, 716, 3},
        {"whole header", whole, GRP_OK, GRP_HEADER_SIZE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), c.file);
        GrpHeaderInfo info{};
        EXPECT_EQ(grp_check_header(path().c_str(), &info), c.status);
        EXPECT_EQ(info.file_size, static_cast<long>(c.file.size()));
        EXPECT_EQ(info.header_bytes, c.header_bytes);
        EXPECT_EQ(info.count, c.count);
        EXPECT_EQ(grp_check_header(path().c_str(), nullptr), c.status);
        EXPECT_EQ(read_file(path()), c.file);
    }
    GrpHeaderInfo info{1, 2, 3};
    EXPECT_EQ(grp_check_header(path("missing.grp").c_str(), &info), GRP_NOT_FOUND);
    EXPECT_EQ(info.file_size, 0);
    EXPECT_EQ(info.header_bytes, 0);
    EXPECT_EQ(info.count, 0);
}

TEST_F(GrpTest, SpanStatusNamesWhatIsWrongWithAWalkedImage) {
    struct Case {
        const char* what;
        GrpImageSpan span;
        GrpStatus status;
    };
    const std::vector<Case> cases = {
        {"whole", {800, 810, 3, 2, 1}, GRP_OK},
        {"no pixels", {800, 804, 0, 7, 1}, GRP_OK},
        {"cut inside its head", {800, 803, 0, 0, 0}, GRP_HEAD_CUT_SHORT},
        {"cut inside its code", {800, 900, 300, 200, 0}, GRP_IMAGE_CUT_SHORT},
        {"65,535 bytes as a block", {800, 900, 65531, 1, 1}, GRP_OK},
        {"65,536 bytes as a block", {800, 900, 65532, 1, 1}, GRP_IMAGE_TOO_LARGE},
        {"too large and cut short", {800, 900, 300, 300, 0}, GRP_IMAGE_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(grp_span_status(&c.span), c.status);
    }
    // The spans of a real walk: a whole image, then one the file ends inside.
    create({make_block(2, 1, {5, 6}), make_block(3, 3, Bytes(9, 7))});
    Bytes file = read_file(path());
    file.resize(file.size() - 1);
    write_file(path(), file);
    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    GrpImageSpan spans[2];
    ASSERT_EQ(grp_walk_images(f, spans, 2), 2u);
    grp_close(f);
    EXPECT_EQ(grp_span_status(&spans[0]), GRP_OK);
    EXPECT_EQ(grp_span_status(&spans[1]), GRP_IMAGE_CUT_SHORT);
}

// A create on a file that exists, in a folder on disk and in one held in
// memory (where the old bytes are written over and cut away at the close):
// the file, still the same one, holds what a create of a new file holds.
TEST_F(GrpTest, CreateOverAnOldFileLeavesExactlyTheNewFile) {
    std::mt19937 random(7);
    Bytes noisy(200 * 150), wide(20000);  // codes longer than one buffer; a row wider than it
    for (uint8_t& b : noisy) b = static_cast<uint8_t>(random() % 7 == 0 ? random() : 17);
    for (uint8_t& b : wide) b = static_cast<uint8_t>(random());
    const std::vector<Bytes> images = {make_block(200, 150, noisy), make_block(20000, 1, wide),
                                       make_block(3, 1, {1, 2, 3})};
    create(images, 5);
    const Bytes expected = read_file(path());

    Bytes longer_group = header(2, 9);
    longer_group.insert(longer_group.end(), expected.size() * 2, 0x41);
    const std::vector<std::pair<const char*, Bytes>> old_files = {
        {"longer group file", longer_group}, {"longer other file", Bytes(expected.size() + 5000, 0xC7)},
        {"shorter file", Bytes(1000, 0x33)}, {"empty file", {}}};
    std::vector<std::filesystem::path> folders = {dir.path()};
    std::filesystem::path in_memory = std::filesystem::path("/dev/shm") / dir.path().filename();
    std::error_code ec;
    if (std::filesystem::create_directory(in_memory, ec)) folders.push_back(in_memory);
    for (const auto& folder : folders) {
        for (const auto& [what, old] : old_files) {
            SCOPED_TRACE(folder.string() + ": " + what);
            const std::string target = (folder / "old.grp").string();
            write_file(target, old);
            struct stat before {};
            ASSERT_EQ(stat(target.c_str(), &before), 0);
            create_at(target, images, 5);
            EXPECT_EQ(read_file(target), expected);
            struct stat after {};
            ASSERT_EQ(stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
        }
    }
    std::filesystem::remove_all(in_memory, ec);
}

// The size is a peek on any stream, also one whose buffer ends inside the
// image's head.
TEST_F(GrpTest, TheSizeIsAPeekWhereverTheStreamsBufferEnds) {
    const std::vector<Bytes> images = {make_block(3, 1, {1, 2, 3}), make_block(2, 2, {4, 4, 5, 5}),
                                       make_block(1, 1, {6})};
    create(images);
    for (size_t buffer : {1u, 3u, 5u, 4096u}) {
        SCOPED_TRACE(buffer);
        std::FILE* stream = std::fopen(path().c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::vector<char> stdio_buffer(buffer);
        ASSERT_EQ(setvbuf(stream, stdio_buffer.data(), _IOFBF, buffer), 0);
        GroupFile* f = grp_open_stream(stream, MODE_READ);
        ASSERT_NE(f, nullptr);
        for (const Bytes& image : images) {
            const long at = ftell(f->stream);
            ASSERT_EQ(grp_image_size(f), image.size());
            EXPECT_EQ(ftell(f->stream), at);
            Bytes block(image.size());
            ASSERT_EQ(grp_read_image(f, block.data()), 1);
            EXPECT_EQ(block, image);
        }
        EXPECT_EQ(grp_image_size(f), 0) << "the end";
        EXPECT_EQ(grp_image_size(f), 0) << "the end, again";
        grp_close(f);
    }
}

TEST_F(GrpTest, AppendKeepsTheImagesAndRewritesOnlyTheHeader) {
    const Bytes first = make_block(3, 2, {1, 1, 200, 4, 4, 4});
    create({first}, 10);
    const Bytes before = read_file(path());

    GroupFile* f = grp_open(path().c_str(), MODE_APPEND);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count, 1);
    EXPECT_EQ(f->palette[0], 10);
    std::memset(f->palette, 33, PALETTE_SIZE);
    const Bytes second = make_block(2, 2, {9, 8, 7, 6});
    ASSERT_EQ(grp_write_image(f, second.data()), 1);
    ++f->count;
    ASSERT_EQ(grp_close(f), 1);

    const Bytes after = read_file(path());
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + GRP_HEADER_SIZE, before.end(), after.begin() + GRP_HEADER_SIZE));
    EXPECT_EQ(after[15], 2);
    EXPECT_EQ(after[16], 33);
    EXPECT_EQ(read_all(), (std::vector<Bytes>{first, second}));
}

TEST_F(GrpTest, AppendGoesDirectlyAfterTheLastCountedImage) {
    const Bytes first = make_block(4, 1, {1, 2, 3, 4});
    create({first});
    // What an interrupted append leaves: bytes after the counted image.
    Bytes file = read_file(path());
    const size_t end_of_first = file.size();
    file.insert(file.end(), {0x40, 0x01, 0x40, 0x01, 0xC5, 0x09, 0x11});
    write_file(path(), file);

    GroupFile* f = grp_open(path().c_str(), MODE_APPEND);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ftell(f->stream), static_cast<long>(end_of_first));
    const Bytes second = make_block(2, 1, {5, 6});
    ASSERT_EQ(grp_write_image(f, second.data()), 1);
    ++f->count;
    ASSERT_EQ(grp_close(f), 1);
    EXPECT_EQ(read_all(), (std::vector<Bytes>{first, second}));
}

TEST_F(GrpTest, AppendRefusesAFileWhoseCountedImagesAreCutShort) {
    Bytes second(64, 3);
    second[10] = 200;
    create({make_block(4, 4, Bytes(16, 1)), make_block(8, 8, second)});
    Bytes file = read_file(path());
    file.resize(file.size() - 2);
    write_file(path(), file);
    EXPECT_EQ(grp_open(path().c_str(), MODE_APPEND), nullptr);
    EXPECT_EQ(read_file(path()), file);
    // A count above the images present is refused as well.
    file.resize(file.size() + 2, 0);
    file[15] = 3;
    write_file(path(), file);
    EXPECT_EQ(grp_open(path().c_str(), MODE_APPEND), nullptr);
}

TEST_F(GrpTest, ImagesTooLargeForABlockAreRefusedNotDecoded) {
    // 300 x 300 + 4 does not fit 16 bits; (90,004 mod 65,536) would be 24,468.
    Bytes file = header(2);
    const Bytes big = {0x2C, 0x01, 0x2C, 0x01, 0xC5, 0x01};
    file.insert(file.end(), big.begin(), big.end());
    const Bytes small = make_block(1, 1, {7});
    file.insert(file.end(), small.begin(), small.end());
    write_file(path(), file);

    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(grp_image_size(f), 0);
    // A block from the far heap: a write past its end would be caught.
    auto* block = static_cast<uint8_t*>(far_malloc(24468));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 24468);
    EXPECT_EQ(grp_read_image(f, block), 0);
    for (size_t i = 0; i < 24468; ++i) ASSERT_EQ(block[i], 0x5A) << i;
    far_free(block);
    EXPECT_EQ(ftell(f->stream), static_cast<long>(GRP_HEADER_SIZE)) << "left on the refused image";
    grp_close(f);
}

TEST_F(GrpTest, ATruncatedImageIsFilledWith255AndReportedAsCut) {
    Bytes pixels(3 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
    create({make_block(3, 4, pixels)});
    Bytes file = read_file(path());
    file.resize(file.size() - 7);  // rows 2 and 3 and a pixel of row 1 are gone
    write_file(path(), file);

    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    Bytes block(grp_image_size(f));
    EXPECT_EQ(grp_read_image(f, block.data()), 0);
    EXPECT_EQ(block, make_block(3, 4, {1, 2, 3, 4, 5, 255, 255, 255, 255, 255, 255, 255}));
    grp_close(f);
}

TEST_F(GrpTest, WriterRefusesWhatTheFormatCannotHold) {
    create({make_block(1, 1, {1})});
    GroupFile* r = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(r, nullptr);
    const Bytes block = make_block(1, 1, {2});
    EXPECT_EQ(grp_write_image(r, block.data()), 0);
    grp_close(r);

    const Bytes before = read_file(path());
    GroupFile* f = grp_open(path().c_str(), MODE_APPEND);
    ASSERT_NE(f, nullptr);
    f->count = 255;  // a 256th image would wrap the count to 0
    EXPECT_EQ(grp_write_image(f, block.data()), 0);
    f->count = 1;
    Bytes huge = make_block(300, 300, {});
    huge.resize(4 + 300 * 300, 1);
    EXPECT_EQ(grp_write_image(f, huge.data()), 0);
    ASSERT_EQ(grp_close(f), 1);
    EXPECT_EQ(read_file(path()), before);
}

TEST_F(GrpTest, WriteErrorsAreReportedWhenTheyShow) {
    // Every write to /dev/full is buffered fine and fails when flushed.
    GroupFile* f = grp_open("/dev/full", MODE_CREATE);
    if (!f) GTEST_SKIP() << "no /dev/full";
    const Bytes block = make_block(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(grp_write_image(f, block.data()), 0);
    EXPECT_EQ(grp_close(f), 0);
}

TEST_F(GrpTest, WidthZeroImagesAreTheirHeadAloneForWriterReaderAndSkipper) {
    const Bytes empty = make_block(0, 5, {});
    const Bytes next = make_block(2, 1, {8, 9});
    create({empty, next});
    EXPECT_EQ(code(), (Bytes{0, 0, 5, 0, 2, 0, 1, 0, 8, 9}));
    EXPECT_EQ(read_all(), (std::vector<Bytes>{empty, next}));
    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    grp_skip_image(f);
    Bytes b(grp_image_size(f));
    EXPECT_EQ(grp_read_image(f, b.data()), 1);
    EXPECT_EQ(b, next);
    grp_close(f);
}

TEST_F(GrpTest, PicturesSurviveTheRoundTripAndTheSkipper) {
    std::mt19937 rng(7);
    std::vector<Bytes> blocks;
    struct Size {
        uint16_t w, h;
    };
    for (const Size s : {Size{320, 200}, {1, 1}, {317, 199}, {200, 320}, {63, 3}, {64, 3}, {65, 3}}) {
        Bytes p(static_cast<size_t>(s.w) * s.h);
        // Flat stretches of random length and noise, values over the whole range.
        for (size_t i = 0; i < p.size();) {
            const uint8_t v = static_cast<uint8_t>(rng());
            const size_t n = rng() % 2 ? 1 : rng() % 150;
            for (size_t k = 0; k < n && i < p.size(); ++k) p[i++] = v;
        }
        blocks.push_back(make_block(s.w, s.h, p));
    }
    create(blocks);
    EXPECT_EQ(read_all(), blocks);

    // The code never holds the marker 0xC0, and values from 192 on are single pairs.
    const Bytes c = code();
    size_t pos = 0;
    for (const Bytes& b : blocks) {
        pos += 4;
        const uint16_t w = image_block_width(b.data()), h = image_block_height(b.data());
        for (size_t row = 0; row < h; ++row) {
            size_t x = 0;
            while (x < w) {
                const uint8_t first = c[pos++];
                ASSERT_NE(first, 0xC0);
                if (first >= 0xC0) {
                    const uint8_t v = c[pos++];
                    const size_t n = first & 0x3F;
                    if (v >= 0xC0) ASSERT_EQ(n, 1u);
                    else ASSERT_GE(n, 2u);
                    x += n;
                } else {
                    ++x;
                }
                ASSERT_LE(x, w) << "a run passed the row end";
            }
        }
    }
    EXPECT_EQ(pos, c.size());

    // Skipping all but the last lands on the last.
    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) grp_skip_image(f);
    Bytes last(grp_image_size(f));
    EXPECT_EQ(grp_read_image(f, last.data()), 1);
    EXPECT_EQ(last, blocks.back());
    grp_close(f);
}

// The stream calls work on memory as on files: what a create writes into a
// memory stream is the file's bytes, and a refused stream is closed with the
// handle (the sanitizer build would report the leak).
TEST_F(GrpTest, StreamsInMemoryGiveTheFileBytes) {
    const std::vector<Bytes> blocks = {make_block(3, 2, {1, 1, 200, 7, 7, 7}), make_block(70, 1, Bytes(70, 9))};
    create(blocks, 5);
    const Bytes file = read_file(path());

    std::vector<uint8_t> memory(file.size() + 100, 0xEE);
    FILE* out = fmemopen(memory.data(), memory.size(), "w+b");
    ASSERT_NE(out, nullptr);
    GroupFile* f = grp_open_stream(out, MODE_CREATE);
    ASSERT_NE(f, nullptr);
    std::memset(f->palette, 5, PALETTE_SIZE);
    for (const Bytes& b : blocks) {
        ASSERT_EQ(grp_write_image(f, b.data()), 1);
        ++f->count;
    }
    ASSERT_EQ(grp_close(f), 1);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + static_cast<long>(file.size())), file);

    Bytes copy = file;
    FILE* in = fmemopen(copy.data(), copy.size(), "rb");
    f = grp_open_stream(in, MODE_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count, 2);
    grp_skip_image(f);
    Bytes second(grp_image_size(f));
    EXPECT_EQ(grp_read_image(f, second.data()), 1);
    EXPECT_EQ(second, blocks[1]);
    grp_close(f);

    copy[3] = 'x';
    EXPECT_EQ(grp_open_stream(fmemopen(copy.data(), copy.size(), "rb"), MODE_READ), nullptr);
    EXPECT_EQ(grp_open_stream(nullptr, MODE_READ), nullptr);
    far_heap_fail_after(0);
    EXPECT_EQ(grp_open_stream(fmemopen(copy.data(), copy.size(), "rb"), MODE_READ), nullptr)
        << "no memory for the handle";
    far_heap_reset();
}

// A group file that changes between grp_image_size and grp_read_image
// (another program writing over it in place) must not have a larger image
// decoded into the block the size gave: it is refused, nothing stored, and
// the stream stays on the image.
TEST_F(GrpTest, AnImageThatGrewSinceItsSizeWasAskedIsRefused) {
    create({make_block(2, 2, {1, 2, 3, 4})}, 5);
    Bytes file = read_file(path());
    file.resize(file.size() + 1000, 0x07);
    FILE* stream = fmemopen(file.data(), file.size(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::setvbuf(stream, nullptr, _IONBF, 0), 0);  // each read sees the bytes as they are now
    GroupFile* f = grp_open_stream(stream, MODE_READ);
    ASSERT_NE(f, nullptr);
    const uint16_t size = grp_image_size(f);
    ASSERT_EQ(size, 8u);
    file[GRP_HEADER_SIZE] = 30;  // the image is now 30 x 2
    // Where the C library keeps the peeked head back, the read would find it
    // there; drop it, so that the head is read from the file again.
    ASSERT_EQ(std::fseek(f->stream, 0, SEEK_CUR), 0);
    Bytes block(size + 64, 0xEE);
    EXPECT_EQ(grp_read_image(f, block.data()), 0);
    EXPECT_EQ(block, Bytes(size + 64, 0xEE)) << "nothing stored";
    EXPECT_EQ(grp_image_size(f), 64u) << "the stream stays on the image";
    Bytes whole(64);
    EXPECT_EQ(grp_read_image(f, whole.data()), 1) << "asked again, the image is read with room for it";
    grp_close(f);
}

// A file of `count` counted images whose code is `widths` one-row images of
// single pixels (each its head and `width` bytes), then `debris`.
Bytes literal_images(uint8_t count, const std::vector<uint16_t>& widths, const Bytes& debris = {}) {
    Bytes file = header(count);
    for (const uint16_t w : widths) {
        const Bytes block = make_block(w, 1, Bytes(w, 0x21));
        file.insert(file.end(), block.begin(), block.end());
    }
    file.insert(file.end(), debris.begin(), debris.end());
    return file;
}

// The widths that end the first image's code at `offset` and each next
// one's a page further: a file of them ends on page boundaries.
std::vector<uint16_t> images_ending_at(long offset, int images) {
    std::vector<uint16_t> widths = {static_cast<uint16_t>(offset - GRP_HEADER_SIZE - IMAGE_BLOCK_HEAD)};
    for (int i = 1; i < images; ++i) widths.push_back(4096 - IMAGE_BLOCK_HEAD);
    return widths;
}

struct Walked {
    std::vector<GrpImageSpan> spans;
    long position = -1;  // the stream's, after the walk
    bool operator==(const Walked& o) const {
        if (position != o.position || spans.size() != o.spans.size()) return false;
        for (size_t i = 0; i < spans.size(); ++i)
            if (std::memcmp(&spans[i], &o.spans[i], sizeof spans[i]) != 0) return false;
        return true;
    }
};

Walked walk(GroupFile* f) {
    Walked w;
    w.spans.resize(f->count);
    std::memset(w.spans.data(), 0, w.spans.size() * sizeof(GrpImageSpan));
    w.spans.resize(grp_walk_images(f, w.spans.data(), f->count));
    w.position = std::ftell(f->stream);
    return w;
}

// Where an append to the file would write, or -1 when it is refused.
long append_position(GroupFile* f) {
    if (!f) return -1;
    const long at = std::ftell(f->stream);
    grp_close(f);
    return at;
}

// The walk and the append reach the same ends whether the file is mapped or
// read through its stream: from a path, from a stream in memory (no
// descriptor), and while a writer of this process holds the file's lock
// (nothing may map a file a writer can cut). Code ending exactly at a page
// boundary, as the file's end or not, and images cut short are among them.
TEST_F(GrpTest, TheWalkReadsMappedAndStreamedFilesAlike) {
    struct Case {
        const char* name;
        Bytes file;
        unsigned whole;  // the images the walk finds whole
        long end;        // where the last of them ends
    };
    const std::vector<uint16_t> to_page = images_ending_at(8192, 3);
    Bytes cut_head = literal_images(3, to_page);
    cut_head.resize(12288 + 2);
    Bytes cut_code = literal_images(2, {100, 5000});
    cut_code.resize(cut_code.size() - 1);
    const std::vector<Case> cases = {
        {"whole images, then debris", literal_images(2, {7, 300}, {0x40, 0x01, 0xC5}), 2, GRP_HEADER_SIZE + 315},
        {"the file ends on a page boundary with the code", literal_images(3, to_page), 3, 16384},
        {"the code ends on a page boundary, the file goes on", literal_images(2, to_page), 2, 12288},
        {"the next image is missing at a page boundary", literal_images(4, to_page), 3, 16384},
        {"the last image's head is cut short", cut_head, 2, 12288},
        {"the last image's code is cut short", cut_code, 1, GRP_HEADER_SIZE + 104},
    };
    for (const Case& c : cases) {
        write_file(path(), c.file);
        GroupFile* mapped = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(mapped, nullptr) << c.name;
        const Walked want = walk(mapped);
        grp_close(mapped);
        const unsigned count = c.file[SIGNATURE_SIZE];
        ASSERT_EQ(want.spans.size(), std::min(count, c.whole + 1)) << c.name;
        for (unsigned i = 0; i < c.whole; ++i) EXPECT_EQ(want.spans[i].whole, 1) << c.name << ", image " << i;
        EXPECT_EQ(want.spans[c.whole - 1].end, c.end) << c.name;
        const bool all_whole = c.whole == count;
        EXPECT_EQ(want.position, all_whole ? c.end : static_cast<long>(c.file.size())) << c.name;
        if (!all_whole) {
            EXPECT_EQ(want.spans.back().whole, 0) << c.name;
            EXPECT_EQ(want.spans.back().end, static_cast<long>(c.file.size())) << c.name;
        }

        Bytes copy = c.file;
        GroupFile* in_memory = grp_open_stream(fmemopen(copy.data(), copy.size(), "rb"), MODE_READ);
        ASSERT_NE(in_memory, nullptr) << c.name;
        EXPECT_TRUE(walk(in_memory) == want) << c.name << ", in memory";
        grp_close(in_memory);

        GroupFile* writer = grp_open(path().c_str(), MODE_APPEND);
        EXPECT_EQ(append_position(grp_open_stream(fmemopen(copy.data(), copy.size(), "r+b"), MODE_APPEND)),
                  all_whole ? c.end : -1)
            << c.name << ", in memory";
        if (!all_whole) {
            EXPECT_EQ(writer, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(writer, nullptr) << c.name;
        EXPECT_EQ(std::ftell(writer->stream), c.end) << c.name;
        GroupFile* reader = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(reader, nullptr) << c.name;
        EXPECT_TRUE(walk(reader) == want) << c.name << ", read beside the writer";
        grp_close(reader);
        ASSERT_EQ(std::fseek(writer->stream, GRP_HEADER_SIZE, SEEK_SET), 0);
        EXPECT_TRUE(walk(writer) == want) << c.name << ", by the writer";
        grp_close(writer);
        EXPECT_EQ(read_file(path()), c.file) << c.name;
    }
}

// A file that grows or is cut between the header's read and the walk: the
// walk sees it as it is when it starts, far beyond the stream's buffer.
TEST_F(GrpTest, TheWalkSeesTheFileAsItIsWhenItStarts) {
    const Bytes file = literal_images(3, {20000, 30000, 10000});
    const long third = GRP_HEADER_SIZE + 20004 + 30004;
    write_file(path(), Bytes(file.begin(), file.begin() + third));
    GroupFile* f = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(f, nullptr);
    write_file(path(), file);  // the third image arrives
    Walked w = walk(f);
    grp_close(f);
    ASSERT_EQ(w.spans.size(), 3u);
    EXPECT_EQ(w.spans[2].whole, 1);
    EXPECT_EQ(w.position, static_cast<long>(file.size()));

    for (const long cut : {third + 2, third + 5000, third - 1}) {
        write_file(path(), file);
        f = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(truncate(path().c_str(), cut), 0);
        w = walk(f);
        grp_close(f);
        const size_t cut_image = cut < third ? 1 : 2;
        ASSERT_EQ(w.spans.size(), cut_image + 1) << cut;
        EXPECT_EQ(w.spans[cut_image].whole, 0) << cut;
        EXPECT_EQ(w.spans[cut_image].end, cut) << cut;
        EXPECT_EQ(w.position, cut) << cut;
    }
}

// The mapping of a file's rest: the bytes from the position on, and none
// without a descriptor, with nothing after the position, or while a writer's
// lock is held by another holder than the caller.
TEST_F(GrpTest, AFilesRestIsMappedOnlyWhereNothingCanCutIt) {
    Bytes file = literal_images(1, {12000});
    for (size_t i = GRP_HEADER_SIZE + IMAGE_BLOCK_HEAD; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 0xC0);
    write_file(path(), file);
    FILE* stream = std::fopen(path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    for (const long start : {0L, 1L, 4095L, 4096L, 8191L, static_cast<long>(file.size()) - 1}) {
        const zl::media::MappedRest rest(stream, start, false);
        ASSERT_NE(rest.data, nullptr) << start;
        ASSERT_EQ(rest.size, file.size() - static_cast<size_t>(start));
        EXPECT_EQ(Bytes(rest.data, rest.data + rest.size), Bytes(file.begin() + start, file.end())) << start;
    }
    EXPECT_EQ(zl::media::MappedRest(stream, static_cast<long>(file.size()), false).data, nullptr);
    {
        GroupFile* writer = grp_open(path().c_str(), MODE_APPEND);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(zl::media::MappedRest(stream, 0, false).data, nullptr) << "a writer holds the lock";
        EXPECT_NE(zl::media::MappedRest(writer->stream, 0, true).data, nullptr) << "the caller holds it";
        grp_close(writer);
    }
    EXPECT_NE(zl::media::MappedRest(stream, 0, false).data, nullptr) << "the lock is free again";
    std::fclose(stream);

    Bytes copy = file;
    stream = fmemopen(copy.data(), copy.size(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(zl::media::MappedRest(stream, 0, false).data, nullptr);
    std::fclose(stream);
}

// A program that takes no lock (a shell's `: > file`, a `cp` over it) may cut
// a mapped file: reading the lost pages ends the walk, and the caller reads
// through the stream instead; a fault on pages of no walk still ends the
// process.
TEST_F(GrpTest, AFileCutUnderItsMappingEndsTheWalkNotTheProcess) {
    const Bytes file(3 * 4096 + 100, 0x2A);
    write_file(path(), file);
    FILE* stream = std::fopen(path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    {
        const zl::media::MappedRest rest(stream, 0, false);
        ASSERT_NE(rest.data, nullptr);
        ASSERT_EQ(truncate(path().c_str(), 100), 0);
        size_t read = 0;
        volatile uint8_t last = 0;
        const auto read_up_to = [&](size_t end) {
            return rest.walk([&] {
                for (read = 0; read < end; ++read) last = static_cast<volatile const uint8_t*>(rest.data)[read];
            });
        };
        EXPECT_FALSE(read_up_to(rest.size));
        EXPECT_EQ(read, 4096u) << "the walk ends on the first page lost";
        EXPECT_TRUE(read_up_to(100)) << "what is left reads";
        EXPECT_FALSE(read_up_to(rest.size)) << "and the next walk over the lost pages ends too";
    }
    std::fclose(stream);

    EXPECT_DEATH(
        {
            write_file(path(), file);
            const int fd = open(path().c_str(), O_RDONLY);
            const auto* map = static_cast<volatile const uint8_t*>(mmap(nullptr, file.size(), PROT_READ, MAP_PRIVATE, fd, 0));
            FILE* other = fdopen(open(path().c_str(), O_RDONLY), "rb");
            const zl::media::MappedRest rest(other, 0, false);
            (void)rest.walk([] {});  // the walks' handler in place
            if (truncate(path().c_str(), 100) == 0) std::printf("%d", map[2 * 4096]);
        },
        "");
}

// Code as any writer might have made it (runs of 0, runs past the row end,
// markers in long stretches, values that look like markers): the reader
// gives the pixels the rule gives, the skipper, the walk and the reader all
// stop exactly where the image's code ends, and an append goes there. Cut
// short anywhere, all end at the end of the file.
TEST_F(GrpTest, TheSkipperAndTheReaderAgreeOnArbitraryCode) {
    std::mt19937 rng(11);
    Bytes file = header(0);
    std::vector<long> ends;
    std::vector<Bytes> blocks;
    while (ends.size() < 60) {
        const uint16_t w = static_cast<uint16_t>(1 + rng() % (ends.size() % 3 == 0 ? 7 : 330));
        const uint16_t h = static_cast<uint16_t>(1 + rng() % std::min<uint32_t>(60, 65531u / w));
        for (uint8_t b : {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                          static_cast<uint8_t>(h >> 8)})
            file.push_back(b);
        const unsigned marker_share = rng() % 100;  // some images nearly all pairs
        // The pixels as the rule gives them: a run cut at its row's end.
        Bytes block = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                       static_cast<uint8_t>(h >> 8)};
        block.resize(IMAGE_BLOCK_HEAD + static_cast<size_t>(w) * h);
        uint32_t x = 0;
        for (uint32_t y = 0; y < h;) {
            uint8_t* const row = block.data() + IMAGE_BLOCK_HEAD + static_cast<size_t>(y) * w;
            uint8_t b = static_cast<uint8_t>(rng());
            if (rng() % 100 < marker_share) b |= 0xC0;
            else if (b >= 0xC0 && rng() % 2) b &= 0x7F;
            file.push_back(b);
            if (b >= 0xC0) {
                const uint8_t v = static_cast<uint8_t>(rng() % 3 ? rng() | 0xC0 : rng());
                file.push_back(v);
                for (uint32_t k = x; k < std::min<uint32_t>(x + (b & 0x3F), w); ++k) row[k] = v;
                x += b & 0x3F;
            } else {
                row[x] = b;
                ++x;
            }
            if (x >= w) {
                x = 0;
                ++y;
            }
        }
        ends.push_back(static_cast<long>(file.size()));
        blocks.push_back(block);
    }
    file[15] = static_cast<uint8_t>(ends.size());
    write_file(path(), file);

    GroupFile* reader = grp_open(path().c_str(), MODE_READ);
    GroupFile* skipper = grp_open(path().c_str(), MODE_READ);
    ASSERT_TRUE(reader && skipper);
    for (size_t i = 0; i < ends.size(); ++i) {
        Bytes b(grp_image_size(reader));
        ASSERT_EQ(grp_read_image(reader, b.data()), 1) << i;
        EXPECT_EQ(b, blocks[i]) << i;
        EXPECT_EQ(std::ftell(reader->stream), ends[i]) << i;
        grp_skip_image(skipper);
        ASSERT_EQ(std::ftell(skipper->stream), ends[i]) << i;
    }
    grp_close(reader);
    grp_close(skipper);

    // The walk finds every image where the reader does, with its head.
    GroupFile* walker = grp_open(path().c_str(), MODE_READ);
    ASSERT_NE(walker, nullptr);
    std::vector<GrpImageSpan> spans(ends.size() + 1);
    ASSERT_EQ(grp_walk_images(walker, spans.data(), static_cast<unsigned>(ends.size())), ends.size());
    EXPECT_EQ(std::ftell(walker->stream), ends.back());
    grp_close(walker);
    for (size_t i = 0; i < ends.size(); ++i) {
        const long begin = i ? ends[i - 1] : GRP_HEADER_SIZE;
        EXPECT_EQ(spans[i].offset, begin) << i;
        EXPECT_EQ(spans[i].end, ends[i]) << i;
        EXPECT_EQ(spans[i].width, file[static_cast<size_t>(begin)] | file[static_cast<size_t>(begin) + 1] << 8) << i;
        EXPECT_EQ(spans[i].height, file[static_cast<size_t>(begin) + 2] | file[static_cast<size_t>(begin) + 3] << 8)
            << i;
        EXPECT_EQ(spans[i].whole, 1) << i;
    }

    GroupFile* f = grp_open(path().c_str(), MODE_APPEND);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::ftell(f->stream), ends.back());
    grp_close(f);

    // Cut inside an image: the append is refused, and a skip over that image
    // ends at the end of the file, as the read does.
    for (int k = 0; k < 40; ++k) {
        const size_t image = rng() % ends.size();
        const long begin = image ? ends[image - 1] : GRP_HEADER_SIZE;
        const long cut = begin + 1 + static_cast<long>(rng() % static_cast<uint32_t>(ends[image] - begin - 1));
        write_file(path(), Bytes(file.begin(), file.begin() + cut));
        EXPECT_EQ(grp_open(path().c_str(), MODE_APPEND), nullptr) << cut;
        GroupFile* g = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(g, nullptr);
        for (size_t i = 0; i < image; ++i) grp_skip_image(g);
        EXPECT_EQ(std::ftell(g->stream), begin);
        grp_skip_image(g);
        EXPECT_EQ(std::ftell(g->stream), cut) << cut;
        grp_close(g);
        // The walk stops at that image, cut short, as the reader finds it.
        g = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(g, nullptr);
        for (size_t i = 0; i < image; ++i) {
            Bytes b(grp_image_size(g));
            ASSERT_EQ(grp_read_image(g, b.data()), 1) << cut;
        }
        Bytes last(std::max<uint16_t>(grp_image_size(g), IMAGE_BLOCK_HEAD));
        const bool head_whole = cut - begin >= IMAGE_BLOCK_HEAD;
        if (head_whole) {
            EXPECT_EQ(grp_read_image(g, last.data()), 0) << cut;
        }
        grp_close(g);
        g = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(grp_walk_images(g, spans.data(), static_cast<unsigned>(ends.size())), image + 1) << cut;
        EXPECT_EQ(std::ftell(g->stream), cut) << cut;
        grp_close(g);
        const GrpImageSpan& s = spans[image];
        EXPECT_EQ(s.whole, 0) << cut;
        EXPECT_EQ(s.offset, begin) << cut;
        EXPECT_EQ(s.end, cut) << cut;
        EXPECT_EQ(s.width, head_whole ? image_block_width(last.data()) : 0) << cut;
        EXPECT_EQ(s.height, head_whole ? image_block_height(last.data()) : 0) << cut;
        if (image) {
            EXPECT_EQ(spans[image - 1].end, begin) << cut;
        }
    }
}

}  // namespace

namespace {

// What a walk over the images saw: one line per call.
struct SeenImages {
    std::vector<std::string> lines;
    std::vector<Bytes> blocks;
    unsigned stop_at = 0;  // the index whose call stops the walk, 0 for none
};

int remember_image(void* user, const GrpItem* item) {
    auto& seen = *static_cast<SeenImages*>(user);
    const GrpImageSpan& s = item->span;
    seen.lines.push_back(std::to_string(item->index) + " at " + std::to_string(s.offset) + "-" +
                         std::to_string(s.end) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                         " status " + std::to_string(item->status));
    if (item->block)
        seen.blocks.emplace_back(item->block, item->block + IMAGE_BLOCK_HEAD + size_t{s.width} * s.height);
    return item->index != seen.stop_at;
}

}  // namespace

// Each image once, in order, decoded or passed over: where it lies, its size
// and what is wrong with it, the walk going on past an image too large to
// hold and ending inside a cut one or where the call says.
TEST_F(GrpTest, EachImageComesOnceInOrderWithWhereItLiesAndWhatIsWrong) {
    const Bytes a = make_block(2, 1, {5, 6}), c = make_block(3, 3, Bytes(9, 7));
    create({a, c});
    Bytes file = read_file(path());
    // Between them an image of 300 x 300 pixels, coded by hand: more than an
    // image block holds. Each row is four runs of 63 and one of 48.
    Bytes large = {0x2C, 0x01, 0x2C, 0x01};
    for (int row = 0; row < 300; ++row)
        for (uint8_t run : {0xFF, 0xFF, 0xFF, 0xFF, 0xF0}) large.insert(large.end(), {run, 3});
    const long a_end = GRP_HEADER_SIZE + 6, b_end = a_end + static_cast<long>(large.size());
    const long c_end = b_end + 4 + 2;  // 3 x 3 of one colour: a run of 3 a row
    file.insert(file.begin() + a_end, large.begin(), large.end());
    file[SIGNATURE_SIZE] = 3;
    ASSERT_EQ(static_cast<long>(file.size()), c_end + 4);
    const std::string first = "1 at 784-790 2x1 status 0";
    const std::string second = "2 at 790-" + std::to_string(b_end) + " 300x300 status 7";
    struct Case {
        const char* what;
        long cut;  // bytes kept of the file, 0 for all
        unsigned count, stop_at;
        int result;
        std::vector<std::string> lines;
        long position;  // of the stream after the walk
    };
    const std::vector<Case> cases = {
        {"all three", 0, 3, 0, 1, {first, second, "3 at " + std::to_string(b_end) + "-" + std::to_string(c_end + 4) + " 3x3 status 0"}, c_end + 4},
        {"the first two", 0, 2, 0, 1, {first, second}, b_end},
        {"none", 0, 0, 0, 1, {}, GRP_HEADER_SIZE},
        {"stopped at the first", 0, 3, 1, 0, {first}, a_end},
        {"stopped at the large one", 0, 3, 2, 0, {first, second}, b_end},
        {"cut inside the third's code", c_end + 2, 3, 0, 0,
         {first, second, "3 at " + std::to_string(b_end) + "-" + std::to_string(c_end + 2) + " 3x3 status 8"}, c_end + 2},
        {"cut inside the third's head", b_end + 3, 3, 0, 0,
         {first, second, "3 at " + std::to_string(b_end) + "-" + std::to_string(b_end + 3) + " 0x0 status 6"}, b_end + 3},
        {"cut inside the large one", b_end - 100, 3, 0, 0,
         {first, "2 at 790-" + std::to_string(b_end - 100) + " 300x300 status 7"}, b_end - 100},
    };
    for (const Case& k : cases) {
        for (const bool decode : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (decode ? ", decoded" : ", passed over"));
            write_file(path(), k.cut ? Bytes(file.begin(), file.begin() + k.cut) : file);
            GroupFile* f = grp_open(path().c_str(), MODE_READ);
            ASSERT_NE(f, nullptr);
            SeenImages seen;
            seen.stop_at = k.stop_at;
            Bytes room(decode ? GRP_MAX_BLOCK_SIZE : 0);
            EXPECT_EQ(grp_each_image(f, k.count, decode ? room.data() : nullptr, remember_image, &seen), k.result);
            EXPECT_EQ(seen.lines, k.lines);
            EXPECT_EQ(std::ftell(f->stream), k.position);
            grp_close(f);
            std::vector<Bytes> want;
            for (size_t i = 0; decode && i < k.lines.size(); ++i)
                if (k.lines[i].back() == '0') want.push_back(i == 0 ? a : c);
            EXPECT_EQ(seen.blocks, want);
        }
    }
    // Many images, the walk stopped late, then one for the rest.
    std::vector<Bytes> many;
    for (int i = 0; i < 40; ++i) many.push_back(make_block(1, 1, {static_cast<uint8_t>(i)}));
    create(many);
    for (const bool decode : {false, true}) {
        GroupFile* f = grp_open(path().c_str(), MODE_READ);
        ASSERT_NE(f, nullptr);
        SeenImages seen;
        seen.stop_at = 35;
        Bytes room(decode ? GRP_MAX_BLOCK_SIZE : 0);
        EXPECT_EQ(grp_each_image(f, 40, decode ? room.data() : nullptr, remember_image, &seen), 0);
        EXPECT_EQ(seen.lines.size(), 35u);
        EXPECT_EQ(std::ftell(f->stream), GRP_HEADER_SIZE + 35 * 5);
        seen.stop_at = 0;
        EXPECT_EQ(grp_each_image(f, 5, decode ? room.data() : nullptr, remember_image, &seen), 1);
        EXPECT_EQ(seen.lines.back(), "5 at " + std::to_string(GRP_HEADER_SIZE + 39 * 5) + "-" +
                                         std::to_string(GRP_HEADER_SIZE + 40 * 5) + " 1x1 status 0")
            << "each walk counts from its own first image";
        grp_close(f);
    }
}
