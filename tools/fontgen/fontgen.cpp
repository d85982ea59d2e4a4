// Builds the English and Hangul font files from GNU Unifont's hex source.
//
//   fontgen <unifont.hex> <output folder>
//
// english.fnt: the 8 x 16 glyph of each code page 437 character (byte value
// -> Unicode -> Unifont glyph; blank where Unifont has no 8 x 16 glyph).
// hangul.fnt: the 10 x 4 x 4 component sets, estimated from Unifont's
// precomposed syllables U+AC00-U+D7A3.
//
// Unifont draws each syllable as the OR of three positional jamo variants,
// chosen by the rules of its johab2ucs2 script (a Johab font of 10 initial,
// 3 or 4 medial and 4 final variants). The intersection of all syllables that
// share a variant gives that variant back. Those rules are close to, but not
// the same as, the 10 x 4 x 4 rules of compose_hangul, so each component set
// here starts from the variant its syllables use most, and then every pixel
// of every component is voted on by the syllables that use it (counting only
// pixels the syllable's other two components leave uncovered) until no vote
// changes. At the end every syllable is recomposed with compose_hangul and
// compared with Unifont's own glyph, and the figure is printed.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/text/font.h"
#include "media/text/utf8.h"

namespace {

// ---- Code page 437 ----------------------------------------------------------
// Byte value -> Unicode. 0x00 has no picture (blank); 0x01-0x1F and 0x7F are
// the PC's graphic characters.
constexpr uint16_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043,
    0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B,
    0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

using Bytes = std::vector<uint8_t>;

bool parse_hex(const std::filesystem::path& path, std::map<uint32_t, Bytes>& glyphs) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string digits = line.substr(colon + 1);
        if (digits.size() != 32 && digits.size() != 64) continue;
        Bytes bytes(digits.size() / 2);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
        glyphs[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = std::move(bytes);
    }
    return true;
}

// ---- 16 x 16 bitmaps as 256-bit sets -----------------------------------------
struct Bits {
    std::array<uint64_t, 4> w{};
    Bits operator|(const Bits& o) const { Bits r; for (int i = 0; i < 4; ++i) r.w[i] = w[i] | o.w[i]; return r; }
    Bits operator&(const Bits& o) const { Bits r; for (int i = 0; i < 4; ++i) r.w[i] = w[i] & o.w[i]; return r; }
    Bits operator^(const Bits& o) const { Bits r; for (int i = 0; i < 4; ++i) r.w[i] = w[i] ^ o.w[i]; return r; }
    Bits operator~() const { Bits r; for (int i = 0; i < 4; ++i) r.w[i] = ~w[i]; return r; }
    bool operator!=(const Bits& o) const { return w != o.w; }
    bool test(int p) const { return (w[p >> 6] >> (p & 63)) & 1; }
    void set(int p, bool on) {
        const uint64_t m = uint64_t{1} << (p & 63);
        w[p >> 6] = on ? (w[p >> 6] | m) : (w[p >> 6] & ~m);
    }
    int count() const { int n = 0; for (uint64_t x : w) n += std::popcount(x); return n; }
    static Bits all() { Bits r; r.w.fill(~uint64_t{0}); return r; }
};

// Pixel p = bit 7 - (p mod 8) of byte p / 8, the glyph layout.
Bits from_glyph(const uint8_t* g) {
    Bits b;
    for (int p = 0; p < 256; ++p) b.set(p, (g[p >> 3] >> (7 - (p & 7))) & 1);
    return b;
}
void to_glyph(const Bits& b, uint8_t* g) {
    std::memset(g, 0, 32);
    for (int p = 0; p < 256; ++p)
        if (b.test(p)) g[p >> 3] = static_cast<uint8_t>(g[p >> 3] | (0x80 >> (p & 7)));
}

