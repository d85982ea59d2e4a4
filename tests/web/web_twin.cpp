// The web page's run of the player, natively: the same run on the
// virtual clock, taking the page's keys at the machine times the page took
// them (as the page reports them), so that the sound card plays just what it
// played in the browser. Writes every sample the card played (raw, 8-bit
// unsigned) to OUT.raw for the browser test to compare with.
//   web_twin FONT_DIR OUT.raw KEYS FILE.grp [FILE.snd]
// KEYS: "time_ns:key,..." in the order taken (key a HOST_KEY_* code), or "-".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_backend.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tools/mediaplay/player.h"

namespace {

struct Key {
    uint64_t time_ns;
    int key;
};
std::vector<Key> keys;
size_t next = 0;

int next_key(void*) {
    if (next < keys.size() && zl::platform::now_ns() >= keys[next].time_ns) return keys[next++].key;
    return HOST_KEY_NONE;
}

// A display that shows nothing: the machine runs as with the page's.
int open(int kind, int, HostBackend* b) {
    *b = HostBackend{};
    if (kind != HOST_DISPLAY) return 0;
    b->present = [](void*, uint8_t, const uint8_t*, const uint8_t*) {};
    b->next_key = next_key;
    return 1;
}

bool parse_keys(const std::string& text) {
    if (text == "-") return true;
    size_t at = 0;
    while (at < text.size()) {
        char* end = nullptr;
        const unsigned long long t = std::strtoull(text.c_str() + at, &end, 10);
        if (*end != ':') return false;
        const long k = std::strtol(end + 1, &end, 10);
        keys.push_back({t, static_cast<int>(k)});
        if (*end == '\0') break;
        if (*end != ',') return false;
        at = static_cast<size_t>(end + 1 - text.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6 || !parse_keys(argv[3])) {
        std::fprintf(stderr, "usage: web_twin FONT_DIR OUT.raw KEYS FILE.grp [FILE.snd]\n");
        return 2;
    }
    zl::platform::use_virtual_clock();
    host_register("twin", open);
    zl::mediaplay::Options options;
    options.fonts_dir = argv[1];
    options.display = "twin";
    options.audio = "none";  // the recorder keeps the sound, as headless
    options.group_path = argv[4];
    if (argc == 6) options.sound_path = argv[5];
    // The player's run, as the page's program (web/main.cpp) makes it.
    if (zl::mediaplay::run(options, argv[0]) != zl::mediaplay::EXIT_DONE) return 1;

    const auto samples = zl::platform::audio_sink_samples();
    FILE* f = std::fopen(argv[2], "wb");
    const bool written = f && (samples.empty() || std::fwrite(samples.data(), 1, samples.size(), f) == samples.size());
    if (!f || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "web_twin: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
