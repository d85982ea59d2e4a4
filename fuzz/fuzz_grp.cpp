// Group files: open, size, read and skip of every counted image, each image
// written again and read back, and an append to the input as it stands.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/grp/grp.h"
#include "platform/machine.h"

namespace {

using zl::fuzz::ExactBlock;
using zl::fuzz::MemoryStream;
using zl::fuzz::Store;
using Code = std::basic_string<uint8_t>;

// The format's reader, written out plainly: past the end of the file every
// byte counts as 255. Its reads stay within the input and its writes within
// the store's piece, so it runs without the sanitizers' checks: on grown
// inputs it decodes tens of thousands of pixels each time.
struct Reference {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool past_end = false;
    ZL_FUZZ_PLAIN uint8_t next() {
        if (at < size) return data[at++];
        past_end = true;
        return 0xFF;
    }
    // Decodes (or, with no store, passes over) the image at `at`, as a block
    // added to the store at *offset. Returns whether the image was whole in
    // the file.
    ZL_FUZZ_PLAIN bool image(Store* store, size_t* offset) {
        const uint8_t w0 = next(), w1 = next(), h0 = next(), h1 = next();
        const uint32_t w = w0 | w1 << 8, h = h0 | h1 << 8;
        if (past_end) return false;
        uint8_t* block = nullptr;
        if (store) {
            // Every pixel is set below: each row takes runs until it is full.
            *offset = store->add(IMAGE_BLOCK_HEAD + size_t{w} * h);
            block = store->at(*offset);
            block[0] = w0, block[1] = w1, block[2] = h0, block[3] = h1;
        }
        if (w == 0) return true;  // no pixels, no code
        uint32_t x = 0;
        for (uint32_t y = 0; y < h;) {
            const uint8_t b = next();
            uint32_t n = 1;
            uint8_t v = b;
            if ((b & 0xC0) == 0xC0) {
                n = b & 0x3F;
                v = next();
            }
            if (block && x < w)  // the run's pixels up to the row's end
                std::memset(block + IMAGE_BLOCK_HEAD + size_t{y} * w + x, v, std::min(n, w - x));
            x += n;
            if (past_end && !block) return false;  // the rest is known: runs of 255
            if (x >= w) {
                x = 0;
                ++y;
            }
        }
        return !past_end;
    }
};

struct Closer {
    void operator()(GroupFile* f) const { grp_close(f); }
};
using Handle = std::unique_ptr<GroupFile, Closer>;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zl::platform::reset_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every file in memory: no open, lock or sync costs a system call.
    static MemoryStream input, second_input, walk_input, copy, copy_back;
    // The images and the blocks the library reads into are kept between
    // executions: grown inputs hold tens of thousands of pixels (a run of 63
    // costs two bytes), and an allocation per image cost more than its pixels.
    static Store decoded;
    static ExactBlock block_for_library(GRP_MAX_BLOCK_SIZE);
    decoded.clear();
    // So are the lists, which would otherwise cost an allocation each time
    // they grow (and under the sanitizer a stack trace each).
    struct Image {
        size_t offset, bytes;  // in `decoded`
    };
    static std::vector<Image> images;         // the whole images, in order
    static std::vector<GrpImageSpan> passed;  // where each image passed over lies, as the reference finds it
    static std::vector<GrpImageSpan> spans;   // the same as the walk finds it
    static std::vector<uint8_t> added;        // the image appended
    images.clear();
    passed.clear();

    Handle reader(grp_open_stream(input.open(data, size), MODE_READ));
    Handle skipper(grp_open_stream(second_input.open(data, size), MODE_READ));
    ZL_FUZZ_CHECK(!reader == !skipper);
    const bool signed_header = size >= GRP_HEADER_SIZE && std::memcmp(data, GRP_SIGNATURE, SIGNATURE_SIZE) == 0 &&
                               data[SIGNATURE_SIZE] != 0;
    ZL_FUZZ_CHECK(!!reader == signed_header);