// ---- Unifont's own selection of jamo variants (johab2ucs2) --------------------
// Indexes in Unicode order: initial l 0-18, vowel m 1-21, final f 0-27.
constexpr uint8_t lead_variant_no_final[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 3, 3, 1, 2, 4, 4, 4, 2, 1, 3, 0};
constexpr uint8_t lead_variant_final[22] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 8, 8, 8, 6, 7, 9, 9, 9, 7, 6, 8, 5};
constexpr bool o_like_vowel[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0};
constexpr uint8_t tail_variant[22] = {0, 0, 2, 0, 2, 1, 2, 1, 2, 3, 0, 0, 0, 3, 3, 1, 1, 1, 3, 3, 0, 1};

// Keys of Unifont's variants: component * 4096 + letter * 16 + variant.
uint32_t unifont_key(int component, int letter, int variant) {
    return static_cast<uint32_t>(component * 4096 + letter * 16 + variant);
}
std::array<uint32_t, 3> unifont_variants(int l, int m, int f) {
    const int lead = f ? lead_variant_final[m] : lead_variant_no_final[m];
    int vowel;
    if (o_like_vowel[m]) vowel = ((l == 0 || l == 15) ? 0 : 1) + (f ? 2 : 0);  // ㄱ ㅋ apart
    else vowel = f == 0 ? 0 : f == 4 ? 2 : 1;                                // ㄴ apart
    return {unifont_key(0, l, lead), unifont_key(1, m, vowel), f ? unifont_key(2, f, tail_variant[m]) : 0u};
}

constexpr int syllables = 11172;
constexpr int slots = HANGUL_FONT_SIZE / 32;  // 32-byte glyphs of the store

struct Syllable {
    Bits target;
    std::array<int, 3> slot;  // -1: no such component
};

int slot_of(const void* glyph) {
    return static_cast<int>((static_cast<const uint8_t*>(glyph) - reinterpret_cast<const uint8_t*>(&hangul_font)) / 32);
}

struct Fit {
    int exact = 0;
    long pixels = 0;
};

// Recomposes every syllable with the library's own composition.
Fit measure(const std::vector<Syllable>& all) {
    Fit fit;
    for (int s = 0; s < syllables; ++s) {
        const uint16_t code = johab_from_unicode(0xAC00u + static_cast<uint32_t>(s));
        uint8_t glyph[32];
        compose_hangul(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF), glyph);
        const int d = (from_glyph(glyph) ^ all[static_cast<std::size_t>(s)].target).count();
        fit.pixels += d;
        fit.exact += d == 0;
    }
    return fit;
}

