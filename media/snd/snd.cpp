// Sound bank files: header, entries, and the append that never buries or
// overwrites a counted entry.
#include "media/snd/snd.h"

#include <cstdio>
#include <cstring>

#include "media/common/container_file.h"
#include "platform/os_file.h"

namespace {

// True when the stream holds the signature and a count byte that is not 0;
// the stream then stands at offset 16, on the first entry.
bool read_header(FILE* stream, uint8_t* count) {
    uint8_t header[SND_HEADER_SIZE];
    if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
    if (std::fread(header, 1, sizeof header, stream) != sizeof header) return false;
    if (std::memcmp(header, SND_SIGNATURE, SIGNATURE_SIZE) != 0) return false;
    *count = header[SIGNATURE_SIZE];
    return *count != 0;
}

bool write_header(FILE* stream, uint8_t count) {
    uint8_t header[SND_HEADER_SIZE];
    std::memcpy(header, SND_SIGNATURE, SIGNATURE_SIZE);
    header[SIGNATURE_SIZE] = count;
    return std::fwrite(header, 1, sizeof header, stream) == sizeof header;
}

// Puts the stream directly after the last counted entry. Anything beyond it
// is debris of an append that did not finish: the next entry goes over it.
// False when the counted entries do not all lie within the file. The walk
// needs only the two length bytes of each entry: it reads a small window at
// an entry's head, passes the entries that lie in it, and seeks over the
// samples of larger ones without reading them.
bool seek_past_entries(FILE* stream, uint8_t count) {
    if (std::fseek(stream, 0, SEEK_END) != 0) return false;
    const long file_size = std::ftell(stream);
    if (file_size < 0) return false;
    const int fd = fileno(stream);
    uint8_t buffer[4096];
    long buffer_start = 0;  // file offset of buffer[0]
    long buffered = 0;      // bytes held
    long position = SND_HEADER_SIZE;
    for (unsigned i = 0; i < count; ++i) {
        if (position + 2 > file_size) return false;
        if (position < buffer_start || position + 2 > buffer_start + buffered) {
            // One call per window: pread where there is a descriptor, which
            // leaves the stream's own position alone.
            buffer_start = position;
            if (fd >= 0) {
                buffered = zl::os::os_pread(fd, buffer, sizeof buffer, position);
            } else {
                if (std::fseek(stream, position, SEEK_SET) != 0) return false;
                buffered = static_cast<long>(std::fread(buffer, 1, sizeof buffer, stream));
            }
            if (buffered < 2) return false;
        }
        const uint8_t* head = buffer + (position - buffer_start);
        position += static_cast<long>(head[0] | (head[1] << 8)) + SND_ENTRY_HEAD;
        if (position > file_size) return false;
    }
    return std::fseek(stream, position, SEEK_SET) == 0;
}

// Opens the handle on its stream; false (the caller releases both) when the
// file is not a sound bank the mode can use.
bool attach(SoundBank* bank, FILE* stream, OpenMode mode) {
    bank->count = 0;
    bank->mode = static_cast<uint8_t>(mode);
    bank->stream = stream;
    bank->room = 0;
    return stream && zl::media::start_container(
                         stream, mode, [&] { return read_header(stream, &bank->count); },
                         [&] { return write_header(stream, 0); },
                         [&] { return seek_past_entries(stream, bank->count); });
}

}  // namespace

