// Card access: configuration and detection, the DSP, the mixer and the four
// 8237 DMA operations playback needs.
#include "media/fx/delay.h"
#include "media/sb/sb.h"
#include "media/sb/sb_internal.h"

int16_t sb_port = 0x220;
volatile int16_t sb_irq = 7;
int16_t sb_dma = 1;

using namespace zl::sb;  // the shared ports and helpers of sb_internal.h

namespace {

constexpr uint16_t mixer_index = 0x04;
constexpr uint16_t mixer_data = 0x05;
constexpr uint16_t dsp_reset_port = 0x06;
constexpr uint16_t dsp_read_data = 0x0A;
constexpr uint16_t dsp_write_port = 0x0C;  // write status when read
constexpr uint16_t dma_single_mask = 0x0A;
constexpr uint16_t dma_mode = 0x0B;
constexpr uint16_t dma_flip_flop = 0x0C;
constexpr uint8_t page_ports[4] = {0x87, 0x83, 0x81, 0x82};
constexpr uint8_t voice_volume = 0x04;

uint16_t at(int16_t base, uint16_t offset) { return static_cast<uint16_t>(static_cast<uint16_t>(base) + offset); }

// One DSP byte, if the DSP takes it within 8,192 status reads.
bool dsp_put(uint8_t byte) {
    for (int i = 0; i < 8192; ++i) {
        if (!(port_in8(at(sb_port, dsp_write_port)) & 0x80)) {
            port_out8(at(sb_port, dsp_write_port), byte);
            return true;
        }
    }
    return false;
}

bool recovering = false;

// The command being sent: its bytes so far and how many it has in all. A
// reset forgets a command in the middle, so the recovery sends it again from
// its first byte rather than letting a data byte be read as a command.
struct Command {
    uint8_t bytes[3];
    uint8_t sent, size;
};
Command command{};

void note_command_byte(uint8_t byte) {
    if (command.sent == command.size) {
        command.size = byte == 0x14 ? 3 : byte == 0x40 ? 2 : 1;
        command.sent = 0;
    }
    command.bytes[command.sent++] = byte;
}

// A DSP stays busy while it waits for a DMA byte or for its interrupt to be
// taken: free both and try again; then reset it. The recovery's own bytes go
// through dsp_write with `recovering` set, so it cannot re-enter itself.
void recover(const Command& current) {
    dma_unmask(sb_dma);
    port_in8(at(sb_port, dsp_read_status));
    if (dsp_put(current.bytes[current.sent - 1])) return;
    // The reset ends the transfer; only the transfer command itself, sent
    // again, starts one anew.
    const bool answered = dsp_reset(sb_port) != 0;
    bool resent = answered && dsp_put(0xD1);  // else the card is gone: give up
    if (resent) {
        sb_set_rate(SB_DEFAULT_RATE);
        for (uint8_t i = 0; i < current.sent && resent; ++i) resent = dsp_put(current.bytes[i]);
        command = current;
    }
    if (!resent || current.bytes[0] != 0x14) zl::sb::playback_cut();
}

template <int16_t Line>
void detection_handler() {
    cpu_disable_interrupts();
    port_in8(at(sb_port, dsp_read_status));
    port_out8(pic_command, end_of_interrupt);
    sb_irq = Line;
    cpu_enable_interrupts();
}

}  // namespace

