// AUDPACK: stores the first sound block of a VOC file as the next entry of a
// sound bank.
//
//   AUDPACK <Option> <.SND> <.VOC>     option C creates the bank, A appends
//
// The VOC file is read and checked completely before the bank is touched, so
// a refused file leaves the bank as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/snd/snd.h"
#include "platform/console.h"
#include "platform/hw.h"

namespace {

// Offsets in a VOC file with the standard 26-byte header.
constexpr long voc_block_type = 26;    // 1 = sound data
constexpr long voc_samples = 32;       // after type, 24-bit length, time constant, pack
constexpr uint8_t voc_sound_data = 1;
constexpr uint8_t voc_unpacked_8bit = 0;
// The block body is the time constant, the pack type and the samples.
constexpr uint32_t voc_body_extra = 2;

[[noreturn]] void fatal_error(const char* message) {
    console_set_attribute(7);
    console_printf("\r\n%s\r\n", message);
    std::exit(1);
}

[[noreturn]] void usage() {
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
    std::exit(1);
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

// Reads the first block of the VOC file; every way in which it cannot give
// a whole 8-bit sound ends the run here.
Sound read_voc(const char* path) {
    FILE* voc = std::fopen(path, "rb");
    if (!voc) fatal_error("VOC file not found.");

    // Block type, 24-bit body length, time constant, pack type.
    uint8_t head[6];
    if (std::fseek(voc, voc_block_type, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, voc) != sizeof head)
        fatal_error("VOC file reading error.");
    if (head[0] != voc_sound_data || head[5] != voc_unpacked_8bit) fatal_error("VOC block is not 8-bit sound.");

    const uint32_t body = static_cast<uint32_t>(head[1]) | static_cast<uint32_t>(head[2]) << 8 |
                          static_cast<uint32_t>(head[3]) << 16;
    if (body < voc_body_extra) fatal_error("VOC file reading error.");
    if (body - voc_body_extra > SND_MAX_SAMPLES) fatal_error("VOC sound is too long.");

    Sound sound;
    sound.length = static_cast<uint16_t>(body - voc_body_extra);
    sound.time_constant = head[4];
    // far_malloc refuses 0 bytes, so a block without samples lands here too.
    sound.samples = static_cast<uint8_t*>(far_malloc(sound.length));
    if (!sound.samples) fatal_error("Out of the memory.");

    if (std::fseek(voc, voc_samples, SEEK_SET) != 0 ||
        std::fread(sound.samples, 1, sound.length, voc) != sound.length)
        fatal_error("VOC file reading error.");
    std::fclose(voc);
    return sound;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) usage();

    const Sound sound = read_voc(argv[3]);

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
