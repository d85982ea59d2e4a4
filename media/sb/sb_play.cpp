// Playback: the driver's own copy of each sound, one DMA transfer or two when
// the block crosses a 64 KB page, mixing into the sound that still plays, and
// the card's interrupt handler that chains the second part and ends playback.
#include <cstring>

#include "media/sb/sb.h"
#include "media/sb/sb_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace zl::sb;  // the shared ports and helpers of sb_internal.h

namespace {

// Shared with the interrupt handler; each is written in one store.
volatile uint8_t sb_playing = 0;
volatile uint16_t sb_parts_pending = 0;
// The parts table, used from the top down: part sb_parts_pending plays.
uint32_t sb_part_address[2] = {0, 0};
uint16_t sb_part_length[2] = {0, 0};

uint8_t* sb_buffer = nullptr;   // the driver's allocation holding the sound
uint8_t* sb_current = nullptr;  // the block last handed to the DMA, inside sb_buffer
uint16_t sb_current_length = 0;

InterruptHandler sb_saved_vector = nullptr;
uint8_t sb_installed_vector = 0;
bool sb_installed = false;

uint16_t dsp_port(uint16_t offset) { return static_cast<uint16_t>(static_cast<uint16_t>(sb_port) + offset); }
bool irq_line_valid() { return sb_irq >= 0 && sb_irq <= 7; }

void start_part(uint16_t p) {
    const uint16_t count = static_cast<uint16_t>(sb_part_length[p] - 1);
    dsp_write(0x14);
    dsp_write(static_cast<uint8_t>(count));
    dsp_write(static_cast<uint8_t>(count >> 8));
}

void sb_start_transfer(uint32_t address, uint16_t length) {
    if (sb_playing) sb_halt(0);
    sb_parts_pending = 0;
    sb_part_address[0] = address;
    sb_part_length[0] = length;
    const uint32_t offset = address & 0xFFFFu;
    if (offset + length > 0x10000u) {
        // Entry 1 runs to the end of the page, entry 0 from the next page on.
        sb_part_address[0] = (address & 0xFF0000u) + 0x10000u;
        sb_part_length[0] = static_cast<uint16_t>((offset + length) & 0xFFFFu);
        sb_part_length[1] = static_cast<uint16_t>(length - sb_part_length[0]);
        sb_part_address[1] = address;
        sb_parts_pending = 1;
    }
    const uint16_t p = sb_parts_pending;
    dma_mask(sb_dma);
    if (!dma_setup(sb_part_address[p], sb_part_length[p], sb_dma, 1)) {
        sb_playing = 0;
        return;
    }
    sb_playing = 1;  // before the DSP's bytes, so that a DSP given up on clears it
    start_part(p);
}

void sb_interrupt() {
    cpu_disable_interrupts();
    if (dma_remaining(sb_dma) != 0) {
        // Not the end of the running transfer: a request left over from one
        // that was replaced while interrupts were off. Take it off the DSP and
        // end it at the controller, or neither would ever interrupt again.
        port_in8(dsp_port(dsp_read_status));
        port_out8(pic_command, end_of_interrupt);
        cpu_enable_interrupts();
        return;
    }
    port_in8(dsp_port(dsp_read_status));
    if (sb_parts_pending > 0) {
        const uint16_t p = static_cast<uint16_t>(sb_parts_pending - 1);
        sb_parts_pending = p;
        dsp_write(0xD0);
        dma_mask(sb_dma);
        if (dma_setup(sb_part_address[p], sb_part_length[p], sb_dma, 1)) start_part(p);
        else sb_playing = 0;
    } else {
        sb_playing = 0;  // the sound has ended; its buffer stays until the next play or stop
    }
    port_out8(pic_command, end_of_interrupt);
    cpu_enable_interrupts();
}

}  // namespace