bool write(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontgen <unifont.hex> <output folder>\n");
        return 2;
    }
    std::map<uint32_t, Bytes> hex;
    if (!parse_hex(argv[1], hex)) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::filesystem::path out_dir = argv[2];
    std::filesystem::create_directories(out_dir);

    // English.
    uint8_t english[ENGLISH_FONT_SIZE] = {};
    int blank = 0;
    for (int v = 0; v < 256; ++v) {
        const auto it = hex.find(cp437[v]);
        if (v != 0 && it != hex.end() && it->second.size() == 16) std::memcpy(english + 16 * v, it->second.data(), 16);
        else ++blank;
    }

    // Hangul: Unifont's variants, each the intersection of its syllables.
    std::vector<Syllable> all(syllables);
    std::map<uint32_t, Bits> variant;
    std::vector<std::array<uint32_t, 3>> uses(syllables);
    for (int s = 0; s < syllables; ++s) {
        const auto it = hex.find(0xAC00u + static_cast<uint32_t>(s));
        if (it == hex.end() || it->second.size() != 32) {
            std::fprintf(stderr, "fontgen: no 16 x 16 glyph for U+%04X\n", 0xAC00 + s);
            return 1;
        }
        Syllable& syl = all[static_cast<std::size_t>(s)];
        syl.target = from_glyph(it->second.data());
        uses[static_cast<std::size_t>(s)] = unifont_variants(s / 588, s / 28 % 21 + 1, s % 28);
        for (uint32_t key : uses[static_cast<std::size_t>(s)]) {
            if (!key) continue;
            auto [v, fresh] = variant.try_emplace(key, Bits::all());
            v->second = v->second & syl.target;
        }

        // The component glyphs compose_hangul takes for this syllable.
        const uint16_t code = johab_from_unicode(0xAC00u + static_cast<uint32_t>(s));
        HangulParts p;
        hangul_parts(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF), &p);
        syl.slot = {p.initial ? slot_of(hangul_font.initial[p.initial_set][p.initial]) : -1,
                    p.medial ? slot_of(hangul_font.medial[p.medial_set][p.medial]) : -1,
                    p.final ? slot_of(hangul_font.final[p.final_set][p.final]) : -1};
    }

    // Each component glyph starts as the Unifont variant most of its
    // syllables use in that place.
    std::vector<std::vector<int>> users(slots);
    std::vector<std::map<uint32_t, int>> votes(slots);
    for (int s = 0; s < syllables; ++s)
        for (int c = 0; c < 3; ++c) {
            const int slot = all[static_cast<std::size_t>(s)].slot[static_cast<std::size_t>(c)];
            if (slot < 0) continue;
            users[static_cast<std::size_t>(slot)].push_back(s);
            ++votes[static_cast<std::size_t>(slot)][uses[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)]];
        }
    std::vector<Bits> font(slots);
    for (int slot = 0; slot < slots; ++slot) {
        int best = 0;
        for (const auto& [key, n] : votes[static_cast<std::size_t>(slot)])
            if (n > best) { best = n; font[static_cast<std::size_t>(slot)] = variant[key]; }
    }
    auto store = [&] {
        auto* bytes = reinterpret_cast<uint8_t*>(&hangul_font);
        for (int slot = 0; slot < slots; ++slot) to_glyph(font[static_cast<std::size_t>(slot)], bytes + 32 * slot);
    };
    store();
    const Fit mapped = measure(all);

    // Per-pixel votes, slot by slot, until none changes. A pixel changes only
    // when the vote strictly favours the change, so the count of differing
    // pixels never grows and the loop ends.
    int rounds = 0;
    for (bool changed = true; changed && rounds < 50; ++rounds) {
        changed = false;
        for (int slot = 0; slot < slots; ++slot) {
            std::array<int, 256> on{}, off{};
            for (int s : users[static_cast<std::size_t>(slot)]) {
                const Syllable& syl = all[static_cast<std::size_t>(s)];
                Bits others;
                for (int other : syl.slot)
                    if (other >= 0 && other != slot) others = others | font[static_cast<std::size_t>(other)];
                const Bits free = ~others;
                const Bits want = free & syl.target, avoid = free & ~syl.target;
                for (int p = 0; p < 256; ++p) {
                    on[static_cast<std::size_t>(p)] += want.test(p);
                    off[static_cast<std::size_t>(p)] += avoid.test(p);
                }
            }
            Bits& g = font[static_cast<std::size_t>(slot)];
            const Bits before = g;
            for (int p = 0; p < 256; ++p) {
                if (on[static_cast<std::size_t>(p)] > off[static_cast<std::size_t>(p)]) g.set(p, true);
                else if (on[static_cast<std::size_t>(p)] < off[static_cast<std::size_t>(p)]) g.set(p, false);
            }
            changed = changed || g != before;
        }
    }
    store();
    const Fit fit = measure(all);

    if (!write(out_dir / "english.fnt", english, sizeof english) ||
        !write(out_dir / "hangul.fnt", &hangul_font, sizeof hangul_font)) {
        std::fprintf(stderr, "fontgen: cannot write into %s\n", out_dir.string().c_str());
        return 1;
    }
    std::printf("fontgen: english.fnt: 256 glyphs, %d blank\n", blank);
    std::printf("fontgen: hangul.fnt: %zu of Unifont's jamo variants recovered; "
                "mapped onto the 10x4x4 sets: %d of %d syllables exact, %ld pixels differ\n",
                variant.size(), mapped.exact, syllables, mapped.pixels);
    std::printf("fontgen: after %d voting rounds: %d of %d syllables exact, %ld pixels differ (%.2f per syllable)\n",
                rounds, fit.exact, syllables, fit.pixels, static_cast<double>(fit.pixels) / syllables);
    return 0;
}
