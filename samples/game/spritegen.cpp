// Build-time tool of the game: turns the text pictures of sprites.txt into
// one 256-colour PCX file per sprite, all with the same palette, for imgpack
// to pack into the game's group file.
//
//   spritegen <sprites.txt> <output folder>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/pcx/pcx.h"

namespace {

// One text row per line of the picture, top first, one character per pixel. While parsing, main
// makes all rows of a sprite equally long and accepts only characters that already have a colour;
// pixel() relies on both.
struct Sprite {
    std::string name;
    std::vector<std::string> rows;
};

// The pixel callback receives only x and y, so main must set this before each pcx_save call.
const Sprite* drawn = nullptr;  // the sprite pcx_save asks pixels of
std::map<char, uint8_t> index_of;

// For a row of 5 characters, x = 4 looks up the last one and x = 5 yields 0.
uint8_t pixel(int16_t x, int16_t y) {
    const std::string& row = drawn->rows[static_cast<size_t>(y)];
    // PCX rows are padded to an even length: the padding is entry 0.
    return static_cast<size_t>(x) < row.size() ? index_of.at(row[static_cast<size_t>(x)]) : 0;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "spritegen: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: spritegen <sprites.txt> <output folder>");
    std::ifstream in(argv[1]);
    if (!in) return fail(std::string("cannot open ") + argv[1]);
    uint8_t palette[768] = {};
    std::vector<Sprite> sprites;
    // Points into the vector, which a push_back may reallocate. That cannot happen while it is
    // set, as every line up to "end" is then taken as pixels.
    Sprite* open = nullptr;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = std::string(argv[1]) + ":" + std::to_string(number) + ": ";
        // Tested before comments and keywords, so '#' can serve as a pixel character inside a
        // sprite.
        if (open) {
            if (line == "end") {
                open = nullptr;
            } else {
                if (!open->rows.empty() && line.size() != open->rows.front().size())
                    return fail(where + "rows of a sprite differ in length");
                // A colour line must therefore come before the first sprite that uses its
                // character.
                for (char c : line)
                    if (!index_of.count(c)) return fail(where + "no colour for '" + std::string(1, c) + "'");
                open->rows.push_back(line);
            }
            continue;
        }
        std::istringstream words(line);
        std::string what;
        if (!(words >> what) || what[0] == '#') continue;
        if (what == "colour") {
            std::string c;
            int index = 0, r = 0, g = 0, b = 0;
            if (!(words >> c >> index >> r >> g >> b) || c.size() != 1 || index < 0 || index > 255 || r < 0 ||
                r > 63 || g < 0 || g > 63 || b < 0 || b > 63)
                return fail(where + "colour takes CHARACTER INDEX R G B (0-63)");
            index_of[c[0]] = static_cast<uint8_t>(index);
            // Three bytes per entry: index 5 fills bytes 15 to 17. A later line with the same
            // index overwrites them.
            palette[index * 3] = static_cast<uint8_t>(r);
            palette[index * 3 + 1] = static_cast<uint8_t>(g);
            palette[index * 3 + 2] = static_cast<uint8_t>(b);
        } else if (what == "sprite") {
            sprites.push_back({});
            if (!(words >> sprites.back().name)) return fail(where + "a sprite needs a name");
            open = &sprites.back();
        } else {
            return fail(where + "unknown line \"" + what + "\"");
        }
    }
    if (open) return fail("the last sprite has no end");
    // Saving waits until the whole input is read, so every file gets the complete palette.
    for (const Sprite& s : sprites) {
        // Without this check, rows.front() below would be undefined.
        if (s.rows.empty()) return fail("sprite " + s.name + " is empty");
        drawn = &s;
        const std::string path = std::string(argv[2]) + "/" + s.name + ".pcx";
        // The corners are inclusive: a 16 by 8 sprite passes 15 and 7.
        if (!pcx_save(path.c_str(), 0, 0, static_cast<int16_t>(s.rows.front().size() - 1),
                      static_cast<int16_t>(s.rows.size() - 1), pixel, palette))
            return fail("cannot write " + path);
    }
    return 0;
}
