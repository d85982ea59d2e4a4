// What the two halves of the driver share; internal to media/sb.
#pragma once

#include <stdint.h>

#include "platform/hw.h"

extern int16_t sb_port;
extern volatile int16_t sb_irq;  // set by the detection handlers
extern int16_t sb_dma;

namespace zl::sb {

// Ports both halves reach: the card's read-buffer status (offset from the
// base; reading it acknowledges the DSP's interrupt) and the 8259.
constexpr uint16_t dsp_read_status = 0x0E;
constexpr uint16_t pic_command = 0x20;
constexpr uint16_t pic_mask = 0x21;
constexpr uint8_t end_of_interrupt = 0x20;

// Interrupts off for a scope; the flag is put back as it was, so the sections
// also nest inside the driver's own and inside callers' interrupt handlers.
class InterruptsOff {
public:
    InterruptsOff() : was_enabled_(cpu_interrupts_enabled() != 0) { cpu_disable_interrupts(); }
    ~InterruptsOff() {
        if (was_enabled_) cpu_enable_interrupts();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool was_enabled_;
};

// A DSP reset ends any transfer: playback state is cleared with it.
void playback_cut();

// dst[i] = a[i] + b[i] - 128, clamped to 0-255; dst may be a or b.
void mix_samples(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count);

}  // namespace zl::sb
