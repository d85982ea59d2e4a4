/** @file
 * The English and Hangul bitmap fonts and the composition of a Johab code
 * into a 16 x 16 glyph.
 *
 * Glyphs: a set bit is drawn, a clear bit transparent; rows top to bottom,
 * bit 7 of a byte is the leftmost pixel. An 8 x 16 glyph is 16 bytes (one per
 * row); a 16 x 16 glyph is 32 bytes (bytes 2r and 2r + 1 are row r, columns
 * 0-7 then 8-15). */
#ifndef ZL_MEDIA_TEXT_FONT_H
#define ZL_MEDIA_TEXT_FONT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Bytes of an English font file: 256 glyphs of 16 bytes. */
#define ENGLISH_FONT_SIZE 4096u
/** Bytes of a Hangul font file in the 10 x 4 x 4 layout. */
#define HANGUL_FONT_SIZE 12800u /**< the 10 x 4 x 4 layout */
/** Bytes of a Hangul font file in the older 8 x 4 x 4 layout. */
#define HANGUL_FONT_SIZE_8X4X4 11520u

/** Sets of initial-consonant glyphs (chosen by the vowel and whether a final follows). */
#define HANGUL_INITIAL_SETS 10
/** Sets of vowel glyphs (chosen by the initial and the final). */
#define HANGUL_MEDIAL_SETS 4
/** Sets of final-consonant glyphs (chosen by the vowel). */
#define HANGUL_FINAL_SETS 4
/** Glyphs of each initial set. */
#define HANGUL_INITIAL_GLYPHS 20 /**< glyph 0 of every set is "none" */
/** Glyphs of each vowel set. */
#define HANGUL_MEDIAL_GLYPHS 22
/** Glyphs of each final set. */
#define HANGUL_FINAL_GLYPHS 28

/** Bytes of the initial sets in a font file. */
#define HANGUL_INITIAL_BLOCK_SIZE 6400u /**< 10 sets x 20 glyphs x 32 bytes */
/** Bytes of the vowel sets in a font file. */
#define HANGUL_MEDIAL_BLOCK_SIZE 2816u  /**< 4 sets x 22 glyphs x 32 bytes */
/** Bytes of the final sets in a font file. */
#define HANGUL_FINAL_BLOCK_SIZE 3584u   /**< 4 sets x 28 glyphs x 32 bytes */

/** 256 glyphs of 8 x 16; the glyph of byte value v starts at 16 * v. */
typedef uint8_t EnglishFont[ENGLISH_FONT_SIZE];

/** Component glyphs of 16 x 16 in the file's block order. */
typedef struct HangulFont {
    uint8_t initial[HANGUL_INITIAL_SETS][HANGUL_INITIAL_GLYPHS][32];  /**< the initial consonants: set, glyph, 32 bytes */
    uint8_t medial[HANGUL_MEDIAL_SETS][HANGUL_MEDIAL_GLYPHS][32];  /**< the vowels: set, glyph, 32 bytes */
    uint8_t final[HANGUL_FINAL_SETS][HANGUL_FINAL_GLYPHS][32];  /**< the final consonants: set, glyph, 32 bytes */
} HangulFont;

/**@{*/
/** The library-wide stores: blank until a font is loaded or set. */
extern EnglishFont english_font;
extern HangulFont hangul_font;
/**@}*/

/**@{*/
/** Fill the stores from a file: 1, or 0 (store unchanged) when the file cannot
 * be opened. A Hangul file of exactly 12,800 bytes is read in the 10 x 4 x 4
 * layout, any other in the 8 x 4 x 4 layout, whose missing initial sets 8 and
 * 9 become copies of sets 6 and 7. */
int load_english_font(const char* path);
int load_hangul_font(const char* path);
/**@}*/
/**@{*/
/** The same from a whole font file of `size` bytes at `data` (null when size
 * is 0): the stores as the path forms fill them from a file holding those
 * bytes. Returns 1. */
int load_english_font_memory(const uint8_t* data, size_t size);
int load_hangul_font_memory(const uint8_t* data, size_t size);
/**@}*/

/**@{*/
/** Fill the stores from memory: 4,096 bytes; 6,400 + 2,816 + 3,584 bytes. */
void set_english_font(const uint8_t* glyphs);
void set_hangul_font(const uint8_t* initial_sets, const uint8_t* medial_sets,
                     const uint8_t* final_sets);
/**@}*/

/** Which component glyphs a Johab code is composed of: the glyph index of each
 * component (0: none) and the set it is taken from. */
typedef struct HangulParts {
    uint8_t initial, medial, final;
    uint8_t initial_set, medial_set, final_set;
} HangulParts;
/** @var HangulParts::initial
 * The initial consonant's glyph (0: none). */
/** @var HangulParts::medial
 * The vowel's glyph (0: none). */
/** @var HangulParts::final
 * The final consonant's glyph (0: none). */
/** @var HangulParts::initial_set
 * The set the initial consonant's glyph is taken from (0-9). */
/** @var HangulParts::medial_set
 * The set the vowel's glyph is taken from (0-3). */
/** @var HangulParts::final_set
 * The set the final consonant's glyph is taken from (0-3). */
/** Fills *parts with the component glyphs and sets of the Johab code lead * 256 + trail. */
void hangul_parts(uint8_t lead, uint8_t trail, HangulParts* parts);

/** Composes the Johab code lead * 256 + trail into a 32-byte glyph. */
void compose_hangul(uint8_t lead, uint8_t trail, uint8_t* glyph);

/** dst[i] |= src[i] for i < count; a count of 0 or less changes nothing. */
void merge_glyph(uint8_t* dst, const uint8_t* src, int16_t count);

#ifdef __cplusplus
}
#endif

#endif