extern "C" {

SoundBank* snd_open(const char* path, OpenMode mode) { return zl::media::open_container<SoundBank>(path, mode, attach); }
SoundBank* snd_open_stream(FILE* stream, OpenMode mode) {
    return zl::media::open_container_stream<SoundBank>(stream, mode, attach);
}
int snd_close(SoundBank* bank) {
    return zl::media::close_container(bank, [](SoundBank* b) { return write_header(b->stream, b->count); });
}

uint32_t snd_entry_size(SoundBank* bank) {
    bank->room = 0;
    const int low = std::fgetc(bank->stream);
    if (low == EOF) return 0;
    const int high = std::fgetc(bank->stream);
    if (high == EOF) {
        std::fseek(bank->stream, -1, SEEK_CUR);
        return 0;
    }
    std::fseek(bank->stream, -2, SEEK_CUR);
    bank->room = static_cast<uint32_t>(low | (high << 8)) + SND_ENTRY_HEAD;
    return bank->room;
}

int snd_read_entry(SoundBank* bank, SoundEntry* entry) {
    // The two length bytes one at a time, the rest in one block read
    // straight into the caller's entry.
    const uint32_t room = bank->room;
    bank->room = 0;
    const int low = std::fgetc(bank->stream);
    if (low == EOF) return 0;
    const int high = std::fgetc(bank->stream);
    if (high == EOF) return 0;
    // An entry longer than snd_entry_size said (the file changed since) is
    // refused before anything is stored: the entry was sized for that one.
    if (room != 0 && static_cast<uint32_t>(low | (high << 8)) + SND_ENTRY_HEAD > room) {
        std::fseek(bank->stream, -2, SEEK_CUR);
        return 0;
    }
    entry[0] = static_cast<uint8_t>(low);
    entry[1] = static_cast<uint8_t>(high);
    const size_t rest = static_cast<size_t>(sound_entry_length(entry)) + 1;
    return std::fread(entry + 2, 1, rest, bank->stream) == rest ? 1 : 0;
}

int snd_write_entry(SoundBank* bank, const uint8_t* samples, uint16_t length, uint8_t time_constant) {
    if (!bank || bank->mode == MODE_READ) return 0;
    if (bank->count >= SND_MAX_ENTRIES) return 0;  // the count byte would wrap to 0
    if (length > 0 && !samples) return 0;

    const long start = std::ftell(bank->stream);
    if (start < 0) return 0;
    const uint8_t head[SND_ENTRY_HEAD] = {static_cast<uint8_t>(length & 0xFF),
                                          static_cast<uint8_t>(length >> 8), time_constant};
    // On the device before the header is rewritten, so that the header never
    // counts an entry whose bytes a crash could lose; a full disk shows here,
    // while the header on disk still has the old count.
    const bool ok = std::fwrite(head, 1, sizeof head, bank->stream) == sizeof head &&
                    std::fwrite(samples ? samples : head, 1, length, bank->stream) == length &&
                    zl::media::flush_to_device(bank->stream);
    if (!ok) {
        std::clearerr(bank->stream);
        std::fseek(bank->stream, start, SEEK_SET);
        return 0;
    }
    bank->count = static_cast<uint8_t>(bank->count + 1);
    return 1;
}

SndStatus snd_check_header(const char* path, SndHeaderInfo* info) {
    SndHeaderInfo read{};
    uint8_t header[SND_HEADER_SIZE];
    const bool opened = zl::media::read_header_start(path, header, sizeof header, read);
    if (info) *info = read;
    if (!opened) return SND_NOT_FOUND;
    if (!zl::media::has_signature(header, read.header_bytes, SND_SIGNATURE)) return SND_NO_SIGNATURE;
    if (read.header_bytes < SND_HEADER_SIZE) return SND_NO_COUNT;
    if (read.count == 0) return SND_NO_ENTRIES;
    return SND_OK;
}

int snd_each_entry(SoundBank* bank, unsigned count, SoundEntry* room, SndEntryVisit visit, void* user) {
    if (!bank || !visit) return 0;
    std::FILE* stream = bank->stream;
    const long start = std::ftell(stream);
    if (start < 0 || std::fseek(stream, 0, SEEK_END) != 0) return 0;
    const long file_size = std::ftell(stream);
    if (file_size < 0 || std::fseek(stream, start, SEEK_SET) != 0) return 0;
    for (unsigned i = 1; i <= count; ++i) {
        SndItem item{};
        item.index = i;
        item.offset = std::ftell(stream);
        uint8_t head[SND_ENTRY_HEAD] = {};
        const size_t got = std::fread(head, 1, sizeof head, stream);
        std::fseek(stream, item.offset, SEEK_SET);
        item.length = got >= 2 ? sound_entry_length(head) : 0;
        item.time_constant = got >= 3 ? sound_entry_time_constant(head) : 0;
        const long size = static_cast<long>(item.length) + SND_ENTRY_HEAD;
        if (got < 2) {
            item.status = SND_HEAD_CUT_SHORT;
        } else if (room) {
            // The library's own read, which the stream's buffering serves.
            item.status = snd_read_entry(bank, room) ? SND_OK : SND_ENTRY_CUT_SHORT;
            if (item.status == SND_OK) item.entry = room;
        } else {
            item.status = file_size - item.offset >= size ? SND_OK : SND_ENTRY_CUT_SHORT;
        }
        item.end = item.status == SND_OK ? item.offset + size : file_size;
        std::fseek(stream, item.end, SEEK_SET);
        if (!visit(user, &item) || item.status != SND_OK) return 0;
    }
    return 1;
}

}  // extern "C"
