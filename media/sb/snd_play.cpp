// The sound bank's play operations on top of the Sound Blaster driver.
#include "media/sb/snd_play.h"

#include "media/sb/sb.h"

extern "C" {

int16_t snd_start(int16_t port, int16_t irq, int16_t dma) {
    if (port == 0) {
        if (!sb_detect()) return 0;
    } else {
        sb_set_config(port, irq, dma);
    }
    return sb_start();
}

void snd_stop(void) { sb_stop(); }

int16_t snd_play(const SoundEntry* entry) {
    if (!entry) return 0;
    const uint8_t tc = sound_entry_time_constant(entry);
    // Constants 241-255 ask for more than the 16-bit rate holds: they play at
    // 65,535 samples a second, the fastest it can say.
    uint32_t rate = static_cast<uint32_t>(sound_time_constant_rate(tc));
    if (rate > 0xFFFFu) rate = 0xFFFFu;
    sb_set_rate(static_cast<uint16_t>(rate));
    return sb_play(sound_entry_samples(entry), sound_entry_length(entry));
}

}  // extern "C"
