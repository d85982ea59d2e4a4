// Songs on the FM chip: libadplug's players drive a Copl of our own whose
// every register write goes out through the chip's ports, and the player's
// ticks come from IRQ 0 or from the program's own timer.
#include "media/music/music.h"

#include <adplug/dro.h>
#include <adplug/dro2.h>
#include <adplug/fprovide.h>
#include <adplug/imf.h>
#include <adplug/mid.h>
#include <adplug/opl.h>
#include <adplug/rad2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "platform/fm/fm.h"
#include "platform/hw.h"

namespace {

constexpr uint16_t base_port = MUSIC_BASE_PORT;
constexpr double timer_hz = 1193182.0;        // the 8254's input
constexpr uint32_t bios_divisor = 65536;      // 18.2 Hz
constexpr uint32_t fastest_divisor = 597;     // about 2,000 interrupts a second
constexpr int status_reads_after_index = 6;   // 3.3 us at 1 us a read
constexpr int status_reads_after_data = 35;   // 23 us
constexpr int most_ticks_a_call = 10000;      // a song asking for more is broken

// Interrupts off for a scope, then as they were: the song's state and the
// chip's index/data pairs are shared with the timer handler that plays it.
class InterruptsOff {
public:
    InterruptsOff() : were_on_(cpu_interrupts_enabled() != 0) { cpu_disable_interrupts(); }
    ~InterruptsOff() {
        if (were_on_) cpu_enable_interrupts();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool were_on_;
};

// The chip behind its ports, as libadplug's players see it. The players'
// operator levels (registers 0x40-0x55) are kept as written and sent with
// the module's volume applied; key-on bits are kept for music_stop.
class PortOpl final : public Copl {
public:
    PortOpl() { currType = TYPE_OPL3; }
    void write(int reg, int val) override {
        const int bank = currChip & 1;
        const auto r = static_cast<uint8_t>(reg);
        const auto v = static_cast<uint8_t>(val);
        written_[static_cast<size_t>(bank)][r] = v;
        out(bank, r, r >= 0x40 && r <= 0x55 ? level(bank, r) : v);
    }
    void init() override {}

