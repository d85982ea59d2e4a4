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
#include <string>
#include <utility>
#include <vector>

#include "media/fx/delay.h"
#include "media/sb/sb.h"
#include "media/sb/snd_play.h"
#include "media/snd/snd.h"
#include "platform/pc.h"
#include "tools/common/sample_cli.h"

namespace {

using namespace zl::sample;

// Reads the whole bank into memory and checks each requested entry number before the card is
// started, so a damaged bank or a wrong number ends the run without a sound. sample_main then
// starts the card, plays the chosen copies in order, waits for silence, stops the card and only
// then writes the WAV. Bad arguments leave through usage and run-time failures through fail;
// neither returns, so the code after such a check can rely on it.
const SampleCommandLine command_line = {
    "sbplay", "sbplay [-c port,irq,dma] [-a ms] <bank.snd> <out.wav> [entry ...]",
    "Plays entries of a sound bank on the emulated Sound Blaster and writes what\n"
    "the card played to a WAV file (8-bit unsigned mono).\n"
    "\n"
    "  -c port,irq,dma  use the card there (such as 0x220,7,1); without it the\n"
    "                   card is detected\n"
    "  -a ms            start each entry ms milliseconds after the one before\n"
    "                   started (0-60000), so the two are mixed; without it\n"
    "                   each starts when the one before has ended\n"
    "  entry ...        entries to play, numbered from 1; without any, all\n"
    "  --help, --version\n"
    "\n"
    ZL_SAMPLE_EXIT_STATUSES
    "Run with ZL_CLOCK=virtual to take no wall time.\n"};

// Leaves through std::exit, which runs no destructors for the caller's locals, so callers close
// the bank or stop the card first.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "sbplay: %s\n", message.c_str());
    std::exit(EXIT_FAILED);
}

[[noreturn]] void usage() { usage_error(command_line); }

// A whole number in C notation no larger than max.
bool parse_number(const char* text, unsigned long max, unsigned long& value) {
    // Turns away the empty string, and the signs and leading spaces that strtoul would accept:
    // "-1" would otherwise wrap to a huge value.
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    // Base 0 reads 0x220 as hexadecimal and a leading 0 as octal, so "010" is 8. The value is
    // stored even when the check below fails.
    value = std::strtoul(text, &end, 0);
    return *end == '\0' && value <= max;
}

void wait_until_quiet() {
    while (sb_is_playing()) delay_ms(1);
}

}  // namespace

namespace {

int sample_main(int argc, char** argv) {
    start_sample(argc, argv, command_line);
    // Zeros stand for "no -c given", which is why a port of 0 is refused below while irq 0 and dma
    // 0 pass.
    int16_t port = 0, irq = 0, dma = 0;
    // Negative means no -a; 0 is a real setting that starts the next entry without waiting.
    long after_ms = -1;
    int arg = 1;
    bool configured = false, delayed = false;  // each option once
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        // exchange returns the old flag while setting it, so the first use passes and the second
        // is caught; && keeps one option from setting the other's flag.
        if ((std::strcmp(argv[arg], "-c") == 0 && std::exchange(configured, true)) ||
            (std::strcmp(argv[arg], "-a") == 0 && std::exchange(delayed, true))) {
            std::fprintf(stderr, "sbplay: %s given twice\n", argv[arg]);
            usage();
        }
        if (std::strcmp(argv[arg], "-c") == 0 && arg + 1 < argc) {
            const char* text = argv[++arg];
            const char* comma1 = std::strchr(text, ',');
            const char* comma2 = comma1 ? std::strchr(comma1 + 1, ',') : nullptr;
            if (!comma2) usage();
            unsigned long p = 0, i = 0, d = 0;
            const std::string ps(text, comma1), is(comma1 + 1, comma2);
            // The last field runs to the end of the argument, so a fourth one, as in
            // "0x220,7,1,5", fails at its comma.
            if (!parse_number(ps.c_str(), 0xFFF0, p) || p == 0 || !parse_number(is.c_str(), 7, i) ||
                !parse_number(comma2 + 1, 3, d))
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
    const std::string wav_path = argv[arg + 1];
    std::vector<unsigned long> wanted;
    for (int i = arg + 2; i < argc; ++i) {
        unsigned long n = 0;
        if (!parse_number(argv[i], 0xFFFFFFFFul, n) || n == 0) usage();
        wanted.push_back(n);
    }

    refuse_own_input(command_line.name, wav_path, {bank_path});
    SoundBank* bank = snd_open(bank_path, MODE_READ);
    if (!bank) fail(std::string("cannot open the sound bank ") + bank_path);
    std::vector<std::vector<uint8_t>> entries;
    std::vector<uint8_t> room(SND_MAX_ENTRY_SIZE);
    const auto keep = [](void* user, const SndItem* item) {
        if (item->status != SND_OK) return 0;
        // Copies the entry out, so playback needs neither the shared read buffer nor the open
        // bank.
        static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(
            item->entry, item->entry + sound_entry_size(item->entry));
        return 1;
    };
    const bool whole = snd_each_entry(bank, bank->count, room.data(), keep, &entries) != 0;
    snd_close(bank);
    if (!whole) fail(std::string("the sound bank ") + bank_path + " is damaged");

    std::vector<size_t> order;
    for (unsigned long n : wanted) {
        if (n > entries.size())
            fail("no entry " + std::to_string(n) + " in the sound bank (it holds " + std::to_string(entries.size()) +
                 ")");
        order.push_back(n - 1);
    }
    // Empty only when no entry was named, since each named one was either added or ended the run.
    if (order.empty())
        for (size_t i = 0; i < entries.size(); ++i) order.push_back(i);

    if (!snd_start(port, irq, dma)) fail("no sound card found");
    for (size_t n = 0; n < order.size(); ++n) {
        if (n > 0) {
            if (after_ms >= 0) delay_ms(static_cast<uint32_t>(after_ms));
            else wait_until_quiet();
        }
        const SoundEntry* entry = entries[order[n]].data();
        // The wait above has already happened, so with -a 500 an empty second entry still puts the
        // third about 1000 ms after the first.
        if (sound_entry_length(entry) == 0) continue;  // nothing to hear
        if (!snd_play(entry)) {
            snd_stop();
            fail("not enough memory to play the sound");
        }
    }
    // The loop waits only between entries; without this the last one, or several overlapping under
    // -a, would be cut off by snd_stop.
    wait_until_quiet();
    snd_stop();

    if (!replace_file(wav_path, [](std::FILE* stream) { return zl::platform::audio_sink_write_wav(stream); }))
        fail("cannot write " + wav_path);
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) { return zl::sample::run_main("sbplay", sample_main, argc, argv); }
