// AUDPACK: stores the first sound block of a VOC file as the next entry of a
// sound bank.
//
//   AUDPACK <Option> <.SND> <.VOC>     option C creates the bank, A appends
//
// The VOC file is read once and checked completely before the bank is
// touched, so a refused file leaves the bank as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/snd/snd.h"
#include "platform/console.h"
#include "platform/hw.h"
#include "tools/common/voc.h"

#ifndef ZL_VERSION
#define ZL_VERSION "unknown"
#endif

namespace {

[[noreturn]] void fatal_error(const char* message) {
    console_set_attribute(7);
    console_printf("\r\n%s\r\n", message);
    std::exit(1);
}

void banner_and_usage() {
    console_set_attribute(15);
    console_write("\r\nAUDPACK                    ");
    console_set_attribute(9);
    console_write("- zorlam -\r\n\r\n");
    console_set_attribute(7);
    console_write("USAGE: AUDPACK <Option> <.SND> <.VOC>\r\n");
    console_set_attribute(7);
    console_write("                C : Create\r\n");
    console_set_attribute(7);
    console_write("                A : Append\r\n");
}

[[noreturn]] void usage() {
    banner_and_usage();
    std::exit(1);
}

[[noreturn]] void help() {
    banner_and_usage();
    console_set_attribute(7);
    console_write("\r\nStores the first sound block of an 8-bit mono VOC file as the next\r\n"
                  "entry of a sound bank. Exit status 0 on success, 1 on any error.\r\n\r\n"
                  "       AUDPACK --help      this text\r\n"
                  "       AUDPACK --version   the version\r\n");
    std::exit(0);
}

[[noreturn]] void version() {
    std::printf("audpack (zorlam media toolkit) %s\n", ZL_VERSION);
    std::exit(0);
}

// The whole argument must be the one letter, in either case.
bool is_option(const char* argument, char letter) {
    return argument[0] != '\0' && argument[1] == '\0' &&
           (argument[0] == letter || argument[0] == letter - 'A' + 'a');
}

struct Sound {
    uint8_t* samples;
    uint16_t length;
    uint8_t time_constant;
};

// Enough of the file for every outcome of voc_parse.
uint8_t voc_bytes[VOC_MAX_NEEDED];

// Reads the VOC file once and takes its first block; every way in which it
// cannot give a whole 8-bit sound ends the run here. `id` is the file's
// identity, for the same-file test.
Sound read_voc(const char* path, struct stat* id) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal_error("VOC file not found.");
    if (fstat(fd, id) != 0) fatal_error("VOC file reading error.");
    size_t size = 0;
    while (size < sizeof voc_bytes) {
        const ssize_t n = read(fd, voc_bytes + size, sizeof voc_bytes - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fatal_error("VOC file reading error.");
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    close(fd);

    VocSound voc;
    const VocStatus status = voc_parse(voc_bytes, size, &voc);
    if (status != VOC_OK && status != VOC_SHORT_SAMPLES) fatal_error(voc_status_message(status));
    // The samples live in far memory, as the driver that plays them needs;
    // without it the run ends here, even for a file cut short.
    Sound sound{static_cast<uint8_t*>(far_malloc(voc.length)), voc.length, voc.time_constant};
    if (!sound.samples) fatal_error("Out of the memory.");
    if (status != VOC_OK) fatal_error(voc_status_message(status));
    std::memcpy(sound.samples, voc.samples, voc.length);
    return sound;
}

// Whether `path` names the file `id` describes (links included).
bool same_file(const char* path, const struct stat& id) {
    struct stat other;
    return stat(path, &other) == 0 && other.st_dev == id.st_dev && other.st_ino == id.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit then fails the write, which is reported, instead of
    // ending the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) help();
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) version();
    if (argc < 4) usage();

    struct stat voc_id;
    const Sound sound = read_voc(argv[3], &voc_id);
    if (same_file(argv[2], voc_id)) fatal_error("VOC file and SND file are the same file.");

    SoundBank* bank = nullptr;
    if (is_option(argv[1], 'C'))
        bank = snd_open(argv[2], MODE_CREATE);
    else if (is_option(argv[1], 'A'))
        bank = snd_open(argv[2], MODE_APPEND);
    if (!bank) fatal_error("SND file not found.");

    if (bank->count >= SND_MAX_ENTRIES) fatal_error("SND file is full.");
    if (!snd_write_entry(bank, sound.samples, sound.length, sound.time_constant))
        fatal_error("SND file writting error.");
    far_free(sound.samples);
    if (!snd_close(bank)) fatal_error("SND file writting error.");

    console_set_attribute(7);
    console_write("Converting Completed.\r\n");
    return 0;
}