extern "C" {

void sb_get_config(int16_t* port, int16_t* irq, int16_t* dma) {
    *port = sb_port;
    *irq = sb_irq;
    *dma = sb_dma;
}

void sb_set_config(int16_t port, int16_t irq, int16_t dma) {
    sb_port = port;
    sb_irq = irq;
    sb_dma = dma;
}

int16_t dsp_reset(int16_t base) {
    port_out8(at(base, dsp_reset_port), 1);
    for (int i = 0; i < 100; ++i) port_in8(at(base, dsp_reset_port));  // the pulse's length
    port_out8(at(base, dsp_reset_port), 0);
    int i = 0;
    while (!(port_in8(at(base, dsp_read_status)) & 0x80))
        if (++i == 1024) return 0;
    for (i = 0; i < 1024; ++i)
        if (port_in8(at(base, dsp_read_data)) == 0xAA) {
            command = {};  // the DSP waits for a command again
            return 1;
        }
    return 0;
}

void dsp_write(uint8_t byte) {
    if (recovering) {
        dsp_put(byte);
        return;
    }
    note_command_byte(byte);
    const Command current = command;  // a handler may send its own while this byte waits
    if (dsp_put(byte)) return;
    recovering = true;
    recover(current);
    recovering = false;
}

void sb_set_rate(uint16_t rate) {
    // q of 256 is the card's slowest rate; slower ones (and 0) are held there
    // rather than wrapped round to a fast one.
    uint32_t q = rate ? 1000000u / rate : 256u;
    if (q > 256u) q = 256u;
    const zl::sb::InterruptsOff off;  // command and data byte stay together
    dsp_write(0x40);
    dsp_write(static_cast<uint8_t>(256u - q));
}

void sb_speaker(uint8_t on) { dsp_write(on ? 0xD1 : 0xD3); }

void sb_set_voice_volume(uint16_t right, uint16_t left) {
    if (right > 15) right = 15;
    if (left > 15) left = 15;
    port_out8(at(sb_port, mixer_index), voice_volume);
    port_out8(at(sb_port, mixer_data), static_cast<uint8_t>(left * 16 + right));
}

int16_t dma_setup(uint32_t address, uint16_t length, int16_t channel, uint8_t output) {
    const auto ch = static_cast<uint8_t>(channel & 0xFF);
    if (length == 0 || ch > 3 || length > 0x10000u - (address & 0xFFFFu)) return 0;
    const uint16_t count = static_cast<uint16_t>(length - 1);
    port_out8(page_ports[ch], static_cast<uint8_t>(address >> 16));
    port_out8(dma_flip_flop, 0);
    port_out8(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(address));
    port_out8(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(address >> 8));
    port_out8(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count));
    port_out8(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count >> 8));
    port_out8(dma_mode, static_cast<uint8_t>((output ? 0x48 : 0x44) + ch));
    port_out8(dma_single_mask, ch);
    return 1;
}

int16_t dma_mask(int16_t channel) {
    const auto ch = static_cast<uint8_t>(channel & 0xFF);
    if (ch > 3) return 0;
    port_out8(dma_single_mask, static_cast<uint8_t>(ch + 4));
    return 1;
}

int16_t dma_unmask(int16_t channel) {
    const auto ch = static_cast<uint8_t>(channel & 0xFF);
    if (ch > 3) return 0;
    port_out8(dma_single_mask, ch);
    return 1;
}

uint16_t dma_remaining(int16_t channel) {
    const auto ch = static_cast<uint8_t>(channel & 0xFF);
    if (ch > 3) return 0;
    port_out8(dma_flip_flop, 0);
    const uint8_t low = port_in8(static_cast<uint16_t>(2 * ch + 1));
    const uint8_t high = port_in8(static_cast<uint16_t>(2 * ch + 1));
    return static_cast<uint16_t>((low | (high << 8)) + 1);  // 0xFFFF once done gives 0
}

int16_t sb_detect(void) {
    sb_port = -1;
    sb_irq = -1;
    sb_dma = -1;
    for (int16_t base = 0x210; base <= 0x270; base = static_cast<int16_t>(base + 0x10)) {
        if (dsp_reset(base)) {
            sb_port = base;
            break;
        }
    }
    if (sb_port == -1) return 0;

    const InterruptHandler saved2 = dos_get_vector(0x0A);
    const InterruptHandler saved5 = dos_get_vector(0x0D);
    const InterruptHandler saved7 = dos_get_vector(0x0F);
    dos_set_vector(0x0A, detection_handler<2>);
    dos_set_vector(0x0D, detection_handler<5>);
    dos_set_vector(0x0F, detection_handler<7>);
    const uint8_t saved_mask = port_in8(pic_mask);
    port_out8(pic_mask, 0x5B);  // IRQ 2, 5 and 7 open; timer and keyboard shut

    dsp_write(0xF2);
    delay_ms(400);

    sb_speaker(0);
    sb_set_rate(SB_DEFAULT_RATE);
    dma_setup(0x30000, 100, 1, 1);
    dma_setup(0x30000, 100, 3, 1);
    dsp_write(0x14);  // three bytes through whichever channel the card uses
    dsp_write(2);
    dsp_write(0);
    delay_ms(400);
    if (dma_remaining(3) == 97) sb_dma = 3;
    if (dma_remaining(1) == 97) sb_dma = 1;

    port_out8(pic_mask, saved_mask);
    dos_set_vector(0x0A, saved2);
    dos_set_vector(0x0D, saved5);
    dos_set_vector(0x0F, saved7);
    return (sb_dma != -1 && sb_irq != -1) ? 1 : 0;
}

}  // extern "C"
