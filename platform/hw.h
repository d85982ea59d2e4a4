/* The PC hardware and DOS services the media library reaches, as plain C calls.
 * On these machines they are served by the stand-in layer in platform/; the
 * media code uses nothing else to touch the hardware. */
#ifndef ZL_PLATFORM_HW_H
#define ZL_PLATFORM_HW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* I/O ports (IN/OUT instructions). */
uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
void port_out8(uint16_t port, uint8_t value);

/* The processor's interrupt flag (CLI/STI). */
void cpu_disable_interrupts(void);
void cpu_enable_interrupts(void);
int cpu_interrupts_enabled(void);

/* Interrupt vectors through DOS (interrupt 0x21, functions 0x35 and 0x25).
 * A handler runs as an interrupt service routine: the stand-in clears the
 * interrupt flag on entry and restores it on return, as IRET does. */
typedef void (*InterruptHandler)(void);
InterruptHandler dos_get_vector(uint8_t number);
void dos_set_vector(uint8_t number, InterruptHandler handler);

/* DOS time of day (interrupt 0x21, function 0x2C). */
void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths);

/* BIOS video service (interrupt 0x10, function 0x00): 0x13 or 0x03. */
void bios_set_video_mode(uint8_t mode);

/* The VGA video memory window at segment 0xA000: 65,536 bytes, the first
 * 64,000 of which are the visible 320 x 200 pixels in mode 0x13. */
uint8_t* video_memory(void);

/* The far heap. Blocks live in the machine's 1 MiB real-mode address space,
 * so each has a physical address (segment x 16 + offset) that a DMA
 * controller can be given. A request for 0 bytes fails (returns null). */
void* far_malloc(uint32_t size);
void far_free(void* block);
uint32_t far_physical_address(const void* block);

#ifdef __cplusplus
}
#endif

#endif
