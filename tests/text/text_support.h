// Small fixtures shared by the text tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/gfx/gfx.h"
#include "media/text/font.h"

namespace zl::test {

using Glyph32 = std::array<uint8_t, 32>;
using Glyph16 = std::array<uint8_t, 16>;

// A glyph from rows of '#' (set) and '.' (clear), 8 or 16 columns wide.
template <std::size_t N>
std::array<uint8_t, N> glyph_from_art(const std::vector<std::string>& rows) {
    std::array<uint8_t, N> g{};
    const std::size_t per_row = N / 16;
    for (std::size_t r = 0; r < rows.size() && r < 16; ++r)
        for (std::size_t c = 0; c < rows[r].size() && c < 8 * per_row; ++c)
            if (rows[r][c] == '#') g[r * per_row + c / 8] = static_cast<uint8_t>(g[r * per_row + c / 8] | (0x80 >> (c % 8)));
    return g;
}

template <std::size_t N>
std::vector<std::string> art_from_glyph(const std::array<uint8_t, N>& g) {
    const std::size_t per_row = N / 16;
    std::vector<std::string> rows(16, std::string(8 * per_row, '.'));
    for (std::size_t r = 0; r < 16; ++r)
        for (std::size_t c = 0; c < 8 * per_row; ++c)
            if (g[r * per_row + c / 8] & (0x80 >> (c % 8))) rows[r][c] = '#';
    return rows;
}

// The page's rectangle as '#' (pixel of the given colour), '.' (0) or '?'.
inline std::vector<std::string> page_art(int x, int y, int w, int h, uint8_t colour) {
    std::vector<std::string> rows;
    for (int r = y; r < y + h; ++r) {
        std::string row;
        for (int c = x; c < x + w; ++c) {
            const uint8_t p = frame_buffer[r * GFX_PAGE_WIDTH + c];
            row += p == colour ? '#' : p == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

inline int count_nonzero_pixels() {
    int n = 0;
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) n += frame_buffer[i] != 0;
    return n;
}

// A Hangul font whose component glyphs name themselves: an initial glyph
// holds (set + 1, index) in bytes 0-1, a medial glyph in bytes 2-3, a final
// glyph in bytes 4-5, so a composed glyph tells which components it took.
// Glyph 0 of every set carries 0xFF in byte 31, which must never show.
inline void set_identity_hangul_font() {
    static HangulFont f;
    std::memset(&f, 0, sizeof f);
    for (int s = 0; s < HANGUL_INITIAL_SETS; ++s)
        for (int g = 0; g < HANGUL_INITIAL_GLYPHS; ++g) {
            f.initial[s][g][0] = static_cast<uint8_t>(s + 1);
            f.initial[s][g][1] = static_cast<uint8_t>(g);
            if (g == 0) f.initial[s][g][31] = 0xFF;
        }
    for (int s = 0; s < HANGUL_MEDIAL_SETS; ++s)
        for (int g = 0; g < HANGUL_MEDIAL_GLYPHS; ++g) {
            f.medial[s][g][2] = static_cast<uint8_t>(s + 1);
            f.medial[s][g][3] = static_cast<uint8_t>(g);
            if (g == 0) f.medial[s][g][31] = 0xFF;
        }
    for (int s = 0; s < HANGUL_FINAL_SETS; ++s)
        for (int g = 0; g < HANGUL_FINAL_GLYPHS; ++g) {
            f.final[s][g][4] = static_cast<uint8_t>(s + 1);
            f.final[s][g][5] = static_cast<uint8_t>(g);
            if (g == 0) f.final[s][g][31] = 0xFF;
        }
    set_hangul_font(&f.initial[0][0][0], &f.medial[0][0][0], &f.final[0][0][0]);
}

// What an identity-font glyph says: set (-1: component absent) and index.
struct Component {
    int set = -1, index = 0;
    bool operator==(const Component&) const = default;
};
struct Decoded {
    Component initial, medial, final;
    bool placeholder_drawn = false;
    bool operator==(const Decoded&) const = default;
};
inline Decoded decode_identity(const uint8_t* g) {
    Decoded d;
    auto part = [&](int at) {
        return g[at] ? Component{g[at] - 1, g[at + 1]} : Component{};
    };
    d.initial = part(0);
    d.medial = part(2);
    d.final = part(4);
    d.placeholder_drawn = g[31] != 0;
    return d;
}

}  // namespace zl::test
