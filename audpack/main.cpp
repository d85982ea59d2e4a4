// AUDPACK: stores the first sound block of a VOC file as the next entry of a
// sound bank.
//
//   AUDPACK <Option> <.SND> <.VOC>     option C creates the bank, A appends
//
// The VOC file is read once and checked completely before the bank is
// touched, so a refused file leaves the bank as it was.
#include <cstdint>
#include <cstring>

#include "media/snd/snd.h"
#include "platform/console.h"
#include "platform/hw.h"
#include "tools/common/converter.h"
#include "tools/common/voc.h"

namespace {

using namespace zl::converter;

const ConverterTexts texts{
    "audpack",
    "\r\nAUDPACK                    ",
    "USAGE: AUDPACK <Option> <.SND> <.VOC>\r\n",
    "                C : Create\r\n",
    "                A : Append\r\n",
    "\r\nStores the first sound block of an 8-bit mono VOC file as the next\r\n"
    "entry of a sound bank. Exit status 0 on success, 1 on any error.\r\n\r\n"
    "       AUDPACK --help      this text\r\n"
    "       AUDPACK --version   the version\r\n",
};

[[noreturn]] void fatal_error(const char* message) { converter_fatal(message); }

struct Sound {
    uint8_t* samples;
    uint16_t length;
    uint8_t time_constant;
};

// Enough of the file for every outcome of voc_parse.
uint8_t voc_bytes[VOC_MAX_NEEDED];

// Reads the VOC file once and takes its first block; a VOC file that is the
// bank itself, and every way in which it cannot give a whole 8-bit sound,
// end the run here, in that order.
Sound read_voc(const char* path, const char* bank_path) {
    const int fd = zl::os::os_open(path, zl::os::OPEN_READ);
    if (fd < 0) fatal_error("VOC file not found.");
    zl::os::FileId id;
    if (!zl::os::os_identity(fd, id)) fatal_error("VOC file reading error.");
    if (converter_same_file(bank_path, id)) fatal_error("VOC file and SND file are the same file.");
    size_t size = 0;
    while (size < sizeof voc_bytes) {
        const long n = zl::os::os_read(fd, voc_bytes + size, sizeof voc_bytes - size);
        if (n < 0) fatal_error("VOC file reading error.");
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    zl::os::os_close(fd);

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

}  // namespace

int main(int argc, char** argv) {
    converter_start(argc, argv, texts);

    const Sound sound = read_voc(argv[3], argv[2]);

    SoundBank* bank = nullptr;
    if (converter_is_option(argv[1], 'C'))
        bank = snd_open(argv[2], MODE_CREATE);
    else if (converter_is_option(argv[1], 'A'))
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