namespace zl::sb {

void playback_cut() {
    sb_parts_pending = 0;
    sb_playing = 0;
}

void mix_samples(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // With both sides taken as signed (x - 128), the clamped sum is a
    // saturating signed add: 16 samples at a time.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= count; i += 16) {
        const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), bias);
        const __m128i y = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(_mm_adds_epi8(x, y), bias));
    }
#endif
    for (; i < count; ++i) {
        const int sum = a[i] + b[i] - 128;
        dst[i] = static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
}

}  // namespace zl::sb

extern "C" {

int16_t sb_start(void) {
    const zl::sb::InterruptsOff off;
    if (!dsp_reset(sb_port)) return 0;
    zl::sb::playback_cut();  // a second start's reset ends the sound that played
    const auto vector = static_cast<uint8_t>(sb_irq + 8);
    if (sb_installed && sb_installed_vector != vector) {  // restarted on another line
        dos_set_vector(sb_installed_vector, sb_saved_vector);
        sb_installed = false;
    }
    if (!sb_installed) {  // a second start must not take the driver's own handler for the system's
        sb_saved_vector = dos_get_vector(vector);
        sb_installed_vector = vector;
        sb_installed = true;
    }
    dos_set_vector(vector, sb_interrupt);
    if (irq_line_valid()) port_out8(pic_mask, static_cast<uint8_t>(port_in8(pic_mask) & ~(1u << sb_irq)));
    sb_speaker(1);
    sb_set_rate(SB_DEFAULT_RATE);
    return 1;
}

void sb_stop(void) {
    sb_halt(1);
    {
        const zl::sb::InterruptsOff off;
        sb_speaker(0);
        if (sb_installed) {
            dos_set_vector(sb_installed_vector, sb_saved_vector);
            sb_installed = false;
            // The cascade line stays open.
            if (sb_irq != 2 && irq_line_valid())
                port_out8(pic_mask, static_cast<uint8_t>(port_in8(pic_mask) | (1u << sb_irq)));
        }
    }
    sb_playing = 0;
}

void sb_halt(uint16_t release) {
    if (sb_playing) {
        sb_parts_pending = 0;
        dsp_write(0xD0);
        sb_playing = 0;
    }
    if (release && sb_buffer) {
        far_free(sb_buffer);
        sb_buffer = nullptr;
    }
}

uint8_t sb_is_playing(void) { return sb_playing; }

int16_t sb_play(const uint8_t* data, uint16_t length) {
    if (!data || length == 0) return 0;
    auto* copy = static_cast<uint8_t*>(far_malloc(length));
    if (!copy) {
        sb_halt(1);
        copy = static_cast<uint8_t*>(far_malloc(length));
        if (!copy) return 0;
    }
    std::memcpy(copy, data, length);

    uint8_t* block = copy;
    uint16_t block_length = length;
    uint8_t* retired = nullptr;  // freed only once the DSP no longer reads it
    if (!sb_playing) {
        retired = sb_buffer;
        sb_buffer = copy;
    } else {
        uint32_t remaining;
        {
            // Count and pending part from the same moment: the handler must
            // not switch parts between the two reads.
            const zl::sb::InterruptsOff off;
            remaining = dma_remaining(sb_dma);
            if (sb_parts_pending == 1) remaining += sb_part_length[0];
        }
        if (remaining > sb_current_length) remaining = sb_current_length;
        uint8_t* position = sb_current + sb_current_length - remaining;
        if (remaining > length) {
            zl::sb::mix_samples(position, position, copy, length);
            far_free(copy);
            block = position;
            block_length = static_cast<uint16_t>(remaining);
        } else {
            zl::sb::mix_samples(copy, position, copy, remaining);
            retired = sb_buffer;
            sb_buffer = copy;
        }
    }
    sb_current = block;
    sb_current_length = block_length;
    if (sb_playing) sb_halt(0);
    far_free(retired);
    {
        const zl::sb::InterruptsOff off;
        sb_start_transfer(far_physical_address(block), block_length);
    }
    return 1;
}

}  // extern "C"
