// The page's player run natively and headless, for the browser test to
// compare with: on the virtual clock, it writes the screen through the DAC
// (320 x 200 x RGB, raw) each time the player waits for a key, takes the key
// once the bank has played out, and at the end writes every sample the card
// played (raw, 8-bit unsigned) with one "period_ns count" line per run.
//   web_twin FONT_DIR OUT_DIR NAME FILE.grp [FILE.snd]
#include <cstdio>
#include <string>

#include "platform/display.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "web/player.h"

namespace {

struct Twin {
    std::string out;
    bool done = false;  // the player waits and the sounds are over
    bool failed = false;
};

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void waiting(void* user, int index, bool sounds_done) {
    auto& t = *static_cast<Twin*>(user);
    char name[32];
    std::snprintf(name, sizeof name, "/%03d.rgb", index);
    const auto rgb = zl::platform::to_rgb(video_memory(), zl::platform::dac_palette());
    if (!write_file(t.out + name, rgb.data(), rgb.size())) t.failed = true;
    t.done = sounds_done;
}

int next_key(void* user) {
    auto& t = *static_cast<Twin*>(user);
    if (!t.done) return zl::web::key_none;
    t.done = false;
    return zl::web::key_next;
}

int quit_requested(void*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: web_twin FONT_DIR OUT_DIR NAME FILE.grp [FILE.snd]\n");
        return 2;
    }
    zl::platform::use_virtual_clock();
    Twin twin{argv[2]};
    zl::web::PlayerOptions o;
    o.font_dir = argv[1];
    o.grp_name = argv[3];
    o.grp_path = argv[4];
    if (argc == 6) o.snd_path = o.snd_name = argv[5];
    const int status = zl::web::play(o, {next_key, quit_requested, waiting, &twin});

    const auto samples = zl::platform::audio_sink_samples();
    std::string runs;
    for (const auto& r : zl::platform::audio_sink_runs())
        runs += std::to_string(r.period_ns) + " " + std::to_string(r.samples.size()) + "\n";
    if (!write_file(twin.out + "/audio.raw", samples.data(), samples.size()) ||
        !write_file(twin.out + "/audio.runs", runs.data(), runs.size()) || twin.failed) {
        std::fprintf(stderr, "web_twin: cannot write into %s\n", twin.out.c_str());
        return 1;
    }
    return status;
}
