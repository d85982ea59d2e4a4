/** @file
 * The PC hardware and DOS services the media library reaches, as plain C calls.
 * On these machines they are served by the stand-in layer in platform/; the
 * media code uses nothing else to touch the hardware. */
#ifndef ZL_PLATFORM_HW_H
#define ZL_PLATFORM_HW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/**@{*/
/** I/O ports (IN/OUT instructions). */
uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
/**@}*/

/**@{*/
/** The processor's interrupt flag (CLI/STI). */
void cpu_disable_interrupts(void);
void cpu_enable_interrupts(void);
/**@}*/
/** Returns 1 while the interrupt flag is set, 0 while it is clear. */
int cpu_interrupts_enabled(void);
/** HLT: waits until the next interrupt has been handled (returns at once
 * when the interrupt flag is clear or nothing is left that could interrupt). */
void cpu_halt(void);

/** Interrupt vectors through DOS (interrupt 0x21, functions 0x35 and 0x25).
 * A handler runs as an interrupt service routine: the stand-in clears the
 * interrupt flag on entry and restores it on return, as IRET does. */
typedef void (*InterruptHandler)(void);
/** Returns the handler of interrupt vector number (function 0x35). */
InterruptHandler dos_get_vector(uint8_t number);
/** Makes handler the one of interrupt vector number (function 0x25); a program puts back what dos_get_vector gave before it ends. */
void dos_set_vector(uint8_t number, InterruptHandler handler);

/** DOS time of day (interrupt 0x21, function 0x2C). */
void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths);

/** BIOS video service (interrupt 0x10, function 0x00): 0x13 or 0x03. */
void bios_set_video_mode(uint8_t mode);

/** BIOS keyboard service (interrupt 0x16), fed by the system's interrupt 0x09
 * handler with a buffer of 15 keys; a key is (scan code << 8) | ASCII, with
 * ASCII 0 for keys that have none (arrows, function keys, Alt with a key).
 * Function 0x00: waits for a key and takes it out of the buffer. */
uint16_t bios_read_key(void);
/** Function 0x01: returns 1 and the next key (left in the buffer) when one
 * waits, 0 when the buffer is empty. key may be null. */
int bios_key_ready(uint16_t* key);
/** Function 0x02: the shift state: bit 0 right Shift, 1 left Shift, 2 Ctrl,
 * 3 Alt held; 4 Scroll Lock, 5 Num Lock, 6 Caps Lock, 7 Insert on. */
uint8_t bios_shift_state(void);

/** Mouse driver (interrupt 0x33). Function 0x00: resets the driver (pointer
 * in the middle, hidden, ranges 0-639 and 0-199) and returns 0xFFFF with the
 * number of buttons in *buttons when a mouse is there, 0 when not. */
uint16_t mouse_reset(uint16_t* buttons);
/**@{*/
/** Functions 0x01 and 0x02: show and hide the cursor (counted, as the driver
 * counts them). The stand-in draws no cursor; a program draws its own. */
void mouse_show_cursor(void);
void mouse_hide_cursor(void);
/**@}*/
/** Function 0x03: the position (x 0-639 in mode 0x13, two units a pixel;
 * y 0-199) and the buttons down (bit 0 left, 1 right, 2 middle). */
void mouse_get_state(int16_t* x, int16_t* y, uint16_t* buttons);
/** Functions 0x05 and 0x06: for button 0 (left), 1 (right) or 2 (middle),
 * how often it went down (0x05) or up (0x06) since the last such call, at
 * most 65,535, and the position of the last time; the count then starts
 * again at 0. A press and its release between two polls of function 0x03
 * are never lost this way. *buttons is what function 0x03 gives now. All 0
 * for another button or without a mouse. Every pointer may be null. */
void mouse_get_press(uint16_t button, uint16_t* buttons, uint16_t* count, int16_t* x, int16_t* y);
/** As mouse_get_press, for the releases (function 0x06). */
void mouse_get_release(uint16_t button, uint16_t* buttons, uint16_t* count, int16_t* x, int16_t* y);
/** Function 0x0C: the program's event handler. The driver calls it from the
 * mouse's interrupt (IRQ 4, vector 0x0C, as a serial mouse at COM1 has it),
 * so as an interrupt service routine (interrupts off) and only while the
 * interrupt flag is set, for the events of mask that happened since the last
 * call: bit 0 moved, 1 left pressed, 2 left released, 3 right pressed, 4
 * right released, 5 middle pressed, 6 middle released (AX), with the
 * buttons down (BX) and the position (CX, DX) as they are then. A mask of 0
 * or a null handler removes it; function 0x00 does too. The driver opens
 * IRQ 4 at the interrupt controller while a handler is set. */
/** The event bits of mouse_set_event_handler's mask and of a handler's events. */
enum {
    MOUSE_EVENT_MOVED = 0x01,
    MOUSE_EVENT_LEFT_PRESSED = 0x02,
    MOUSE_EVENT_LEFT_RELEASED = 0x04,
    MOUSE_EVENT_RIGHT_PRESSED = 0x08,
    MOUSE_EVENT_RIGHT_RELEASED = 0x10,
    MOUSE_EVENT_MIDDLE_PRESSED = 0x20,
    MOUSE_EVENT_MIDDLE_RELEASED = 0x40
};
/** A program's mouse event handler: the events (MOUSE_EVENT_ bits), the buttons down and the position. */
typedef void (*MouseEventHandler)(uint16_t events, uint16_t buttons, int16_t x, int16_t y);
/** Sets the handler and the events of mask it is called for (as described above). */
void mouse_set_event_handler(uint16_t mask, MouseEventHandler handler);
/**@{*/
/** Functions 0x07 and 0x08: the range of x and of y (swapped when min > max);
 * the pointer is moved inside. */
void mouse_set_x_range(int16_t min, int16_t max);
void mouse_set_y_range(int16_t min, int16_t max);
/**@}*/

/** BIOS joystick service (interrupt 0x15, function 0x84) over the game port
 * at 0x201. DX 0: the four buttons in bits 4-7 of *switches, 0 while held
 * (bit 4 button 1). DX 1: the four axes (AX stick A across, BX A down, CX B
 * across, DX B down) as the microseconds each one-shot ran after the BIOS
 * fired them: about 24 at one end, 575 in the middle, 1124 at the other; 0
 * for an axis with no stick. Both return 1 (carry clear: the port is
 * there). Pointers may be null. */
int bios_joystick_switches(uint8_t* switches);
/** DX 1 of the BIOS joystick service: the axes' times, as above. */
int bios_joystick_positions(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx);

/** The VGA video memory window at segment 0xA000: 65,536 bytes, the first
 * 64,000 of which are the visible 320 x 200 pixels in mode 0x13. */
uint8_t* video_memory(void);

/** The far heap. Blocks live in the machine's 1 MiB real-mode address space,
 * so each has a physical address (segment x 16 + offset) that a DMA
 * controller can be given. A request for 0 bytes fails (returns null). */
void* far_malloc(uint32_t size);
/** Frees a block of far_malloc or far_calloc; null does nothing. */
void far_free(void* block);
/** As far_malloc, with every byte of the block zero. */
void* far_calloc(uint32_t size);
/** Returns the block's physical address in the machine's 1 MiB, as a DMA controller is given it. */
uint32_t far_physical_address(const void* block);

#ifdef __cplusplus
}
#endif

#endif
