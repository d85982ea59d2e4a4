// Sound banks: open, size and read of every counted entry, the entries
// written to a new bank and read back, and an append to the input as it
// stands.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/snd/snd.h"
#include "platform/machine.h"

namespace {

using zl::fuzz::MemoryStream;
using Code = std::basic_string<uint8_t>;

struct Closer {
    void operator()(SoundBank* b) const { snd_close(b); }
};
using Handle = std::unique_ptr<SoundBank, Closer>;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zl::platform::reset_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every file in memory: no open, lock or sync costs a system call.
    static MemoryStream input, copy, copy_back;

    Handle reader(snd_open_stream(input.open(data, size), MODE_READ));
    const bool signed_header = size >= SND_HEADER_SIZE && std::memcmp(data, SND_SIGNATURE, SIGNATURE_SIZE) == 0 &&
                               data[SIGNATURE_SIZE] != 0;
    ZL_FUZZ_CHECK(!!reader == signed_header);

    // The whole entries, as they lie in the input (each is checked to read
    // back equal to its bytes there).
    struct Span {
        size_t at, size;
    };
    std::vector<Span> entries;
    size_t end_of_counted = 0;  // where an append goes; 0 when the entries run past the end
    if (reader) {
        ZL_FUZZ_CHECK(reader->count == data[SIGNATURE_SIZE]);
        size_t at = SND_HEADER_SIZE;
        bool all_whole = true;
        for (unsigned i = 0; i < reader->count && all_whole; ++i) {
            ZL_FUZZ_CHECK(std::ftell(reader->stream) == static_cast<long>(at));
            const uint32_t bytes = snd_entry_size(reader.get());
            ZL_FUZZ_CHECK(std::ftell(reader->stream) == static_cast<long>(at));
            if (size - at < 2) {
                ZL_FUZZ_CHECK(bytes == 0);
                all_whole = false;
                break;
            }
            const uint32_t expected = (data[at] | data[at + 1] << 8) + SND_ENTRY_HEAD;
            ZL_FUZZ_CHECK(bytes == expected);
            const auto entry = std::make_unique_for_overwrite<uint8_t[]>(bytes);  // exactly the size asked for
            const bool whole = size - at >= bytes;
            ZL_FUZZ_CHECK(snd_read_entry(reader.get(), entry.get()) == (whole ? 1 : 0));
            if (!whole) {
                all_whole = false;
                break;
            }
            ZL_FUZZ_CHECK(std::memcmp(entry.get(), data + at, bytes) == 0);
            entries.push_back({at, bytes});
            at += bytes;
        }
        if (all_whole) end_of_counted = at;
    }
    reader.reset();

    // The whole entries, written to a new bank and read back, are the same.
    if (!entries.empty()) {
        {
            Handle out(snd_open_stream(copy.open(nullptr, 0), MODE_CREATE));
            ZL_FUZZ_CHECK(out != nullptr);
            for (const Span& e : entries)
                ZL_FUZZ_CHECK(snd_write_entry(out.get(), sound_entry_samples(data + e.at), sound_entry_length(data + e.at),
                                              sound_entry_time_constant(data + e.at)) == 1);
            ZL_FUZZ_CHECK(out->count == entries.size());
        }
        Code expected(reinterpret_cast<const uint8_t*>(SND_SIGNATURE), SIGNATURE_SIZE);
        expected.push_back(static_cast<uint8_t>(entries.size()));
        for (const Span& e : entries) expected.append(data + e.at, e.size);
        ZL_FUZZ_CHECK(zl::fuzz::same_as(copy.bytes(), expected.data(), expected.size()));
        Handle back(snd_open_stream(copy_back.open(copy.bytes().data(), copy.bytes().size()), MODE_READ));
        ZL_FUZZ_CHECK(back && back->count == entries.size());
        for (const Span& e : entries) {
            ZL_FUZZ_CHECK(snd_entry_size(back.get()) == e.size);
            const auto entry = std::make_unique_for_overwrite<uint8_t[]>(e.size);
            ZL_FUZZ_CHECK(snd_read_entry(back.get(), entry.get()) == 1 &&
                          std::memcmp(entry.get(), data + e.at, e.size) == 0);
        }
    }

    // An append to the input goes directly after its last counted entry and
    // keeps every byte before it; a refused one changes nothing.
    Handle append(snd_open_stream(copy.open(data, size), MODE_APPEND));
    ZL_FUZZ_CHECK(!!append == (end_of_counted != 0));
    if (!append) {
        ZL_FUZZ_CHECK(zl::fuzz::same_as(copy.bytes(), data, size));
        return 0;
    }
    const uint8_t old_count = append->count;
    const auto length = static_cast<uint16_t>(size % 29);
    const uint8_t time_constant = data[size / 2];
    const int wrote = snd_write_entry(append.get(), data, length, time_constant);
    ZL_FUZZ_CHECK(wrote == (old_count < SND_MAX_ENTRIES ? 1 : 0));
    ZL_FUZZ_CHECK(append->count == old_count + wrote);
    ZL_FUZZ_CHECK(snd_close(append.release()) == 1);

    const Code& after = copy.bytes();
    ZL_FUZZ_CHECK(after.size() >= end_of_counted && after[SIGNATURE_SIZE] == old_count + wrote);
    ZL_FUZZ_CHECK(zl::fuzz::holds_at(after, SND_HEADER_SIZE, data + SND_HEADER_SIZE, end_of_counted - SND_HEADER_SIZE));
    if (wrote) {
        Code entry = {static_cast<uint8_t>(length), 0, time_constant};
        entry.append(data, length);
        ZL_FUZZ_CHECK(zl::fuzz::holds_at(after, end_of_counted, entry.data(), entry.size()));
    } else {
        ZL_FUZZ_CHECK(zl::fuzz::same_as(after, data, size));
    }
    return 0;
}