    // Sends every operator level again (after a volume change or a pause).
    void refresh_levels() {
        for (int bank = 0; bank < 2; ++bank)
            for (uint8_t r = 0x40; r <= 0x55; ++r)
                if ((r & 7) < 6) out(bank, r, level(bank, r));
    }
    // Keys every channel off.
    void silence() {
        for (int bank = 0; bank < 2; ++bank)
            for (uint8_t r = 0xB0; r <= 0xB8; ++r) {
                const uint8_t v = written_[static_cast<size_t>(bank)][r];
                if (v & 0x20) out(bank, r, static_cast<uint8_t>(v & ~0x20));
                written_[static_cast<size_t>(bank)][r] = static_cast<uint8_t>(v & ~0x20);
            }
    }
    void forget() {
        for (auto& b : written_) b.fill(0);
    }
    int attenuation = 0;  // total-level steps (0.75 dB) added, 63 mutes

private:
    static void out(int bank, uint8_t reg, uint8_t value) {
        const InterruptsOff off;  // the index and its data stay together
        const auto index_port = static_cast<uint16_t>(base_port + 2 * bank);
        port_out8(index_port, reg);
        for (int i = 0; i < status_reads_after_index; ++i) (void)port_in8(base_port);
        port_out8(static_cast<uint16_t>(index_port + 1), value);
        for (int i = 0; i < status_reads_after_data; ++i) (void)port_in8(base_port);
    }
    // An operator's level with the volume: carriers always, modulators too
    // where the channel adds both operators (connection bit of 0xC0 + channel).
    uint8_t level(int bank, uint8_t reg) const {
        const uint8_t v = written_[static_cast<size_t>(bank)][reg];
        if (attenuation == 0) return v;
        const int op = reg - 0x40;
        const int channel = (op / 8) * 3 + (op % 8) % 3;
        const bool carrier = (op % 8) >= 3;
        const bool additive = (written_[static_cast<size_t>(bank)][static_cast<size_t>(0xC0 + channel)] & 1) != 0;
        if (!carrier && !additive) return v;
        const int tl = std::min(63, (v & 0x3F) + attenuation);
        return static_cast<uint8_t>((v & 0xC0) | tl);
    }
    std::array<std::array<uint8_t, 256>, 2> written_{};
};

struct Music {
    PortOpl opl;
    std::unique_ptr<CPlayer> player;
    bool playing = false, paused = false, loop = false;
    int volume = MUSIC_VOLUME_MAX;
    uint32_t tick_hz = 0;           // 0: IRQ 0
    double due = 0;                 // timer input ticks not yet played
    double per_tick = 0;            // timer input ticks per song tick
    bool timer_installed = false;
    InterruptHandler saved = nullptr;
    uint32_t divisor = bios_divisor;
    uint32_t chained = 0;           // timer input ticks since the last chain
};

Music& music() {
    static Music* m = new Music();  // never destroyed: the handler may run at exit
    return *m;
}

double ticks_per_update(CPlayer& p) {
    const double hz = p.getrefresh();
    return timer_hz / (hz > 0.01 ? hz : 0.01);
}

void program_timer(uint32_t divisor) {
    Music& m = music();
    m.divisor = divisor;
    port_out8(0x43, 0x36);  // channel 0, low then high byte, mode 3
    port_out8(0x40, static_cast<uint8_t>(divisor & 0xFF));
    port_out8(0x40, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

uint32_t divisor_for(double per_tick) {
    const double d = std::floor(per_tick + 0.5);
    if (d >= bios_divisor) return bios_divisor;
    if (d <= fastest_divisor) return fastest_divisor;
    return static_cast<uint32_t>(d);
}

// Total-level steps (0.75 dB each) for a volume of 0-100.
int attenuation_for(int volume) {
    if (volume <= 0) return 63;
    return std::min(63, static_cast<int>(std::lround(-20.0 * std::log10(volume / 100.0) / 0.75)));
}

void finish() {
    Music& m = music();
    m.playing = false;
    m.paused = false;
    m.opl.silence();
}

// Plays every song tick due by now.
void play_due() {
    Music& m = music();
    if (!m.playing || m.paused || !m.player) return;
    for (int n = 0; m.due >= m.per_tick && n < most_ticks_a_call; ++n) {
        m.due -= m.per_tick;
        if (!m.player->update()) {
            if (!m.loop) {
                finish();
                return;
            }
            m.player->rewind(0);
        }
        m.per_tick = ticks_per_update(*m.player);
    }
}

void timer_interrupt() {
    Music& m = music();
    const uint32_t elapsed = m.divisor;  // the period that just ended
    if (m.playing && !m.paused) {
        m.due += elapsed;
        play_due();
    }
    if (m.timer_installed) {
        // The song's rate while it plays, the BIOS's once it has ended.
        const uint32_t want = m.playing && !m.paused ? divisor_for(m.per_tick) : bios_divisor;
        if (want != m.divisor) program_timer(want);
    }
    m.chained += elapsed;
    if (m.chained >= bios_divisor && m.saved) {
        m.chained -= bios_divisor;
        m.saved();  // the system's tick, which ends the interrupt
    } else {
        port_out8(0x20, 0x20);
    }
}

void install_timer() {
    Music& m = music();
    if (m.timer_installed) return;
    const InterruptsOff off;
    m.saved = dos_get_vector(0x08);
    dos_set_vector(0x08, timer_interrupt);
    m.chained = 0;
    program_timer(divisor_for(m.per_tick));
    m.timer_installed = true;
}

void remove_timer() {
    Music& m = music();
    if (!m.timer_installed) return;
    const InterruptsOff off;
    program_timer(bios_divisor);
    dos_set_vector(0x08, m.saved);
    m.timer_installed = false;
}

bool ends_with(const std::string& s, const char* tail) { return CFileProvider::extension(s, tail); }

CPlayer* load(const std::string& path, Copl* opl) {
    const CProvider_Filesystem files;
    using Factory = CPlayer* (*)(Copl*);
    struct Format {
        const char* extensions[2];
        Factory make;
    };
    static const Format formats[] = {
        {{".imf", ".wlf"}, CimfPlayer::factory},
        {{".dro", nullptr}, Cdro2Player::factory},
        {{".dro", nullptr}, CdroPlayer::factory},
        {{".rad", nullptr}, Crad2Player::factory},
        {{".mid", ".midi"}, CmidPlayer::factory},
    };
    for (const Format& f : formats) {
        bool named = false;
        for (const char* e : f.extensions) named = named || (e && ends_with(path, e));
        if (!named) continue;
        std::unique_ptr<CPlayer> p(f.make(opl));
        if (p && p->load(path, files)) return p.release();
    }
    return nullptr;
}

}  // namespace

extern "C" {

int music_detect(void) {
    auto reg = [](uint8_t r, uint8_t v) {
        port_out8(base_port, r);
        for (int i = 0; i < status_reads_after_index; ++i) (void)port_in8(base_port);
        port_out8(base_port + 1, v);
        for (int i = 0; i < status_reads_after_data; ++i) (void)port_in8(base_port);
    };
    reg(0x04, 0x60);  // mask both timers
    reg(0x04, 0x80);  // clear their flags
    const uint8_t before = port_in8(base_port);
    reg(0x02, 0xFF);  // timer 1 overflows after one 80 us step
    reg(0x04, 0x21);  // start it, timer 2 masked
    for (int i = 0; i < 100; ++i) (void)port_in8(base_port);  // 100 us
    const uint8_t after = port_in8(base_port);
    reg(0x04, 0x60);
    reg(0x04, 0x80);
    return (before & 0xE0) == 0x00 && (after & 0xE0) == 0xC0 ? 1 : 0;
}

int music_open(const char* path) {
    const InterruptsOff off;
    music_close();
    if (!path) return 0;
    zl_fm_register();
    if (!music_detect()) return 0;
    Music& m = music();
    m.opl.forget();
    m.player.reset(load(path, &m.opl));
    if (!m.player) return 0;
    m.player->rewind(0);
    return 1;
}

void music_close(void) {
    const InterruptsOff off;
    music_stop();
    music().player.reset();
}

int music_play(int loop) {
    const InterruptsOff off;
    Music& m = music();
    if (!m.player) return 0;
    if (m.playing) music_stop();
    m.loop = loop != 0;
    m.paused = false;
    m.due = 0;
    m.per_tick = ticks_per_update(*m.player);
    m.playing = true;
    if (m.tick_hz == 0) install_timer();
    return 1;
}

void music_stop(void) {
    const InterruptsOff off;
    Music& m = music();
    remove_timer();
    const bool was = m.playing || m.paused;
    m.playing = false;
    m.paused = false;
    if (m.player && was) {
        m.opl.silence();
        m.player->rewind(0);
    }
}

int music_pause(int paused) {
    const InterruptsOff off;
    Music& m = music();
    if (!m.playing) return 0;
    const bool want = paused != 0;
    if (want == m.paused) return 1;
    m.paused = want;
    m.opl.attenuation = want ? 63 : attenuation_for(m.volume);
    m.opl.refresh_levels();
    return 1;
}

int music_set_volume(int volume) {
    if (volume < 0 || volume > MUSIC_VOLUME_MAX) return 0;
    const InterruptsOff off;
    Music& m = music();
    m.volume = volume;
    if (m.paused) return 1;
    m.opl.attenuation = attenuation_for(volume);
    if (m.player) m.opl.refresh_levels();
    return 1;
}

int music_is_playing(void) { return music().playing ? 1 : 0; }

int music_set_tick_rate(uint32_t hz) {
    Music& m = music();
    if (hz > 10000 || m.playing) return 0;
    m.tick_hz = hz;
    return 1;
}

void music_tick(void) {
    Music& m = music();
    if (m.tick_hz == 0 || !m.playing || m.paused) return;
    m.due += timer_hz / m.tick_hz;
    play_due();
}

}  // extern "C"
