/** @file
 * From UTF-8 text to the library's byte strings: ASCII stays as it is and a
 * precomposed Hangul syllable (U+AC00-U+D7A3) becomes its two-byte Johab
 * code, lead byte first. */
#ifndef ZL_MEDIA_TEXT_UTF8_H
#define ZL_MEDIA_TEXT_UTF8_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The Johab code of a precomposed syllable, or 0 for any other code point. */
uint16_t johab_from_unicode(uint32_t code_point);

/** Converts the zero-terminated UTF-8 text into out (out_size bytes, the
 * terminating zero included). Returns 1; or 0 when the text holds a
 * character outside ASCII and the syllables, a malformed sequence, or does
 * not fit: out then holds the empty string and *error_offset (when not
 * null) the byte offset in utf8 of the character that was refused or did
 * not fit. Nothing is dropped silently. */
int text_from_utf8(const char* utf8, char* out, size_t out_size, size_t* error_offset);

#ifdef __cplusplus
}
#endif

#endif
