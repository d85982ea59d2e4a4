// Wiring of the PC parts: one DMA controller, one interrupt controller, the
// timer, the keyboard controller, the sound card (or none) and the audio
// sink, plugged in on the first port access.
#include <cinttypes>

#include "platform/core/devices.h"
#include "platform/display.h"
#include "platform/core/pc_parts.h"
#include "platform/core/settings.h"

namespace zl::platform {
namespace {

// All parts are held by value in one object, so they exist even when not plugged in. The two
// present flags decide which of them get ports, not whether the object is there.
struct Pc {
    Dma8237 dma;
    Pic8259 pic;
    Pit8254 pit;
    Kbc8042 kbc;
    SoundCard card;
    AudioSink sink;
    Opl3 opl;
    bool card_present = true;
    bool opl_present = true;
    bool wired = false;
};

// The card ZL_SOUND_CARD names, or none.
void card_from_environment(Pc& pc) {
    const MachineSettings& settings = machine_settings();
    pc.card_present = settings.sound_card;
    // Without a card in the settings it keeps its default configuration, and wire still passes
    // that port along with card_present false.
    if (settings.sound_card) pc.card.power_on(settings.sound_card_config);
    pc.opl_present = settings.fm_chip;
}

Pc& pc() {
    static Pc* p = [] {
        auto* init = new Pc();  // never destroyed: devices may be used at exit
        // The new object is handed over directly because calling pc() from here would re-enter the
        // static that is still being initialised.
        card_from_environment(*init);
        init->pit.reset();
        init->opl.reset();
        return init;
    }();
    return *p;
}

// Can be repeated: add_timed_device ignores a device already in its list. Devices due at one
// instant run in list order, so on first wiring the card goes before the timer and the sink comes
// last. The FM chip is not added here.
void wire(Pc& p) {
    place_devices(p.card_present, p.card.config().port, p.opl_present);
    set_interrupt_controller(&p.pic);
    add_timed_device(&p.card);
    add_timed_device(&p.pit);
    add_timed_device(&p.kbc);
    add_timed_device(&p.sink);
    p.wired = true;
}

}  // namespace

void attach_pc_devices() { wire(pc()); }

// These references stay valid for the whole run. Asking for a part builds the set if needed but
// does not wire it.
Dma8237& dma_controller() { return pc().dma; }
Pic8259& interrupt_controller() { return pc().pic; }
Pit8254& programmable_timer() { return pc().pit; }
Kbc8042& keyboard_controller() { return pc().kbc; }
SoundCard& sound_card() { return pc().card; }
AudioSink& audio_sink() { return pc().sink; }
Opl3& fm_chip() { return pc().opl; }

// Returns the parts to their starting state but keeps both present flags and the card's
// configuration, so a card installed or removed earlier stays that way.
void pc_reset() {
    Pc& p = pc();
    p.dma.reset();
    p.pic.reset();
    p.card.set_busy(DspBusy::no, 0);
    // The argument refers to the card's own config_, so power_on must not clear that before
    // reading it.
    p.card.power_on(p.card.config());
    p.pic.reset();  // the card's line is down again
    reset_board();
    p.kbc.reset();
    bios_keyboard_reset();
    mouse_reset_driver();
    reset_game_port();
    input_reset();
    p.pit.reset();
    p.sink.clear();
    p.opl.log_stop();
    // wire does not put the chip back in the list, so it starts again without timed runs.
    remove_timed_device(&p.opl);
    p.opl.reset();
    wire(p);
}

void install_sound_card(const SoundCardConfig& config) {
    Pc& p = pc();
    // Attaching overwrites only the slots of the new range. A card moved from 0x220 to 0x240 would
    // otherwise still answer at 0x220 to 0x22F.
    detach_ports(&p.card);
    detach_ports(&p.opl);  // its copy moves with the card
    p.card.set_busy(DspBusy::no, 0);
    p.card.power_on(config);
    p.card_present = true;
    wire(p);
}

void remove_sound_card() {
    Pc& p = pc();
    detach_ports(&p.card);
    // This empties every slot of the chip, its own ports included, which is why place_devices has
    // to follow.
    detach_ports(&p.opl);
    p.card.power_on(p.card.config());
    p.card_present = false;
    place_devices(false, 0, p.opl_present);  // the chip at 0x388 alone
}

bool sound_card_present() { return pc().card_present; }

void install_fm_chip() {
    Pc& p = pc();
    p.opl_present = true;
    wire(p);
}

void remove_fm_chip() {
    Pc& p = pc();
    // Slots where the chip lay over the card are now empty and would read 0xFF until the card is
    // placed again.
    detach_ports(&p.opl);
    p.opl_present = false;
    place_devices(p.card_present, p.card.config().port, false);  // the card's own ports back
}

bool fm_chip_present() { return pc().opl_present; }
OplState opl_state() {
    Pc& p = pc();
    // An absent chip reports a default state, although its object still exists.
    if (!p.opl_present) return OplState{};
    return p.opl.state();
}
uint8_t opl_register(uint16_t reg) { return pc().opl.reg(reg); }
bool opl_log_start(const std::string& path) { return pc().opl.log_start(path); }
bool opl_log_stop() { return pc().opl.log_stop(); }
SoundCardConfig sound_card_config() { return pc().card.config(); }
void set_dsp_busy(DspBusy mode, uint32_t reads) { pc().card.set_busy(mode, reads); }
DspState dsp_state() {
    // Handlers may run inside this query, since interrupts raised by those events are delivered
    // before it returns. Called while devices are running, it does nothing.
    advance_clock_to(now_ns());  // events due now (a reset's answer) first
    return pc().card.state();
}
uint8_t mixer_register(uint8_t index) { return pc().card.mixer(index); }

DmaChannelState dma_channel_state(int channel) { return pc().dma.state(channel); }
bool dma_transfer(int channel, uint8_t& data) { return pc().dma.transfer(channel, data); }
uint64_t dma_stray_accesses() { return pc().dma.stray; }
void dma_clear_stray_accesses() { pc().dma.stray = 0; }

TimerChannelState timer_channel_state(int channel) { return pc().pit.state(channel); }
uint64_t timer_interrupts() { return pc().pit.interrupts(); }
uint64_t timer_unhandled() { return pc().pit.unhandled(); }
UnknownAccess timer_first_unknown() { return pc().pit.first_unknown(); }

PicState pic_state() { return pc().pic.state(); }
// Setting the line alone only tells the controller. The delivery after it may run the handler
// before this returns, if interrupts are enabled and no device is running.
void pic_set_line(int line, bool high) {
    pc().pic.set_line(line, high);
    deliver_interrupts();
}

void print_port_trace(std::FILE* out) {
    for (const PortAccess& a : port_trace()) {
        // A 16-bit value of 5 prints as 0x0005, an 8-bit one as 0x05.
        const unsigned digits = a.width == 16 ? 4 : 2;
        std::fprintf(out, "%12" PRIu64 " ns  %s%u  0x%03X %s 0x%0*X\n", a.time_ns, a.write ? "out" : "in", a.width,
                     a.port, a.write ? "<-" : "->", digits, a.value);
    }
    // Through this const reference the FM chip's state() cannot be called, as it brings the timers
    // up to date, so its plain counter is read.
    const Pc& p = pc();
    std::fprintf(out,
                 "unhandled: card %" PRIu64 ", dma %" PRIu64 ", pic %" PRIu64 ", timer %" PRIu64 ", keyboard %" PRIu64
                 ", vga %" PRIu64 ", fm %" PRIu64 "\n",
                 p.card.state().unhandled, p.dma.state(0).unhandled, p.pic.state().unhandled, p.pit.unhandled(),
                 p.kbc.state().unhandled, display_unhandled(), p.opl.unhandled());
    const struct {
        const char* name;
        uint64_t count;
        UnknownAccess first;
    } devices[] = {{"card", p.card.unhandled(), p.card.first_unknown()},
                   {"dma", p.dma.unhandled(), p.dma.first_unknown()},
                   {"pic", p.pic.unhandled(), p.pic.first_unknown()},
                   {"timer", p.pit.unhandled(), p.pit.first_unknown()},
                   {"keyboard", p.kbc.unhandled(), p.kbc.first_unknown()},
                   {"vga", display_unhandled(), display_first_unknown()},
                   {"fm", p.opl.unhandled(), p.opl.first_unknown()}};
    bool any = false;
    for (const auto& d : devices) {
        // The first access is stored only when the count leaves zero, so here there is none to
        // show.
        if (d.count == 0) continue;
        // Entries share one line, for example: first unknown: pic out8 0x020 <- 0x0B, timer in8
        // 0x043 -> 0xFF.
        std::fprintf(out, "%s %s %s8 0x%03X %s 0x%02X", any ? "," : "first unknown:", d.name,
                     d.first.write ? "out" : "in", d.first.port, d.first.write ? "<-" : "->", d.first.value);
        any = true;
    }
    if (any) std::fprintf(out, "\n");
}

}  // namespace zl::platform
