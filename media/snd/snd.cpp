// Sound bank files: header, entries, and the append that never buries or
// overwrites a counted entry.
#include "media/snd/snd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "media/common/container_file.h"
#include "platform/hw.h"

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
                buffered = static_cast<long>(pread(fd, buffer, sizeof buffer, position));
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
    if (!stream) return false;
    switch (mode) {
    case MODE_READ:
        return read_header(stream, &bank->count);
    case MODE_CREATE:
        // Emptied only once the lock is held, so that a writer still at
        // work on the file never sees it cut under it.
        zl::media::lock_for_writing(stream);
        return zl::media::empty_file(stream) && write_header(stream, 0);
    case MODE_APPEND:
        zl::media::lock_for_writing(stream);
        return read_header(stream, &bank->count) && seek_past_entries(stream, bank->count);
    }
    return false;
}

// Opens an existing file for reading and writing.
FILE* open_for_append(const char* path) { return std::fopen(path, "r+b"); }

// Opens a path for reading and writing without emptying it, created if
// missing; the create mode empties it once it holds the lock.
FILE* open_for_create(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "r+b");
    if (!stream) ::close(fd);
    return stream;
}

SoundBank* open_on(SoundBank* bank, FILE* stream, OpenMode mode) {
    if (!attach(bank, stream, mode)) {
        if (stream) std::fclose(stream);
        far_free(bank);
        return nullptr;
    }
    return bank;
}

}  // namespace

extern "C" {

SoundBank* snd_open(const char* path, OpenMode mode) {
    // The handle first: without it no file is created or emptied.
    auto* bank = static_cast<SoundBank*>(far_malloc(sizeof(SoundBank)));
    if (!bank) return nullptr;
    FILE* stream = nullptr;
    switch (mode) {
    // Reading never writes, so a write-protected bank (an installed game's)
    // can be read; only an append needs write access.
    case MODE_READ: stream = std::fopen(path, "rb"); break;
    case MODE_CREATE: stream = zl::media::open_locked(path, open_for_create); break;
    case MODE_APPEND: stream = zl::media::open_locked(path, open_for_append); break;
    }
    return open_on(bank, stream, mode);
}

SoundBank* snd_open_stream(FILE* stream, OpenMode mode) {
    if (!stream) return nullptr;
    auto* bank = static_cast<SoundBank*>(far_malloc(sizeof(SoundBank)));
    if (!bank) {
        std::fclose(stream);
        return nullptr;
    }
    return open_on(bank, stream, mode);
}

int snd_close(SoundBank* bank) {
    if (!bank) return 0;
    bool ok = true;
    if (bank->mode != MODE_READ) {
        std::clearerr(bank->stream);
        ok = std::fseek(bank->stream, 0, SEEK_SET) == 0 && write_header(bank->stream, bank->count) &&
             zl::media::flush_to_device(bank->stream);
    }
    if (std::fclose(bank->stream) != 0) ok = false;
    far_free(bank);
    return ok ? 1 : 0;
}

uint32_t snd_entry_size(SoundBank* bank) {
    const int low = std::fgetc(bank->stream);
    if (low == EOF) return 0;
    const int high = std::fgetc(bank->stream);
    if (high == EOF) {
        std::fseek(bank->stream, -1, SEEK_CUR);
        return 0;
    }
    std::fseek(bank->stream, -2, SEEK_CUR);
    return static_cast<uint32_t>(low | (high << 8)) + SND_ENTRY_HEAD;
}

int snd_read_entry(SoundBank* bank, SoundEntry* entry) {
    // The two length bytes one at a time, the rest in one block read
    // straight into the caller's entry.
    const int low = std::fgetc(bank->stream);
    if (low == EOF) return 0;
    const int high = std::fgetc(bank->stream);
    if (high == EOF) return 0;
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

}  // extern "C"
