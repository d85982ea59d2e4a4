// SBPLAY: plays entries of a sound bank through snd_start, snd_play and
// snd_stop, and writes what the card played to a WAV file.
//
//   sbplay [-c port,irq,dma] [-a ms] <bank.snd> <out.wav> [entry ...]
//
// Without -c the card is detected. Entries are numbered from 1; without any,
// all are played in order. Each entry starts when the one before has ended,
// or, with -a, ms milliseconds after the one before started, so that it is
// mixed into the rest of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/fx/delay.h"
#include "media/sb/sb.h"
#include "media/sb/snd_play.h"
#include "media/snd/snd.h"
#include "platform/pc.h"

namespace {

[[noreturn]] void fail(const char* message) {
    std::printf("%s\n", message);
    std::exit(1);
}

[[noreturn]] void usage() {
    std::printf("usage: sbplay [-c port,irq,dma] [-a ms] <bank.snd> <out.wav> [entry ...]\n");
    std::exit(1);
}

bool parse_number(const char* text, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 0);
    return end != text && *end == '\0' && value <= max;
}

void wait_until_quiet() {
    while (sb_is_playing()) delay_ms(1);
}

}  // namespace

int main(int argc, char** argv) {
    int16_t port = 0, irq = 0, dma = 0;
    long after_ms = -1;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "-c") == 0 && arg + 1 < argc) {
            int p = 0, i = 0, d = 0;
            if (std::sscanf(argv[++arg], "%i,%i,%i", &p, &i, &d) != 3 || p <= 0 || p > 0xFFF0 || i < 0 ||
                i > 7 || d < 0 || d > 3)
                usage();
            port = static_cast<int16_t>(p);
            irq = static_cast<int16_t>(i);
            dma = static_cast<int16_t>(d);
        } else if (std::strcmp(argv[arg], "-a") == 0 && arg + 1 < argc) {
            unsigned long ms = 0;
            if (!parse_number(argv[++arg], 60000, ms)) usage();
            after_ms = static_cast<long>(ms);
        } else {
            usage();
        }
    }
    if (argc - arg < 2) usage();
    const char* bank_path = argv[arg];
    const char* wav_path = argv[arg + 1];

    SoundBank* bank = snd_open(bank_path, MODE_READ);
    if (!bank) fail("Cannot open the sound bank.");
    std::vector<std::vector<uint8_t>> entries;
    for (unsigned i = 0; i < bank->count; ++i) {
        const uint32_t size = snd_entry_size(bank);
        std::vector<uint8_t> entry(size);
        if (size == 0 || !snd_read_entry(bank, entry.data())) fail("The sound bank is damaged.");
        entries.push_back(std::move(entry));
    }
    snd_close(bank);

    std::vector<size_t> order;
    for (int i = arg + 2; i < argc; ++i) {
        unsigned long n = 0;
        if (!parse_number(argv[i], entries.size(), n) || n == 0) fail("No such entry in the sound bank.");
        order.push_back(n - 1);
    }
    if (order.empty())
        for (size_t i = 0; i < entries.size(); ++i) order.push_back(i);

    if (!snd_start(port, irq, dma)) fail("No sound card found.");
    for (size_t n = 0; n < order.size(); ++n) {
        if (n > 0) {
            if (after_ms >= 0) delay_ms(static_cast<uint32_t>(after_ms));
            else wait_until_quiet();
        }
        const SoundEntry* entry = entries[order[n]].data();
        if (sound_entry_length(entry) == 0) continue;  // nothing to hear
        if (!snd_play(entry)) {
            snd_stop();
            fail("Not enough memory to play the sound.");
        }
    }
    wait_until_quiet();
    snd_stop();

    if (!zl::platform::audio_sink_write_wav(wav_path)) fail("Cannot write the WAV file.");
    return 0;
}
