// The stand-in PC parts a Sound Blaster driver programs: the 8237 DMA
// controller (channels 0-3 and their page registers), the 8259 interrupt
// controller (ports 0x20, 0x21) and a Sound Blaster card with its DSP and
// mixer, plus an audio sink that keeps every sample the card plays.
//
// The devices plug into the port bus on the first port access. Programs pick
// the card with ZL_SOUND_CARD ("none", or "port,irq,dma" such as
// "0x220,5,1"; the default is 0x220, IRQ 7, DMA 1); tests use this header.
//
// On the virtual clock every read of a DMA, interrupt-controller or card port
// takes 1 us, as an ISA I/O cycle does, so polling loops let time pass and
// card events fall between the driver's port accesses deterministically.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zl::platform {

struct SoundCardConfig {
    uint16_t port = 0x220;
    uint8_t irq = 7;   // line of the first interrupt controller, 0-7
    uint8_t dma = 1;   // 8-bit DMA channel, 0-3
};

// Puts the DMA controller, the interrupt controller, the card and the audio
// sink back to their power-on state (the card keeps its configuration) and
// makes the interrupt controller the CPU's.
void pc_reset();

// Installs a card (replacing any other) in its power-on state, or removes it.
void install_sound_card(const SoundCardConfig& config);
void remove_sound_card();
bool sound_card_present();
SoundCardConfig sound_card_config();

// ---- DSP ---------------------------------------------------------------------
enum class DspBusy {
    no,           // the DSP takes every byte at once
    for_reads,    // the next `reads` write-status reads show it busy
    until_reset,  // busy until the next reset
    always,       // busy for good; resets still answer
};
// While busy, bit 7 of the write status is 1 and bytes written are lost.
void set_dsp_busy(DspBusy mode, uint32_t reads = 0);

struct DspState {
    bool speaker_on;
    uint8_t time_constant;
    bool transferring;        // a 0x14 transfer is fetching bytes
    uint32_t bytes_left;      // of that transfer
    bool irq_raised;          // the card's interrupt line is up
    uint32_t interrupts;      // interrupts raised since the card was installed
    uint32_t resets;          // completed resets
    uint32_t bytes_lost;      // written while busy
    std::vector<uint8_t> received;  // every byte the DSP took, in order
};
DspState dsp_state();
uint8_t mixer_register(uint8_t index);

// ---- Audio sink ----------------------------------------------------------------
// Samples the card played with its speaker on, in order, with the silence
// between sounds filled with 128 at the period of the sample that follows it.
// A new run starts whenever the period changes.
struct AudioRun {
    uint32_t period_ns;
    std::vector<uint8_t> samples;
};
const std::vector<AudioRun>& audio_sink_runs();
std::vector<uint8_t> audio_sink_samples();  // all runs one after another
uint64_t audio_sink_dropped();              // samples past the sink's limit
void audio_sink_clear();
// Writes the sink as an 8-bit unsigned mono WAV file. With a single period the
// samples go out as they are, at 1e9 / period samples a second; otherwise
// every run is resampled (sample and hold) to the fastest run's rate, or to
// `rate` when it is not 0. Returns false when the file cannot be written.
bool audio_sink_write_wav(const std::string& path, uint32_t rate = 0);
// The same onto a stream the caller opened and closes (flushed here).
bool audio_sink_write_wav(std::FILE* stream, uint32_t rate = 0);

// ---- DMA controller --------------------------------------------------------------
struct DmaChannelState {
    uint8_t page;
    uint16_t base_address, current_address;
    uint16_t base_count, current_count;
    uint8_t mode;
    bool masked;
    bool terminal_count;  // reached since the status was last read
};
DmaChannelState dma_channel_state(int channel);
// A device's DMA request on a channel (DREQ answered by DACK): moves one byte
// between memory and `data` as the channel's mode says. False when the
// channel does not serve (masked, controller disabled, bad channel).
bool dma_transfer(int channel, uint8_t& data);
// Reads and writes by the controller of far-heap memory that lies in no
// allocated block (a transfer running through freed memory).
uint64_t dma_stray_accesses();
void dma_clear_stray_accesses();

// ---- Interrupt controller ------------------------------------------------------
struct PicState {
    uint8_t mask;       // IMR
    uint8_t requests;   // IRR
    uint8_t in_service; // ISR
    uint8_t vector_base;
};
PicState pic_state();
// A device's interrupt line: requests latch on the rising edge and vanish if
// the line falls before the CPU takes them.
void pic_set_line(int line, bool high);

}  // namespace zl::platform
