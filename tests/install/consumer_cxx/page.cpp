// A C++ program on the installed library: draws the page of consumer_c/page.c,
// saves it as a PCX picture and checks it with the library's own reader.
#include <array>
#include <cstdint>
#include <cstdio>

#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/pcx/pcx.h"

// Draws a page with the library, saves it to the path given as the one argument, then reads the
// file back. Exit status 0 means that the header check passed and that size and palette came back
// as written; the pixels are not compared. A wrong argument count gives 2, other failures 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_cxx <out.pcx>\n");
        return 2;
    }
    std::array<uint8_t, PALETTE_SIZE> palette{};
    // Colour n starts at byte n * 3, in the order red, green, blue: 1 * 3 + 2 = 5 is the blue of
    // colour 1.
    palette[1 * 3 + 2] = 42;
    palette[2 * 3 + 0] = 63;
    palette[3 * 3 + 1] = 63;
    palette[4 * 3 + 0] = palette[4 * 3 + 1] = 63;

    if (!gfx_init()) {
        std::fprintf(stderr, "page_cxx: gfx_init failed\n");
        return 1;
    }
    clear_page(1);
    fill_box(10, 20, 109, 69, 2);
    draw_rect(249, 129, 200, 100, 3);
    flood_fill(225, 115, 4);
    const bool saved =
        pcx_save(argv[1], 0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1, get_pixel, palette.data());
    gfx_shutdown();
    if (!saved) {
        std::fprintf(stderr, "page_cxx: cannot write %s\n", argv[1]);
        return 1;
    }

    PcxInfo info{};
    std::array<uint8_t, PALETTE_SIZE> read_back{};
    if (pcx_check(argv[1], &info) != PCX_OK || info.width != GFX_PAGE_WIDTH ||
        info.height != GFX_PAGE_HEIGHT || !pcx_read_palette(argv[1], read_back.data()) ||
        read_back != palette) {
        std::fprintf(stderr, "page_cxx: %s does not read back as written\n", argv[1]);
        return 1;
    }
    return 0;
}
