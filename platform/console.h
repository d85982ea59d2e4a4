/** @file
 * The text console the converters report on: bytes written as they stand,
 * each text at the current PC text attribute (15 bright white, 9 light blue,
 * 7 light grey, ...). On a terminal the attribute becomes an ANSI colour, reset
 * after each text. The bytes go out plain when standard output is not a
 * terminal, when TERM is "dumb", or when NO_COLOR is set to a non-empty value;
 * CLICOLOR_FORCE set to a non-empty value other than "0" colours them even
 * into a file or pipe (NO_COLOR still wins). */
#ifndef ZL_PLATFORM_CONSOLE_H
#define ZL_PLATFORM_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Sets the PC text attribute of the texts that follow (15 bright white, 9 light blue, 7 light grey). */
void console_set_attribute(uint8_t attribute);
/** Writes a zero-terminated text at the current attribute. */
void console_write(const char* text);
/** Writes count bytes at the current attribute, zero bytes included. */
void console_write_bytes(const char* bytes, size_t count);
/** printf-style text at the current attribute. */
void console_printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