    size_t end_of_counted = 0;                 // where an append goes; 0 when the images run past the end
    if (reader) {
        ZL_FUZZ_CHECK(reader->count == data[SIGNATURE_SIZE]);
        ZL_FUZZ_CHECK(std::memcmp(reader->palette, data + SIGNATURE_SIZE + 1, PALETTE_SIZE) == 0);
        Reference ref{data, size, GRP_HEADER_SIZE};
        bool all_whole = true;
        for (unsigned i = 0; i < reader->count && all_whole; ++i) {
            const long at = std::ftell(reader->stream);
            ZL_FUZZ_CHECK(at == static_cast<long>(ref.at) && std::ftell(skipper->stream) == at);
            const uint16_t bytes = grp_image_size(reader.get());
            ZL_FUZZ_CHECK(std::ftell(reader->stream) == at);

            const size_t start = ref.at;
            const bool fits = size - start >= IMAGE_BLOCK_HEAD &&
                              uint32_t{image_block_width(data + start)} * image_block_height(data + start) +
                                      IMAGE_BLOCK_HEAD <= GRP_MAX_BLOCK_SIZE;
            size_t expected_at = 0;
            const bool whole = ref.image(fits ? &decoded : nullptr, &expected_at);
            const size_t expected_bytes =
                fits ? IMAGE_BLOCK_HEAD + size_t{image_block_width(data + start)} * image_block_height(data + start)
                     : 0;
            const size_t image_end = ref.at < size ? ref.at : size;
            ZL_FUZZ_CHECK(bytes == expected_bytes);
            const bool head = size - start >= IMAGE_BLOCK_HEAD;
            passed.push_back({static_cast<long>(start), static_cast<long>(image_end),
                              head ? image_block_width(data + start) : uint16_t{0},
                              head ? image_block_height(data + start) : uint16_t{0}, whole ? uint8_t{1} : uint8_t{0}});

            grp_skip_image(skipper.get());
            ZL_FUZZ_CHECK(std::ftell(skipper->stream) == static_cast<long>(image_end));
            if (!fits) {
                // Refused by the reader, which stays on the image.
                uint8_t untouched[IMAGE_BLOCK_HEAD] = {};
                ZL_FUZZ_CHECK(grp_read_image(reader.get(), untouched) == 0);
                ZL_FUZZ_CHECK(std::ftell(reader->stream) == at);
                std::fseek(reader->stream, static_cast<long>(image_end), SEEK_SET);
                all_whole = whole;
                continue;
            }
            // Exactly the size asked for.
            uint8_t* const block = block_for_library.unlike(decoded.at(expected_at), bytes);
            const int read = grp_read_image(reader.get(), block);
            ZL_FUZZ_CHECK(read == (whole ? 1 : 0));
            ZL_FUZZ_CHECK(std::memcmp(block, decoded.at(expected_at), bytes) == 0);
            ZL_FUZZ_CHECK(std::ftell(reader->stream) == static_cast<long>(image_end));
            if (whole) images.push_back({expected_at, bytes});
            all_whole = whole;
        }
        if (all_whole) end_of_counted = ref.at;

        // The walk passes over the same images, to the same ends, and stops
        // where the reader does.
        Handle walker(grp_open_stream(walk_input.open(data, size), MODE_READ));
        ZL_FUZZ_CHECK(!!walker);
        spans.assign(reader->count, GrpImageSpan{});
        ZL_FUZZ_CHECK(grp_walk_images(walker.get(), spans.data(), reader->count) == passed.size());
        for (size_t i = 0; i < passed.size(); ++i) {
            ZL_FUZZ_CHECK(spans[i].offset == passed[i].offset && spans[i].end == passed[i].end);
            ZL_FUZZ_CHECK(spans[i].width == passed[i].width && spans[i].height == passed[i].height);
            ZL_FUZZ_CHECK(spans[i].whole == passed[i].whole);
        }
        ZL_FUZZ_CHECK(std::ftell(walker->stream) == (passed.empty() ? GRP_HEADER_SIZE : passed.back().end));
    }
    reader.reset();
    skipper.reset();

    // Every whole image, written to a new file and read back, is the same block.
    if (!images.empty()) {
        {
            Handle out(grp_open_stream(copy.open(nullptr, 0), MODE_CREATE));
            ZL_FUZZ_CHECK(out != nullptr);
            for (const Image& image : images) {
                // Each from a block of its own size, so that a read past it shows.
                const uint8_t* const block = block_for_library.copy_of(decoded.at(image.offset), image.bytes);
                ZL_FUZZ_CHECK(grp_write_image(out.get(), block) == 1);
                ++out->count;
            }
        }
        Handle back(grp_open_stream(copy_back.open(copy.bytes().data(), copy.bytes().size()), MODE_READ));
        ZL_FUZZ_CHECK(back && back->count == images.size());
        for (const Image& image : images) {
            ZL_FUZZ_CHECK(grp_image_size(back.get()) == image.bytes);
            const uint8_t* const expected = decoded.at(image.offset);
            uint8_t* const block = block_for_library.unlike(expected, image.bytes);
            ZL_FUZZ_CHECK(grp_read_image(back.get(), block) == 1);
            ZL_FUZZ_CHECK(std::memcmp(block, expected, image.bytes) == 0);
        }
    }

    // An append to the input goes directly after its last counted image and
    // keeps every byte before it; a refused one changes nothing.
    Handle append(grp_open_stream(copy.open(data, size), MODE_APPEND));
    const bool can_append = end_of_counted != 0;
    ZL_FUZZ_CHECK(!!append == can_append);
    if (!append) {
        ZL_FUZZ_CHECK(zl::fuzz::same_as(copy.bytes(), data, size));
        return 0;
    }
    const uint8_t old_count = append->count;
    added.assign({static_cast<uint8_t>(size % 13), 0, static_cast<uint8_t>(size % 5 + 1), 0});
    for (size_t i = 0; i < size_t{added[0]} * added[2]; ++i) added.push_back(data[(i * 7) % size]);
    std::memset(append->palette, 0x15, PALETTE_SIZE);
    const int wrote = grp_write_image(append.get(), added.data());
    ZL_FUZZ_CHECK(wrote == (old_count < GRP_MAX_IMAGES ? 1 : 0));
    if (wrote) ++append->count;
    ZL_FUZZ_CHECK(grp_close(append.release()) == 1);

    const Code& after = copy.bytes();
    ZL_FUZZ_CHECK(after.size() >= end_of_counted);
    ZL_FUZZ_CHECK(after[SIGNATURE_SIZE] == old_count + wrote);
    ZL_FUZZ_CHECK(zl::fuzz::holds_at(after, GRP_HEADER_SIZE, data + GRP_HEADER_SIZE, end_of_counted - GRP_HEADER_SIZE));
    if (wrote) {
        Reference ref{after.data(), after.size(), end_of_counted};
        size_t back = 0;
        // The same head first, so that the blocks have the same size.
        ZL_FUZZ_CHECK(ref.image(&decoded, &back) &&
                      std::memcmp(decoded.at(back), added.data(), IMAGE_BLOCK_HEAD) == 0 &&
                      std::memcmp(decoded.at(back), added.data(), added.size()) == 0);
    } else {
        ZL_FUZZ_CHECK(after.size() == size &&
                      zl::fuzz::holds_at(after, GRP_HEADER_SIZE, data + GRP_HEADER_SIZE, size - GRP_HEADER_SIZE));
    }
    return 0;
}
